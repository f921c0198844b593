// The peer-fault table played against the local pin-pad server of the
// Castles driver. No pin-pad type of the payment library reaches this driver
// (the type "castles" runs the Ingenico driver), so the rows run its session
// and its steps directly: the exchange with the server, then the result. The
// fast and the slow test programs run the same loop, each over its own rows.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "prot/impl/pinpad/castles/tests/castles_drv_fixture.h"
#include "testing/peer_faults/PeerFaults.h"

namespace castlestest {

using pvtest::faults::Fault;

// The wait for the server's answer ("host.timeout" of the fixture), which
// bounds every row.
constexpr int kHostMs = 3000;
constexpr int kRecvMs = 500;
constexpr int kHoldMs = kHostMs + 3 * pvtest::faults::kMarginMs;

inline std::string junk(size_t n) { return std::string(n, 'z'); }

inline std::string castlesAnswer(const std::string& code, const std::string& text) {
    std::vector<std::string> v(34);
    v[0] = "20450002";
    v[1] = "7701234";
    v[6] = "10000";
    v[23] = code;
    v[24] = text;
    std::string out;
    for (size_t i = 0; i < v.size(); ++i)
        out += (i ? "," : "") + v[i];
    return out;
}

class CastlesFaults : public CastlesDrv {
protected:
    // One row: the server plays the fault for the request; the request must
    // come to no approval within the time-out.
    void play(Fault f) {
        using pvtest::CastlesSim;
        pvtest::faults::Play play{"", -1, kHostMs};
        std::vector<CastlesSim::Step> s;
        const std::string whole = CastlesSim::buildFrame("P", 0, castlesAnswer("000", "OK"));
    switch (f) {
        case Fault::CloseInFrame:
            s = {CastlesSim::raw(whole.substr(0, whole.size() / 2)), CastlesSim::close()};
            break;
        case Fault::CloseAfterResult:
            return;  // the answer frame is the Castles end: the server closes after it
        case Fault::Garbage:
            s = {CastlesSim::raw("not a frame"), CastlesSim::pause(kHoldMs)};
            break;
        case Fault::JunkFlood:
            s = {CastlesSim::raw(junk(300000)), CastlesSim::pause(kHoldMs)};
            break;
        case Fault::BadChecksumForever:
            return;  // the Castles frame carries no checksum
        case Fault::Drip:
            for (char c : whole) {
                s.push_back(CastlesSim::raw(std::string(1, c)));
                s.push_back(CastlesSim::pause(kRecvMs - 100));
            }
            break;
        case Fault::Silence:
            s = {CastlesSim::pause(kHoldMs)};
            break;
        case Fault::BadLength:
            s = {CastlesSim::raw("\x02" "99999999:P:0000;x"), CastlesSim::raw("\x02" "-0000001:P:0000;x\x03"),
                 CastlesSim::pause(kHoldMs)};
            break;
        case Fault::NumberTooBig:
            s = {CastlesSim::frame(0, castlesAnswer("4294967296", "OK"))};
            break;
        case Fault::AnswerTwice:
            s = {CastlesSim::frame(0, castlesAnswer("005", "DECLINED")),
                 CastlesSim::frame(0, castlesAnswer("005", "DECLINED"))};
            break;
        case Fault::SerialDrip:
            return;  // the Castles server is reached over TCP only
        case Fault::SilenceRestart:
        case Fault::SerialSilenceRestart:
            return;  // the Castles steps ask for no pin-pad restart
        case Fault::HeadThenSilence:
        case Fault::SerialHeadThenSilence:
        case Fault::HostSilence:
            return;  // the pin-pad families' byte and relay waits: the exports' table plays them
        case Fault::LibraryNeverReturns:
        case Fault::LibraryReturnsLate:
            return;  // the Castles server is no library the driver calls
    }
        CastlesSim sim(s);
        serverAt(sim.port());
        drv.reset();
        KPrDezoMain* d = driver();
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(d->doGetParams());
        const auto t0 = std::chrono::steady_clock::now();
        d->doSendRecvHost1();
        d->doHndlResult();
        const std::string answer = std::to_string(rt.getRtResultCode()) + " " + rtLine();
        pvtest::faults::expectOutcome(play, answer, std::chrono::steady_clock::now() - t0, dir.at("trans.dat"));
        EXPECT_GE(sim.requests().size(), 1u) << "the request did not reach the server";
        sim.stop();
    }
    void runRows(bool slow) {
        for (Fault f : pvtest::faults::allFaults()) {
            if (pvtest::faults::slowFault(f) != slow)
                continue;
            SCOPED_TRACE(std::string("Castles/") + pvtest::faults::faultName(f));
            rt.setRtResultText("950 \"X\"");
            play(f);
        }
    }
};

} // namespace castlestest
