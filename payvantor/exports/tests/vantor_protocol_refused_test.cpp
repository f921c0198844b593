// A request under a protocol id that the library does not read is answered
// 985 before anything goes to the pin pad, and nothing is recorded: a table
// of such ids against each pin-pad family's simulator (or, for the Orvena
// terminal, the stand-in KOLVA library), the simulator's own record showing
// that nothing reached it. After the table one request under an id the
// library reads goes to the same simulator, which shows that it was listening.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "payvantor/include/payvantor.h"
#include "prot/impl/pinpad/factory/PrPinpadFactory.h"
#include "prot/impl/pinpad/ingenico/ProtIngNIpp320.h"
#include "prot/impl/pinpad/unipos/ProtUniposMain.h"
#include "testing/ingenico_sim/IngenicoSim.h"
#include "testing/kolva_standin/kolva_standin_ctl.h"
#include "testing/nlk_sim/NlkLibraryConfig.h"
#include "testing/nlk_sim/NlkSim.h"
#include "testing/support/LibraryConfig.h"
#include "testing/support/LogScanner.h"
#include "testing/support/TempFiles.h"
#include "testing/unipos_sim/UniposSim.h"
#include "vantor_instance_release.h"

namespace {

using prot::impl::pinpad::PrPinpadFactory;

// The ids of the table: the ids of the table that have no request object
// (3, 4, 13, 14), first, so that they meet a session that has no request
// object from an earlier request either; then ids outside the library's
// protocol table (the pin-pad driver ids 212 and 300 among them).
std::vector<int32_t> refusedProtocolIds() {
    std::vector<int32_t> ids{3, 4, 13, 14, INT_MIN, -1, 0, 212, 300, INT_MAX};
    for (int32_t id = 5; id <= 10; ++id)
        ids.push_back(id);
    for (int32_t id = 18; id <= 40; ++id)
        ids.push_back(id);
    return ids;
}

// One library with its own home and work directories; the real Ingenico and
// Unipos drivers in their slots (other tests of the program put scripted
// ones there), everything put back at the end.
class RefusalLib {
public:
    RefusalLib() : m_cwd(work.path) {
        setenv("VESPRAHOME", home.path.c_str(), 1);
        PrPinpadFactory::setDriverClass<prot::impl::pinpad::ingenico::ProtIngNIpp320>(
            PrPinpadFactory::PROT_ID_IPP320);
        PrPinpadFactory::setDriverClass<prot::impl::pinpad::unipos::ProtUniposMain>(PrPinpadFactory::PROT_ID_UNIPOS);
    }
    ~RefusalLib() { authtest::releaseMainSession(); }
    RefusalLib(const RefusalLib&) = delete;
    RefusalLib& operator=(const RefusalLib&) = delete;

    // Writes res/payvantor.cfg (the family's lines, then short time-outs and
    // the work directory) and starts the library.
    bool start(const std::string& lines) {
        std::filesystem::create_directories(home.at("res"));
        pvtest::putFile(home.at("res/payvantor.cfg"), lines +
                                                          "ui.dlg.pinpad = 0\r\nprot.state.flag = 0\r\n"
                                                          "prot.sess.tmout.total = 5000\r\n"
                                                          "vantor.pinpad.recv.tmout = 1000\r\n" +
                                                          pvtest::workDirConfig(work.path));
        m_id = vaInitInstance(nullptr);
        return m_id > 1;
    }

    // Every id of the table with the line of the cash register: the answer
    // 985, nothing at the pin pad (reached), no transaction record; one id
    // once more as an asynchronous request. Then the request under an id the
    // library reads must reach the pin pad.
    void playTable(const std::function<bool()>& reached, int32_t goodProtocol, const char* goodLine) {
        for (int32_t id : refusedProtocolIds()) {
            SCOPED_TRACE("protocol id " + std::to_string(id));
            const std::string answer = vaAuthRequest(m_id, id, "1 1 10000 25");
            EXPECT_EQ(answer.substr(0, 4), "985 ") << answer;
            EXPECT_EQ(vaGetLastError(m_id), 985);
            EXPECT_FALSE(reached()) << "the request reached the pin pad";
            EXPECT_FALSE(pvtest::exists(work.at("trans.dat"))) << pvtest::getFile(work.at("trans.dat"));
        }
        // The asynchronous request takes the same road.
        {
            ASSERT_EQ(std::string(vaAuthRequestAsync(m_id, 7, "1 1 10000 25")), "530 START");
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            std::string status;
            while (std::chrono::steady_clock::now() < end && (status.empty() || status[0] != '&')) {
                status = vaGetOpStatus(m_id, false);
                if (status.empty() || status[0] != '&')
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_EQ(status.substr(0, 5), "&985 ") << status;
            EXPECT_FALSE(reached()) << "the asynchronous request reached the pin pad";
            EXPECT_FALSE(pvtest::exists(work.at("trans.dat")));
        }
        vaAuthRequest(m_id, goodProtocol, goodLine);
        EXPECT_TRUE(reached()) << "the simulator did not take a request of a protocol the library reads";
        authtest::releaseMainSession();
        m_id = 0;
        pvtest::scanRunFiles(work.path);
    }

    pvtest::TempDir home{"pv_refused_home"};
    pvtest::TempDir work{"pv_refused_work"};

private:
    authtest::DriverSlotKept m_ingSlot{PrPinpadFactory::PROT_ID_IPP320};
    authtest::DriverSlotKept m_uniSlot{PrPinpadFactory::PROT_ID_UNIPOS};
    pvtest::CwdGuard m_cwd;
    int32_t m_id = 0;
};

// A declined purchase of the Ingenico driver for the line "1 10000 7" of
// protocol 1.
pvtest::IngScript ingDecline() {
    pvtest::IngScript s;
    s.expect("1\x1b" "1\x1b" "643\x1b" "100.00\x1b\x1b")
        .exchange("BEGINTR:", "OK")
        .exchange("STORERC:05", "OK")
        .exchange("ENDTR", "OK");
    return s;
}

// Ingenico pin pads and Castles pin pads (both on the Ingenico driver, with
// sessions of their own).
class RefusedOnIngenicoDriver : public ::testing::TestWithParam<const char*> {};

TEST_P(RefusedOnIngenicoDriver, NothingReachesThePinpad) {
    RefusalLib lib;
    pvtest::IngenicoSim sim(pvtest::IngenicoSim::Line::Tcp, ingDecline());
    ASSERT_TRUE(sim.ok());
    ASSERT_TRUE(lib.start("vantor.pinpad.type = " + std::string(GetParam()) + "\r\n" +
                          pvtest::pinpadLineConfig(true, sim.port(), "") + "host.prot = alone\r\n"));
    lib.playTable([&] { return sim.connections() > 0 || sim.frameCount() > 0; }, 1, "1 10000 7");
    sim.stop();
}

INSTANTIATE_TEST_SUITE_P(Types, RefusedOnIngenicoDriver, ::testing::Values("ipp320", "castles"));

TEST(RefusedProtocolIds, UniposPinpad) {
    RefusalLib lib;
    pvtest::UniScript s;
    s.take({{0, "10000"}, {26, "000000000007"}, {4, "643"}, {25, "1"}})
        .give({{25, "1"}, {39, "16"}, {15, "05"}, {6, "20240115103000"}})
        .expectEot();
    pvtest::UniposSim sim(pvtest::UniposSim::Line::Tcp, s);
    ASSERT_TRUE(sim.ok());
    ASSERT_TRUE(lib.start("vantor.pinpad.type = unipos\r\n" + pvtest::pinpadLineConfig(true, sim.port(), "") +
                          "vantor.pinpad.timeout = 1500\r\n"));
    lib.playTable([&] { return sim.connections() > 0 || !sim.frames().empty(); }, 1, "1 10000 7");
    sim.stop();
}

TEST(RefusedProtocolIds, NlkPinpad) {
    RefusalLib lib;
    pvtest::NlkSim sim(pvtest::NlkSim::Link::Tcp, pvtest::nlkPurchaseScript());
    ASSERT_TRUE(sim.ok());
    ASSERT_TRUE(lib.start("vantor.pinpad.type = nlkbase\r\n" + pvtest::pinpadLineConfig(true, sim.port(), "") +
                          "host.connect.timeout = 2000\r\n"));
    lib.playTable([&] { return sim.connections() > 0 || !sim.frames().empty(); }, 15, "1 1 10150 25");
    sim.stop();
}

TEST(RefusedProtocolIds, OrvenaTerminal) {
    RefusalLib lib;
    pvtest::TempDir dir{"pv_refused_orv"};
    const std::string cfg = dir.at("orvena.cfg");
    pvtest::putFile(cfg, "x\n");
    ASSERT_TRUE(kolva_standin::writeScript(dir.path, "params=ResponseCode=05\n"));
    ASSERT_TRUE(lib.start("vantor.pinpad.type = orvena\r\nprot.pinpad.orvena.dll = " + std::string(PV_TEST_LIB_DIR) +
                          "/kolva_standin.so\r\nprot.pinpad.orvena.cfg = " + cfg +
                          "\r\nvantor.pinpad.tid.0 = 12345678\r\n"));
    // The terminal is reached through the library's operation call.
    const auto proc = [&] {
        for (const kolva_standin::Call& c : kolva_standin::readJournal(dir.path)) {
            if (c.function.rfind("KOLVA_Proc", 0) == 0)
                return true;
        }
        return false;
    };
    lib.playTable(proc, 15, "1 1 101 25");
}

} // namespace
