// The peer-fault table played by the loopback host against the ISO 8583 and
// the terminal-management links: each row relays one block and checks that
// the link stored no answer (the session's response keeps what it held),
// or exactly the first answer where the host sends it twice (or where junk
// reads as a frame), and that the
// relay ended within the host time-out plus the table's margin. A link has
// no answer code of its own: the driver that relays for the pin pad makes
// it from what was stored.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "prot/impl/host/sv8583/PrSv8583DataReq.h"
#include "prot/impl/host/sv8583/ProtHostSv8583.h"
#include "prot/impl/host/tms/PrHostTms.h"
#include "prot/impl/host/tms/PrHostTmsDataReq.h"
#include "testing/host_sim/HostLinkEnv.h"
#include "testing/peer_faults/PeerFaults.h"

namespace hostfaults {

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using pvtest::HostSim;
using pvtest::faults::Fault;

constexpr int kHostMs = 1000;

// The host's replies for a fault; false when the link has no such notion.
// The answer is framed by frame (the ISO or the terminal-management one).
inline bool hostReplies(Fault f, std::string (*frame)(const std::string&), bool iso, HostSim::Options& o,
                        std::string& firstAnswer) {
    const std::string answer = frame("0210 answer of the host");
    switch (f) {
        case Fault::CloseInFrame:
            o.replies = {HostSim::close(answer.substr(0, answer.size() / 2))};
            return true;
        case Fault::CloseAfterResult:
            return false;  // the answer is the link's end: nothing follows it
        case Fault::Garbage:
            o.replies = {HostSim::send(iso ? "ab12 no length" : std::string("\x00\x7f", 2))};
            return true;
        case Fault::JunkFlood:
            // The terminal-management header has no start mark: junk reads
            // as a length and a body, which the link may store as they are.
            o.replies = {HostSim::send(std::string(300000, 'z'))};
            if (!iso)
                firstAnswer = std::string(4 + 2 * 128 + ('z' & 0x7f), 'z');  // "zzzz" and the body it gives
            return true;
        case Fault::BadChecksumForever:
            return false;  // the host frames carry no checksum
        case Fault::Drip:
            o.bytewisePauseMs = kHostMs / 4;
            o.replies = {HostSim::bytewise(answer)};
            return true;
        case Fault::Silence:
            o.replies = {HostSim::silent()};
            return true;
        case Fault::BadLength:
            o.replies = {HostSim::send(iso ? std::string("-012xxxxxxxxxxxx") : frame(std::string(1023, 'q')).substr(0, 40))};
            return true;
        case Fault::NumberTooBig:
            return false;  // the lengths are 4 digits or 10 bits: every value fits
        case Fault::AnswerTwice:
            o.replies = {HostSim::send(answer + answer)};
            firstAnswer = answer;
            return true;
        case Fault::SerialDrip:
            return false;  // the host links run over TCP only
        case Fault::SilenceRestart:
        case Fault::SerialSilenceRestart:
            return false;  // a host link shows no operator warning
        case Fault::HeadThenSilence:
        case Fault::SerialHeadThenSilence:
        case Fault::HostSilence:
            return false;  // the pin-pad families' byte and relay waits: the exports' table plays them
        case Fault::LibraryNeverReturns:
        case Fault::LibraryReturnsLate:
            return false;  // a host link calls no library of the terminal
    }
    return false;
}

inline void expectRelay(const std::string& stored, const std::string& firstAnswer,
                        std::chrono::steady_clock::duration took) {
    if (!firstAnswer.empty())
        EXPECT_EQ(stored, firstAnswer);
    else
        EXPECT_EQ(stored, "old") << "an answer was stored";
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    EXPECT_LE(ms, kHostMs + pvtest::faults::kMarginMs);
}

inline void playIso(Fault f) {
    HostSim::Options o;
    std::string first;
    if (!hostReplies(f, &HostSim::isoFrame, true, o, first))
        return;
    HostSim sim(o);
    pvtest::HostLinkEnv env;
    env.prepare(sim.port(), "ingen", kHostMs);
    GRefPtr<prot::impl::host::sv8583::ProtHostSv8583> link(new prot::impl::host::sv8583::ProtHostSv8583());
    ASSERT_TRUE(link->initInstance(env.sess.get()));
    ASSERT_TRUE(link->connect(env.host->getAddress(), 2000));
    const std::string block = "0200 request";
    GRefPtr<prot::impl::host::sv8583::PrSv8583DataReq> req(
        new prot::impl::host::sv8583::PrSv8583DataReq(block.data(), static_cast<int32_t>(block.size())));
    req->setRespBuf("old", 3);
    env.sess->putSessData(prot::impl::host::sv8583::PrSv8583DataReq::CLASS_NAME, GRefPtr<GBaseObj>(req.get()));
    const auto t0 = std::chrono::steady_clock::now();
    link->execute();
    const auto took = std::chrono::steady_clock::now() - t0;
    const auto& buf = req->getRespData()->getBuffer();
    expectRelay(std::string(reinterpret_cast<const char*>(buf.getData()), static_cast<size_t>(buf.getSize())),
                first, took);
    sim.stop();
}

inline std::string tmsFrame(const std::string& body) { return HostSim::tmsFrame(body); }

inline void playTms(Fault f) {
    HostSim::Options o;
    std::string first;
    if (!hostReplies(f, &tmsFrame, false, o, first))
        return;
    HostSim sim(o);
    pvtest::HostLinkEnv env;
    env.prepare(sim.port(), "ingen", kHostMs);
    GRefPtr<prot::impl::host::tms::PrHostTms> link(new prot::impl::host::tms::PrHostTms());
    ASSERT_TRUE(link->initInstance(env.sess.get()));
    ASSERT_TRUE(link->connect(env.host->getAddress(), 2000));
    GRefPtr<prot::impl::host::tms::PrHostTmsDataReq> req(new prot::impl::host::tms::PrHostTmsDataReq("x", 1));
    req->setRespBuf("old", 3);
    env.sess->putSessData(prot::impl::host::tms::PrHostTmsDataReq::CLASS_NAME, GRefPtr<GBaseObj>(req.get()));
    const auto t0 = std::chrono::steady_clock::now();
    link->execProtocol();
    const auto took = std::chrono::steady_clock::now() - t0;
    const auto& buf = req->getRespData()->getBuffer();
    expectRelay(std::string(reinterpret_cast<const char*>(buf.getData()), static_cast<size_t>(buf.getSize())),
                first, took);
    sim.stop();
}

inline void runRows(const char* link, bool slow, void (*player)(Fault)) {
    for (Fault f : pvtest::faults::allFaults()) {
        if (pvtest::faults::slowFault(f) != slow)
            continue;
        SCOPED_TRACE(std::string(link) + "/" + pvtest::faults::faultName(f));
        player(f);
    }
}

} // namespace hostfaults
