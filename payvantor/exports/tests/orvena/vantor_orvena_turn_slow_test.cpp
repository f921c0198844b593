// Two registers on the Orvena bridge over one terminal's serial line, each a
// process in mounts of its own: one holds the terminal at a time. The second
// is refused at once by the turn on the line the library's settings name,
// or, where its turn is not shared (a lock directory of its own), by the
// client library, which finds the line held; two terminals serve both.
#include <array>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tamso_keys.h"
#include "tamso_terminal_sim.h"
#include "terminal_link_sim.h"
#include "testing/support/LogScanner.h"
#include "testing/support/OwnMounts.h"
#include "testing/support/TempFiles.h"

namespace {

struct LinedTerminal {
    LinedTerminal() {
        link.setHandler(tamsosim::linkHandler(dialogue));
        link.start();
    }
    ~LinedTerminal() { link.stop(); }
    tamsosim::TerminalDialogue dialogue;
    tamsolink::TerminalLinkSim link;
};

// One register: its VESPRAHOME, its work directory and the client library's
// directory with settings naming the line.
struct Register {
    explicit Register(const std::string& line) {
        tamsotest::writeClientFiles(lib.path);
        const std::string cfg = lib.at("setup.txt");
        pvtest::putFile(cfg, "[Main]\nPathToTAMSOEcr=" + lib.path + "\n[Terminal]\nType=COM\nUrl=" + line +
                                 "\nTimeoutResp=10\n[Log]\nLogLevel=3\n");
        std::filesystem::create_directories(home.at("res"));
        pvtest::putFile(home.at("res/payvantor.cfg"),
                        "vantor.pinpad.type = orvena\r\nprot.pinpad.orvena.dll = " + std::string(PV_TEST_LIB_DIR) +
                            "/tamsoecr.so\r\nprot.pinpad.orvena.cfg = " + cfg +
                            "\r\nui.dlg.pinpad = 0\r\nprot.sess.tmout.total = 30000\r\nprot.db.dsn = " + work.path +
                            "/\r\nlog.file.name = " + work.at("payvantor.log") + "\r\nlog.level = debug\r\n");
    }
    pvtest::TempDir home{"pv_orvturn_home"};
    pvtest::TempDir work{"pv_orvturn_work"};
    pvtest::TempDir lib{"pv_orvturn_lib"};
};

// The frames of each message of the library come in one run: no message
// began before the one before it had ended.
bool oneMessageAtATime(const std::vector<tamsolink::Frame>& frames) {
    std::set<std::array<uint8_t, 16>> done;
    bool any = false;
    std::array<uint8_t, 16> current{};
    for (const tamsolink::Frame& f : frames) {
        if (!f.fromLibrary || f.type != 0x02 || (any && f.guid == current))
            continue;
        if (done.count(f.guid) != 0)
            return false;
        if (any)
            done.insert(current);
        current = f.guid;
        any = true;
    }
    return true;
}

class OrvenaTurn : public ::testing::Test {
protected:
    void SetUp() override {
        mounts.home = ownHome.path;
        mounts.scratch = scratch.path;
        ASSERT_TRUE(pvtest::writeOwnMountFiles(mounts));
    }
    pid_t start(const Register& r, const std::string& receipt, const std::vector<std::string>& set = {}) {
        return pvtest::spawnInOwnMounts(mounts,
                                        {std::string(PV_TEST_BIN_DIR) + "/vantor_orvena_register_helper",
                                         r.home.path, receipt},
                                        set, r.work.at("out.txt"));
    }
    static std::string out(const Register& r) { return pvtest::getFile(r.work.at("out.txt")); }
    // A purchase of register a held on the slow line, then one of register b
    // (started with the settings given): their exit codes.
    std::pair<int, int> sideBySide(LinedTerminal& t, Register& a, Register& b, const std::vector<std::string>& set) {
        tamsosim::Action slow;
        slow.delayMs = 1500;
        t.dialogue.push("XCHG", slow);
        const pid_t first = start(a, "11");
        EXPECT_GT(first, 0);
        EXPECT_TRUE(t.dialogue.waitArrived(3, 30000)) << out(a);
        const pid_t second = start(b, "12", set);
        EXPECT_GT(second, 0);
        const int secondRc = pvtest::reapWithin(second, 40000);
        return {pvtest::reapWithin(first, 40000), secondRc};
    }

    pvtest::TempDir ownHome{"pv_orvturn_own"};
    pvtest::TempDir scratch{"pv_orvturn_mounts"};
    pvtest::OwnMounts mounts;
};

TEST_F(OrvenaTurn, ASecondRegisterOnTheLineIsRefusedAtOnce) {
    LinedTerminal t;
    ASSERT_TRUE(t.link.ok());
    Register a(t.link.slavePath()), b(t.link.slavePath());
    const auto [firstRc, secondRc] = sideBySide(t, a, b, {});
    if (firstRc == 77 || secondRc == 77)
        GTEST_SKIP() << "no mount namespace of the test's own";
    EXPECT_EQ(firstRc, 0) << out(a);
    EXPECT_EQ(secondRc, 41) << out(b);
    EXPECT_EQ(t.dialogue.types(), (std::vector<std::string>{"INIT", "AUTH", "XCHG"}));
    EXPECT_TRUE(oneMessageAtATime(t.link.frames()));
    pvtest::scanRunFiles({a.work.path, a.lib.path, b.work.path, b.lib.path});
}

TEST_F(OrvenaTurn, ALineTheLibraryFindsHeldIsRefused) {
    LinedTerminal t;
    ASSERT_TRUE(t.link.ok());
    Register a(t.link.slavePath()), b(t.link.slavePath());
    // The second register keeps its locks apart: only the line is shared.
    pvtest::TempDir ownLocks("pv_orvturn_locks");
    const auto [firstRc, secondRc] = sideBySide(t, a, b, {"VESPRALOCKDIR=" + ownLocks.path});
    if (firstRc == 77 || secondRc == 77)
        GTEST_SKIP() << "no mount namespace of the test's own";
    EXPECT_EQ(firstRc, 0) << out(a);
    EXPECT_EQ(secondRc, 41) << out(b);
    EXPECT_NE(out(b).find("ПИНПАД ЗАНЯТ ВЫПОЛНЕНИЕМ ОПЕРАЦИИ"), std::string::npos) << out(b);
    EXPECT_EQ(t.dialogue.types(), (std::vector<std::string>{"INIT", "AUTH", "XCHG"}));
    EXPECT_TRUE(oneMessageAtATime(t.link.frames()));
    pvtest::scanRunFiles({a.work.path, a.lib.path, b.work.path, b.lib.path});
}

TEST_F(OrvenaTurn, TwoTerminalsServeTwoRegisters) {
    LinedTerminal t1, t2;
    ASSERT_TRUE(t1.link.ok());
    ASSERT_TRUE(t2.link.ok());
    Register a(t1.link.slavePath()), b(t2.link.slavePath());
    tamsosim::Action slow;
    slow.delayMs = 1500;
    t1.dialogue.push("XCHG", slow);
    t2.dialogue.push("XCHG", slow);
    const pid_t first = start(a, "21");
    const pid_t second = start(b, "22");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_TRUE(t1.dialogue.waitArrived(3, 30000));
    EXPECT_TRUE(t2.dialogue.waitArrived(3, 30000));
    const int firstRc = pvtest::reapWithin(first, 40000);
    const int secondRc = pvtest::reapWithin(second, 40000);
    if (firstRc == 77 || secondRc == 77)
        GTEST_SKIP() << "no mount namespace of the test's own";
    EXPECT_EQ(firstRc, 0) << out(a);
    EXPECT_EQ(secondRc, 0) << out(b);
}

} // namespace
