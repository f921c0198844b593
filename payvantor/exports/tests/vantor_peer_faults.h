// The peer-fault table played through the exports against each pin-pad
// family: every family turns a fault of the table into a script of its
// simulator (or of the stand-in library), configures the library with short
// time-outs and runs one purchase over TCP, or over a pseudo-terminal for the
// serial rows; the checks are the table's. The fast and
// the slow test programs run the same loops, each over its own rows.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "payvantor/exports/tests/vantor_test_library.h"
#include "payvantor/include/payvantor.h"
#include "prot/impl/pinpad/factory/PrPinpadFactory.h"
#include "prot/impl/pinpad/orvena/PrOrvenaTerm.h"
#include "prot/impl/pinpad/unipos/ProtUniposMain.h"
#include "testing/ingenico_sim/IngenicoSim.h"
#include "testing/host_sim/HostSim.h"
#include "testing/kolva_standin/kolva_standin_ctl.h"
#include "testing/nlk_sim/NlkSim.h"
#include "testing/peer_faults/PeerFaults.h"
#include "testing/support/CaptureLogger.h"
#include "testing/support/TcpPeer.h"
#include "testing/support/TempFiles.h"
#include "testing/unipos_sim/UniposSim.h"

namespace peerfaults {

using pvtest::faults::Fault;
using pvtest::faults::Play;
using Clock = std::chrono::steady_clock;

// The time-outs every family is configured with: the session's total, the
// wait for a byte inside a frame and the wait for the pin pad's answers.
constexpr int kSessMs = 3000;
constexpr int kRecvMs = 500;
// The byte wait of the serial-drip and head-then-silence rows (and the
// host's time-out of the host-silence row): longer than the session's
// total, so that the total alone must end the request.
constexpr int kLongRecvMs = 4 * kSessMs;
// How long a simulator keeps a silent line open: beyond every bound.
constexpr int kHoldMs = kSessMs + 3 * pvtest::faults::kMarginMs;

// Junk with no start or control byte of any family.
inline std::string junk(size_t n) {
    std::string s(n, 'z');
    for (size_t i = 0; i < n; i += 7)
        s[i] = 'q';
    return s;
}

// One library with its own home and work directories, released at the end.
class Library : public vantortest::TestLibrary {
public:
    Library() : TestLibrary("pv_fault_home", "pv_fault_work") {}

    // Writes res/payvantor.cfg (the family's lines, then the shared ones)
    // and starts the library; with the dialog, the display stub is the
    // operator display.
    bool start(const std::string& lines, bool dialog = false) {
        const std::string ui = dialog ? "ui.dlg.pinpad = 1\r\nui.dll.dop = " + std::string(PV_TEST_LIB_DIR) +
                                            "/display_stub.so\r\n"
                                      : "ui.dlg.pinpad = 0\r\n";
        return startWith(lines + ui + "prot.state.flag = 0\r\nprot.sess.tmout.total = " + std::to_string(kSessMs) +
                         "\r\n");
    }
    // Runs the request and checks the row; the answer line.
    std::string request(int32_t protocol, const char* line, const Play& play) {
        const auto t0 = Clock::now();
        const std::string answer = vaAuthRequest(id(), protocol, line);
        pvtest::faults::expectOutcome(play, answer, Clock::now() - t0, work.at("trans.dat"));
        return answer;
    }
};

// Runs the family's player over the rows, each row on a fresh library.
inline void runRows(const std::string& family, bool slow, const std::function<void(Fault, Library&)>& player) {
    for (Fault f : pvtest::faults::rows(slow)) {
        SCOPED_TRACE(family + "/" + pvtest::faults::faultName(f));
        Library lib;
        player(f, lib);
    }
}

// ---------------------------------------------------------------- Ingenico

inline void playIngenico(Fault f, Library& lib) {
    using pvtest::IngenicoSim;
    Play play{"", -1, kSessMs};
    pvtest::IngScript s;
    s.expect("1\x1b" "1\x1b" "643\x1b" "100.00\x1b\x1b");
    switch (f) {
        case Fault::CloseInFrame:
            s.sendRaw(IngenicoSim::header(20) + "BEGIN").close();
            break;
        case Fault::CloseAfterResult:
            s.exchange("BEGINTR:", "OK").exchange("STORERC:00", "OK").close();
            break;
        case Fault::Garbage:
            s.sendRaw("\x7f\x7fnot a frame\xff\xfe").silent(kHoldMs);
            break;
        case Fault::JunkFlood:
            s.sendRaw(junk(300000)).silent(kHoldMs);
            break;
        case Fault::BadChecksumForever:
            return;  // the Ingenico frame carries no checksum
        case Fault::Drip:
            s.sendBytewise("BEGINTR:", kRecvMs - 100).silent(kHoldMs);
            break;
        case Fault::Silence:
            s.silent(kHoldMs);
            break;
        case Fault::BadLength:
            s.sendRaw(IngenicoSim::header(65535) + "STORERC:00").silent(kHoldMs);
            break;
        case Fault::NumberTooBig:
            s.exchange("BEGINTR:", "OK").exchange("STORERC:4294967296", "OK").exchange("ENDTR", "OK");
            break;
        case Fault::AnswerTwice:
            s.exchange("BEGINTR:", "OK").exchange("STORERC:05", "OK").exchange("STORERC:05", "OK").exchange("ENDTR",
                                                                                                          "OK");
            play.code = 5;
            break;
        case Fault::SerialDrip:
            s.sendBytewise("BEGINTR:", pvtest::faults::kSerialDripMs).silent(kHoldMs);
            break;
        case Fault::SilenceRestart:
        case Fault::SerialSilenceRestart:
            s.silent(kHoldMs);
            break;
        case Fault::HeadThenSilence:
        case Fault::SerialHeadThenSilence:
            // A later command: its wait is the byte wait, not the first one's.
            s.exchange("BEGINTR:", "OK").sendRaw(IngenicoSim::header(65535) + "STORERC").silent(kHoldMs);
            break;
        case Fault::HostSilence:
            return;  // the table's Ingenico pin pad runs without a host (host.prot = alone)
        case Fault::LibraryNeverReturns:
        case Fault::LibraryReturnsLate:
            return;  // the Ingenico driver calls no library of the terminal
    }
    const bool serial =
        f == Fault::SerialDrip || f == Fault::SerialSilenceRestart || f == Fault::SerialHeadThenSilence;
    const bool longWait = serial || f == Fault::HeadThenSilence;
    const bool restart = f == Fault::SilenceRestart || f == Fault::SerialSilenceRestart;
    IngenicoSim sim(serial ? IngenicoSim::Line::Pty : IngenicoSim::Line::Tcp, s);
    ASSERT_TRUE(sim.ok());
    if (serial)
        sim.start();
    // What the display stub is asked to show, for the restart rows.
    struct UiLog {
        explicit UiLog(const std::string& path) { setenv("PV_DISPLAY_STUB_LOG", path.c_str(), 1); }
        ~UiLog() { unsetenv("PV_DISPLAY_STUB_LOG"); }
    };
    std::unique_ptr<UiLog> uiLog;
    if (restart)
        uiLog = std::make_unique<UiLog>(lib.work.at("ui.log"));
    // The wait for the first command keeps the sample configuration's 29 s:
    // the session's total still bounds the request.
    ASSERT_TRUE(lib.start("vantor.pinpad.type = ipp320\r\n" +
                              (serial ? lib.serialLine(sim.ptyPath()) : lib.tcpLine(sim.port())) +
                              "host.prot = alone\r\nvantor.pinpad.tmout.start = 29000\r\nvantor.pinpad.recv.tmout = " +
                              std::to_string(longWait ? kLongRecvMs : kRecvMs) + "\r\n",
                          restart));
    lib.request(1, "1 10000 7", play);
    EXPECT_GE(sim.frameCount(), 1u) << "the opening request did not reach the pin pad";
    if (restart) {
        // The session's total has run out: the warning is still shown.
        const std::string ui = pvtest::exists(lib.work.at("ui.log")) ? pvtest::getFile(lib.work.at("ui.log")) : "";
        EXPECT_NE(ui.find("Пинпад не отвечает!"), std::string::npos) << ui;
    }
    sim.stop();
}

// ---------------------------------------------------------------- Unipos

// A result: status 1 is an approval with the host's code, 16 a decline.
inline pvtest::UniFields uniResult(const char* code, const char* status = "1") {
    return {{25, "1"}, {39, status}, {15, code}, {13, "123456"}, {10, "400000******7899"}, {6, "20240115103000"}};
}

inline void playUnipos(Fault f, Library& lib) {
    using pvtest::UniposSim;
    Play play{"", -1, kSessMs};
    pvtest::UniScript s;
    s.take({{0, "10000"}, {26, "000000000007"}, {4, "643"}, {25, "1"}});
    switch (f) {
        case Fault::CloseInFrame:
            s.half(uniResult("00")).close();
            break;
        case Fault::CloseAfterResult:
            s.give(uniResult("00")).close();
            break;
        case Fault::Garbage:
            s.raw("not a frame\x7f\xff").silent(kHoldMs);
            break;
        case Fault::JunkFlood:
            s.raw(junk(300000)).silent(kHoldMs);
            break;
        case Fault::BadChecksumForever:
            for (int i = 0; i < 40; ++i)
                s.badCrc(uniResult("00")).expectNak(kHoldMs);
            break;
        case Fault::Drip: {
            const std::string frame = UniposSim::frame(UniposSim::body(uniResult("00")));
            for (char c : frame)
                s.raw(std::string(1, c)).silent(kRecvMs - 100);
            break;
        }
        case Fault::Silence:
            s.silent(kHoldMs);
            break;
        case Fault::BadLength:
            s.raw(std::string("\x02\xff\xff", 3) + "abc").silent(kHoldMs);
            break;
        case Fault::NumberTooBig:
            s.give(uniResult("4294967296")).expectEot(kHoldMs);
            break;
        case Fault::AnswerTwice:
            s.give(uniResult("05", "16")).give(uniResult("05", "16")).expectEot(kHoldMs);
            play.code = 5;
            break;
        case Fault::SerialDrip: {
            // The head at once, then the rest byte by byte: the session ends
            // while the receiver waits for the data.
            const std::string frame = UniposSim::frame(UniposSim::body(uniResult("00")));
            s.raw(frame.substr(0, 4));
            for (size_t i = 4; i < frame.size(); ++i)
                s.silent(pvtest::faults::kSerialDripMs).raw(frame.substr(i, 1));
            break;
        }
        case Fault::SilenceRestart:
        case Fault::SerialSilenceRestart:
            return;  // the Unipos driver asks for a restart only when the serial port does not open
        case Fault::HeadThenSilence:
        case Fault::SerialHeadThenSilence:
            // A length of 0: the receiver hunts for the next start byte.
            s.raw(std::string("\x02\x00\x00\x00", 4)).silent(kHoldMs);
            break;
        case Fault::HostSilence:
            break;  // the relay's script needs the host's port: below
        case Fault::LibraryNeverReturns:
        case Fault::LibraryReturnsLate:
            return;  // the Unipos driver calls no library of the terminal
    }
    // The host of the host-silence row: it takes the relayed block and
    // answers nothing.
    const std::string block("\x00\x12" "0200\x00\xFF=card", 14);
    std::unique_ptr<pvtest::HostSim> host;
    if (f == Fault::HostSilence) {
        pvtest::HostSim::Options ho;
        ho.replies = {pvtest::HostSim::silent()};
        host = std::make_unique<pvtest::HostSim>(ho);
        const pvtest::UniFields done{{25, "63"}, {67, "0"}};
        s.give({{25, "63"}, {64, "1"}, {65, "16"}, {70, "127.0.0.1;" + std::to_string(host->port())}})
            .take(done)
            .give({{25, "63"}, {64, "0"}, {65, "17"}, {70, block}})
            .take(done)
            .give({{25, "63"}, {64, "1"}, {65, "17"}})
            .silent(kHoldMs);
    }
    prot::impl::pinpad::PrPinpadFactory::setDriverClass<prot::impl::pinpad::unipos::ProtUniposMain>(
        prot::impl::pinpad::PrPinpadFactory::PROT_ID_UNIPOS);
    const bool serial = f == Fault::SerialDrip || f == Fault::SerialHeadThenSilence;
    const bool longWait = serial || f == Fault::HeadThenSilence;
    UniposSim sim(serial ? UniposSim::Line::Pty : UniposSim::Line::Tcp, s);
    ASSERT_TRUE(sim.ok());
    if (serial)
        sim.start();
    ASSERT_TRUE(lib.start("vantor.pinpad.type = unipos\r\n" +
                          (serial ? lib.serialLine(sim.ptyPath()) : lib.tcpLine(sim.port())) +
                          "vantor.pinpad.recv.tmout = " + std::to_string(longWait ? kLongRecvMs : kRecvMs) +
                          "\r\nvantor.pinpad.timeout = 1500\r\nhost.adr = pp\r\nhost.timeout = " +
                          std::to_string(kLongRecvMs) + "\r\n"));
    lib.request(1, "1 10000 7", play);
    EXPECT_GE(sim.frames().size(), 1u) << "the request did not reach the pin pad";
    if (host) {
        // The wait was the host's: the block reached it.
        ASSERT_TRUE(host->waitRequests(1, 30000));
        EXPECT_EQ(pvtest::hexOf(host->requests()[0]), pvtest::hexOf(block));
    }
    sim.stop();
}

// ---------------------------------------------------------------- nlk

inline void playNlk(Fault f, Library& lib) {
    using pvtest::NlkSim;
    Play play{"", -1, kSessMs};
    std::vector<NlkSim::Step> s{NlkSim::awaitFrame()};
    const std::string declined = "{\"operation\":\"payment\",\"responseCode\":5}";
    switch (f) {
        case Fault::CloseInFrame:
            s.push_back(NlkSim::send("Content-Length:60\n{\"operation\":\"pay"));
            s.push_back(NlkSim::close());
            break;
        case Fault::CloseAfterResult:
            return;  // the operation message is the nlk end: nothing follows it
        case Fault::Garbage:
            s.push_back(NlkSim::send("garbage, no header\n"));
            break;
        case Fault::JunkFlood:
            s.push_back(NlkSim::send(junk(300000)));
            break;
        case Fault::BadChecksumForever:
            return;  // the nlk frame carries no checksum
        case Fault::Drip: {
            const std::string frame = NlkSim::frame(declined);
            const size_t open = frame.find('{');
            s.push_back(NlkSim::send(frame.substr(0, open + 1)));
            for (size_t i = open + 1; i < frame.size(); ++i) {
                s.push_back(NlkSim::pause(kRecvMs - 100));
                s.push_back(NlkSim::send(frame.substr(i, 1)));
            }
            break;
        }
        case Fault::Silence:
            break;
        case Fault::BadLength:
            s.push_back(NlkSim::send("Content-Length:-5\n" + declined));
            s.push_back(NlkSim::send("Content-Length:99999999999\n" + declined));
            break;
        case Fault::NumberTooBig:
            s.push_back(NlkSim::sendFrame("{\"operation\":\"payment\",\"responseCode\":4294967296}"));
            break;
        case Fault::AnswerTwice:
            s.push_back(NlkSim::sendFrame(declined));
            s.push_back(NlkSim::sendFrame(declined));
            break;
        case Fault::SerialDrip: {
            // The header at once, then the body byte by byte.
            const std::string frame = NlkSim::frame(declined);
            const size_t open = frame.find('{');
            s.push_back(NlkSim::send(frame.substr(0, open + 1)));
            for (size_t i = open + 1; i < frame.size(); ++i) {
                s.push_back(NlkSim::pause(pvtest::faults::kSerialDripMs));
                s.push_back(NlkSim::send(frame.substr(i, 1)));
            }
            break;
        }
        case Fault::SilenceRestart:
        case Fault::SerialSilenceRestart:
            return;  // the nlk driver asks for a restart only when the serial port does not open
        case Fault::HeadThenSilence:
        case Fault::SerialHeadThenSilence:
            // The length's digits, then nothing: no "{" ends the header.
            s.push_back(NlkSim::send("Content-Length:999999999"));
            break;
        case Fault::HostSilence:
            return;  // the nlk pin pad reaches its host by itself
        case Fault::LibraryNeverReturns:
        case Fault::LibraryReturnsLate:
            return;  // the nlk driver calls no library of the terminal
    }
    const bool serial = f == Fault::SerialDrip || f == Fault::SerialHeadThenSilence;
    const bool longWait = serial || f == Fault::HeadThenSilence;
    NlkSim sim(serial ? NlkSim::Link::Pty : NlkSim::Link::Tcp, s);
    ASSERT_TRUE(sim.ok());
    ASSERT_TRUE(lib.start("vantor.pinpad.type = nlkbase\r\n" +
                          (serial ? lib.serialLine(sim.serialPath()) : lib.tcpLine(sim.port())) +
                          "vantor.pinpad.recv.tmout = " + std::to_string(longWait ? kLongRecvMs : kRecvMs) +
                          "\r\nhost.connect.timeout = 2000\r\n"));
    lib.request(15, "1 1 10150 25", play);
    EXPECT_GE(sim.frames().size(), 1u) << "the request did not reach the pin pad";
    sim.stop();
}

// ---------------------------------------------------------------- Orvena (stand-in library)

// The stand-in KOLVA library's directory (its script, journal and the
// configuration file the library is initialised with) and the library's
// configuration lines for it. However a row ends, a held call returns before
// the directory goes, so that the next row finds the library free.
struct OrvenaStandin {
    pvtest::TempDir dir{"pv_fault_orv"};
    std::string cfg = dir.at("orvena.cfg");

    OrvenaStandin() { pvtest::putFile(cfg, "x\n"); }
    ~OrvenaStandin() {
        kolva_standin::release(dir.path);
        kolva_standin::waitUntil(
            [] { return !prot::impl::pinpad::orvena::PrOrvenaTerm::isEarlierCallRunning(); }, 2 * kSessMs);
    }
    OrvenaStandin(const OrvenaStandin&) = delete;
    OrvenaStandin& operator=(const OrvenaStandin&) = delete;
    // The library at dll (by default the stand-in).
    std::string config(const std::string& dll = std::string(PV_TEST_LIB_DIR) + "/kolva_standin.so") const {
        return "vantor.pinpad.type = orvena\r\nprot.pinpad.orvena.dll = " + dll + "\r\nprot.pinpad.orvena.cfg = " +
               cfg + "\r\nvantor.pinpad.tid.0 = 12345678\r\n";
    }
};

inline void playOrvena(Fault f, Library& lib) {
    Play play{"", -1, kSessMs};
    std::string script;
    const bool held = f == Fault::LibraryNeverReturns || f == Fault::LibraryReturnsLate;
    switch (f) {
        case Fault::LibraryNeverReturns:
            script = "params=ResponseCode=00\nproc_hang=1\n";
            break;
        case Fault::LibraryReturnsLate:
            // Approved, a second after the session's total.
            script = "params=ResponseCode=00\nparams=RRN=123456789012\nproc_delay=" + std::to_string(kSessMs + 1000) +
                     "\n";
            break;
        case Fault::CloseInFrame:
        case Fault::CloseAfterResult:
        case Fault::JunkFlood:
        case Fault::BadChecksumForever:
        case Fault::Drip:
        case Fault::Silence:
        case Fault::SerialDrip:
        case Fault::SilenceRestart:
        case Fault::SerialSilenceRestart:
        case Fault::HeadThenSilence:
        case Fault::SerialHeadThenSilence:
        case Fault::HostSilence:
            return;  // a call into the library: no line to close, flood or stall
        case Fault::Garbage:
            script = "params=\\x01\\x02not a line\\xff\n";
            break;
        case Fault::BadLength:
            script = "params=ResponseCode=05\nparams_len=1000000\nreceipt=R\nreceipt_len=-1\n";
            break;
        case Fault::NumberTooBig:
            script = "params=ResponseCode=4294967296\n";
            break;
        case Fault::AnswerTwice:
            // A key given twice: which value the library meant cannot be told.
            script = "params=ResponseCode=05\nparams=ResponseCode=05\n";
            play.code = 996;
            break;
    }
    OrvenaStandin standin;
    ASSERT_TRUE(kolva_standin::writeScript(standin.dir.path, script));
    ASSERT_TRUE(lib.start(standin.config()));
    const pvtest::TempDir& dir = standin.dir;
    lib.request(15, "1 1 101 25", play);
    EXPECT_GE(kolva_standin::readJournal(dir.path).size(), 2u) << "the library was not called";
    if (!held)
        return;
    // The call given up returns (held: once the test lets it), its library
    // is closed and unloaded, and its approval becomes no request's answer:
    // the next request gets the library's own next answer.
    using prot::impl::pinpad::orvena::PrOrvenaTerm;
    EXPECT_TRUE(PrOrvenaTerm::isEarlierCallRunning());
    ASSERT_TRUE(kolva_standin::release(dir.path));
    ASSERT_TRUE(kolva_standin::waitUntil([] { return !PrOrvenaTerm::isEarlierCallRunning(); }, 2 * kSessMs));
    ASSERT_TRUE(kolva_standin::writeScript(dir.path, "params=ResponseCode=05\n"));
    Play next{"", 5, kSessMs};
    lib.request(15, "1 1 101 26", next);
    EXPECT_NE(pvtest::getFile(lib.work.at("payvantor.log")).find("Late answer, not taken: ResponseCode = 00"),
              std::string::npos);
}

// ---------------------------------------------------------------- Yarus

// The Yarus session ends every request before its link connects: each row
// plays its fault at the byte level and no connection may come.
inline void playYarus(Fault f, Library& lib) {
    if (f == Fault::SerialDrip || f == Fault::SerialSilenceRestart || f == Fault::SerialHeadThenSilence)
        return;  // the Yarus link runs over TCP only
    if (f == Fault::SilenceRestart)
        return;  // the Yarus session has no restart procedure
    if (f == Fault::HeadThenSilence || f == Fault::HostSilence)
        return;  // the Yarus session ends before its link connects: no byte wait, no host
    if (f == Fault::LibraryNeverReturns || f == Fault::LibraryReturnsLate)
        return;  // the Yarus link calls no library of the terminal
    Play play{"", -1, kSessMs};
    pvtest::TcpPeer peer([f](pvtest::TcpPeer::Conn& c) {
        c.readSome(64, 1000);
        switch (f) {
            case Fault::CloseInFrame:
            case Fault::CloseAfterResult:
                c.write(std::string("\x00\x05\x96", 3));
                c.close();
                return;
            case Fault::JunkFlood:
                c.write(junk(300000), 1000);
                return;
            case Fault::Silence:
                return;
            default:
                c.write(std::string("\x00\x05\x96\xF2\x01\x01\x30", 7));
                return;
        }
    });
    ASSERT_TRUE(lib.start("vantor.pinpad.type = YarusP2100\r\nprot.pinpad.yarus.port = " +
                          std::to_string(peer.port()) + "\r\n"));
    lib.request(15, "1 1 10000 25", play);
    EXPECT_FALSE(peer.waitConnections(1, 100));
}

} // namespace peerfaults
