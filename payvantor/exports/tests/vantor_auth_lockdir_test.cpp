// Registers of one user side by side, each a program of its own in mounts of
// the test's own (a /dev/shm and an account home of their own): whatever one
// process was given, the others still meet on the pin pad. A purchase runs
// held on the scripted pin pad; a register started after it is refused at
// once and never reaches the pin pad.
#include "vantor_auth_fixture.h"
#include "vantor_other_register.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/support/OwnMounts.h"

using namespace authtest;

namespace {

// Starts the busy tests' helper program within the mounts, its environment
// this one's with the settings given ("VAR=value"): its pid, or -1.
pid_t startInMounts(const pvtest::OwnMounts& mounts, const std::vector<std::string>& args,
                    const std::vector<std::string>& set) {
    std::vector<std::string> program{std::string(PV_TEST_BIN_DIR) + "/vantor_auth_busy_helper"};
    program.insert(program.end(), args.begin(), args.end());
    return pvtest::spawnInOwnMounts(mounts, program, set);
}

class AuthLockDir : public AuthExports {
protected:
    void SetUp() override {
        AuthExports::SetUp();
        mounts.home = ownHome.path;
        mounts.scratch = scratch.path;
        mounts.hosts = "::1 localhost\n127.0.0.1 localhost\n";
        ASSERT_TRUE(pvtest::writeOwnMountFiles(mounts));
        const char* dir = std::getenv("VESPRALOCKDIR");
        lockDir = dir != nullptr ? dir : "";
    }
    // A purchase of a register with VESPRAHOME at dir, held on the pin pad:
    // its pid once the pin pad has its request (-1: skip, the mounts refused).
    pid_t startHeld(const std::string& dir) {
        int ready[2];
        if (pipe(ready) != 0)
            return 0;
        const pid_t pid = startInMounts(mounts, {"purchase", std::to_string(ready[1]), dir}, given());
        close(ready[1]);
        char c = 0;
        const bool said = pid > 0 && read(ready[0], &c, 1) == 1 && c == 'r';
        close(ready[0]);
        if (!said) {
            if (pid > 0 && reapOther(pid) == 77)
                return -1;
            return 0;
        }
        return waitRequests(1) ? pid : 0;
    }
    // A purchase of a register started now with VESPRAHOME at dir: its exit
    // code (1: not approved, here refused).
    int purchaseNow(const std::string& dir) {
        int ready[2];
        if (pipe(ready) != 0)
            return -2;
        const pid_t pid = startInMounts(mounts, {"purchase", std::to_string(ready[1]), dir}, given());
        close(ready[1]);
        close(ready[0]);
        return pid > 0 ? reapOther(pid) : -2;
    }
    std::vector<std::string> given() const {
        return lockDir.empty() ? std::vector<std::string>{} : std::vector<std::string>{"VESPRALOCKDIR=" + lockDir};
    }
    pvtest::TempDir ownHome{"pv_lockdir_home"};
    pvtest::TempDir scratch{"pv_lockdir_mounts"};
    pvtest::OwnMounts mounts;
    std::string lockDir;
};

// A register started with a VESPRALOCKDIR that does not exist (it is made)
// between a purchase started before and one started after: the later one
// still meets the first on the pin pad, and no lock directory goes to the
// home.
TEST_F(AuthLockDir, RegisterGivenAMissingLockDirectorySplitsNoOther) {
    start(heldPurchase());
    const pid_t first = startHeld(home.path);
    if (first < 0)
        GTEST_SKIP() << "no mount namespace of the test's own (unshare -m or its mounts are refused)";
    ASSERT_GT(first, 0);
    pvtest::TempDir base("pv_lockdir_base");
    const std::string missing = base.path + "/not/yet";
    int held[2];
    ASSERT_EQ(pipe(held), 0);
    const pid_t odd =
        startInMounts(mounts, {"hold", std::to_string(held[1]), "LockDirProbe"}, {"VESPRALOCKDIR=" + missing});
    close(held[1]);
    char c = 0;
    const bool holding = odd > 0 && read(held[0], &c, 1) == 1 && c == 'h';
    close(held[0]);
    if (odd > 0) {
        kill(odd, SIGKILL);
        waitpid(odd, nullptr, 0);
    }
    EXPECT_TRUE(holding) << "the register given a missing VESPRALOCKDIR shares its locks there";
    EXPECT_TRUE(pvtest::exists(missing + "/pvlock." + std::to_string(geteuid())));
    EXPECT_FALSE(pvtest::exists(ownHome.at(".pvlock")));
    EXPECT_EQ(purchaseNow(home.path), 1) << "the later register's purchase is refused";
    EXPECT_EQ(sim->requests().size(), 1u);
    sim->release();
    EXPECT_EQ(reapOther(first), 0) << "the first register's purchase";
}

// One pin pad named "127.0.0.1" in one register's configuration and
// "localhost" in another's, where /etc/hosts names localhost for IPv6 first
// (a default Debian system's): the driver connects over IPv4 to one pin pad,
// and the registers take turns on it.
TEST_F(AuthLockDir, LocalhostAndItsAddressAreOnePinPad) {
    start(heldPurchase());
    const pid_t first = startHeld(home.path);
    if (first < 0)
        GTEST_SKIP() << "no mount namespace of the test's own (unshare -m or its mounts are refused)";
    ASSERT_GT(first, 0);
    pvtest::TempDir other("pv_lockdir_other");
    std::filesystem::create_directories(other.at("res"));
    std::string cfg = pvtest::getFile(home.at("res/payvantor.cfg"));
    const std::string ip = "vantor.pinpad.line.ip = 127.0.0.1";
    ASSERT_NE(cfg.find(ip), std::string::npos);
    cfg.replace(cfg.find(ip), ip.size(), "vantor.pinpad.line.ip = localhost");
    pvtest::putFile(other.at("res/payvantor.cfg"), cfg);
    EXPECT_EQ(purchaseNow(other.path), 1) << "the other register's purchase is refused";
    EXPECT_EQ(sim->requests().size(), 1u);
    sim->release();
    EXPECT_EQ(reapOther(first), 0) << "the first register's purchase";
}

// A register given a VESPRALOCKDIR that another user owns (sticky and open
// to all, as /tmp is, but not root's): that user could move the lock
// directory aside under a held turn, so the turn on the pin pad cannot be
// kept and the purchase is refused before any byte goes to the pin pad; the
// log names the base, its owner and VESPRALOCKDIR, once. The same base of
// root's is a control: the purchase runs.
TEST_F(AuthLockDir, BaseOfAnotherUserRefusesThePurchaseBeforeThePinPad) {
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a directory to another user needs root";
    start(purchaseScript());
    for (const uid_t owner : {static_cast<uid_t>(54321), static_cast<uid_t>(0)}) {
        SCOPED_TRACE(owner);
        pvtest::TempDir base("pv_lockdir_stranger");
        ASSERT_EQ(::chmod(base.path.c_str(), 01777), 0);
        ASSERT_EQ(::chown(base.path.c_str(), owner, static_cast<gid_t>(-1)), 0);
        pvtest::putFile(work.at("payvantor.log"), "");
        const pid_t pid = startInMounts(mounts, {"purchase", "-1", home.path}, {"VESPRALOCKDIR=" + base.path});
        ASSERT_GT(pid, 0);
        const int code = reapOther(pid);
        if (code == 77)
            GTEST_SKIP() << "no mount namespace of the test's own (unshare -m or its mounts are refused)";
        const std::string log = logText();
        const std::string told = "VESPRALOCKDIR (" + base.path + "): " + base.path +
                                 " belongs to uid 54321, another user, who could move the lock directory aside";
        if (owner != 0) {
            EXPECT_EQ(code, 1) << "the purchase is refused";
            EXPECT_TRUE(sim->requests().empty()) << "a byte reached the pin pad";
            const size_t at = log.find(told);
            EXPECT_NE(at, std::string::npos) << log;
            EXPECT_EQ(log.find(told, at + 1), std::string::npos) << "told more than once";
        } else {
            EXPECT_EQ(code, 0) << log;
            EXPECT_EQ(sim->requests().size(), 1u);
            EXPECT_EQ(log.find("another user, who could move"), std::string::npos);
        }
    }
}

} // namespace
