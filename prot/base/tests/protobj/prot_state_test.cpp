// Protocol state and the state file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>

#include "ProtObjFixture.h"
#include "framework/base/GMutex.h"
#include "prot/base/AState.h"
#include "prot/base/ProtIngState.h"
#include "testing/support/CaptureLogger.h"
#include "testing/support/TempFiles.h"

namespace prottest {
namespace {

using basalt::base::GRefPtr;
using prot::base::AState;
using prot::base::ProtIngState;

// Checks how a protocol level is kept in memory, saved as one line of a small file and read back,
// and how that file is locked. The tests build state objects on a path in a temporary directory,
// move the level with setState and compare the object with the bytes in the file. A second object
// on the same path stands for a restarted program. The base state reads the file on loadState, the
// derived one already on getStateAct. One test forks, because it is about locks held by another
// process.
class StateTest : public ::testing::Test {
protected:
    GRefPtr<pvtest::CaptureLogger> log = pvtest::makeCaptureLogger("state.log");
    pvtest::TempDir dir{"pv_state"};
    // Built from dir, so it must stay declared after it: members are initialized in the order of
    // their declaration.
    std::string file = dir.at("astate.dat");
};

TEST_F(StateTest, LevelsMoveForwardOnlyButZeroAndMinusOneAlwaysTaken) {
    GRefPtr<AState> st(new AState(GRefPtr<basalt::logger::ALogger>(log.get()), file.c_str()));
    // A new object has level -1 with a text of its own, which differs from the text that follows
    // once -1 has been set.
    EXPECT_EQ(st->getState(), -1);
    EXPECT_EQ(st->getStateText(), "State not def!");
    EXPECT_EQ(st->setState(10), 10);
    EXPECT_EQ(st->getStateText(), "enLev10CardInserted");
    // 4 is below the current 10, so it is refused: the call returns the level that was kept, and a
    // caller learns of the refusal from that value.
    EXPECT_EQ(st->setState(4), 10);
    EXPECT_TRUE(log->contains("State 4, Cras conditio requiritur!"));
    EXPECT_EQ(st->getStateAct(), 10);
    // 0 starts a new run: it is taken although 10 is higher, 10 becomes the previous level, and 20
    // then counts as a step forward.
    EXPECT_EQ(st->setState(0), 0);
    EXPECT_EQ(st->getStatePrev(), 10);
    EXPECT_EQ(st->setState(20), 20);
    EXPECT_EQ(st->setState(-1), -1);
    EXPECT_EQ(st->getStateText(), "enLevNotDef");
    EXPECT_EQ(st->setState(2), 2);  // no row: named as row 0
    EXPECT_EQ(st->getStateText(), "enLevNotDef");
}

TEST_F(StateTest, FileHoldsOneLineAndIsWrittenOnlyOnChange) {
    GRefPtr<AState> st(new AState(GRefPtr<basalt::logger::ALogger>(log.get()), file.c_str()));
    st->setState(20);
    EXPECT_EQ(pvtest::getFile(file), "20;enLev20RcOk\r\n");
    // Foreign bytes show up a rewrite that would otherwise leave the same line and go unnoticed.
    pvtest::putFile(file, "marker");
    st->setState(20);  // same level: not written again
    EXPECT_EQ(pvtest::getFile(file), "marker");
    st->setState(0);  // 0 is never written
    EXPECT_EQ(pvtest::getFile(file), "marker");
    st->setState(21);
    EXPECT_EQ(pvtest::getFile(file), "21;enLev21PrintOk\r\n");

    // The constructor does not read the file; loadState does, and it sets the previous level to
    // the loaded 21 too, not to the -1 the object began with.
    GRefPtr<AState> again(new AState(GRefPtr<basalt::logger::ALogger>(log.get()), file.c_str()));
    EXPECT_FALSE(again->isLoaded());
    EXPECT_TRUE(again->loadState());
    EXPECT_TRUE(again->isLoaded());
    EXPECT_EQ(again->getState(), 21);
    EXPECT_EQ(again->getStatePrev(), 21);
    // Only a trailing separator is removed: the line end stays in the text.
    EXPECT_EQ(again->getStateText(), "enLev21PrintOk\r\n");
}

TEST_F(StateTest, LoadOfOddFiles) {
    // The text ends at the next ';' and loses a closing slash or backslash, so 17;pin\;rest gives
    // 17 and "pin". A first field that is no number reads as 0. An empty file fails and leaves the
    // initial level and text in place.
    struct Case {
        const char* bytes;
        bool ok;
        int level;
        const char* text;
    } cases[] = {
        {"", false, -1, "State not def!"},
        {"abc;text/", true, 0, "text"},
        {"17;pin\\;rest", true, 17, "pin"},
        {"5", true, 5, ""},
    };
    for (const Case& c : cases) {
        pvtest::putFile(file, c.bytes);
        GRefPtr<AState> st(new AState(GRefPtr<basalt::logger::ALogger>(log.get()), file.c_str()));
        EXPECT_EQ(st->loadState(), c.ok) << c.bytes;
        EXPECT_EQ(st->getState(), c.level) << c.bytes;
        EXPECT_EQ(st->getStateText(), c.text) << c.bytes;
    }
    GRefPtr<AState> none(new AState(GRefPtr<basalt::logger::ALogger>(log.get()), dir.at("missing/x.dat").c_str()));
    EXPECT_FALSE(none->loadState());
    EXPECT_FALSE(none->saveState());
    EXPECT_TRUE(log->contains("Error open file"));
}

// The state file's lock is named by the file's directory and its name in
// it: one name whatever path reaches the directory (a link, a rename,
// before the file exists), another for another file; a file whose
// directory cannot be read has none.
TEST_F(StateTest, FileLockIsNamedByTheFilesIdentity) {
    const std::string name = AState::fileLockName(file.c_str()).c_str();
    EXPECT_EQ(name.rfind(std::string(AState::FILE_LOCK_NAME) + ":", 0), 0u) << name;
    EXPECT_EQ(name.find(dir.path), std::string::npos) << name;
    pvtest::TempDir links("pv_state_links");
    ASSERT_EQ(symlink(dir.path.c_str(), links.at("home").c_str()), 0);
    EXPECT_EQ(AState::fileLockName(links.at("home/astate.dat").c_str()).c_str(), name);
    EXPECT_EQ(AState::fileLockName((links.at("home") + "/./astate.dat").c_str()).c_str(), name);
    const std::string moved = dir.path + ".moved";
    ASSERT_EQ(rename(dir.path.c_str(), moved.c_str()), 0);
    const std::string afterRename = AState::fileLockName((moved + "/astate.dat").c_str()).c_str();
    // The old path is put back before the comparison, since the lines below and the fixture still
    // use it.
    ASSERT_EQ(rename(moved.c_str(), dir.path.c_str()), 0);
    EXPECT_EQ(afterRename, name);
    EXPECT_NE(AState::fileLockName(dir.at("other.dat").c_str()).c_str(), name);
    EXPECT_NE(AState::fileLockName(links.at("astate.dat").c_str()).c_str(), name);
    EXPECT_TRUE(AState::fileLockName(dir.at("missing/x.dat").c_str()).empty());
    EXPECT_TRUE(AState::fileLockName("").empty());
}

// Another process, stopped while it holds the locks of the state's and the
// protocol object's names machine-wide, holds up nothing of this process's
// own state file or protocol object.
TEST_F(StateTest, StoppedHolderOfTheNamesHoldsUpNothingHere) {
    // The pipe tells the parent that the child holds its locks; without it the parent could run
    // first and prove nothing.
    int held[2];
    ASSERT_EQ(pipe(held), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        basalt::base::GMutex names[] = {basalt::base::GMutex(AState::STATE_LOCK_NAME),
                                        basalt::base::GMutex(AState::FILE_LOCK_NAME),
                                        basalt::base::GMutex(prot::base::AProtObj::PROT_MUTEX_NAME)};
        // _exit skips the destructors and the test framework's teardown, which belong to the
        // parent. A child that fails here sends no byte.
        for (basalt::base::GMutex& m : names)
            if (!m.isShared() || m.lock(30000) == basalt::base::GMutex::LOCK_TIMEOUT)
                _exit(3);
        (void)!write(held[1], "h", 1);
        raise(SIGSTOP);
        _exit(0);
    }
    // With the parent's copy of the write end closed, a child that exits early makes read return 0
    // instead of blocking.
    close(held[1]);
    char c = 0;
    ASSERT_EQ(read(held[0], &c, 1), 1);
    close(held[0]);
    auto here = std::async(std::launch::async, [&] {
        GRefPtr<AState> st(new AState(GRefPtr<basalt::logger::ALogger>(log.get()), file.c_str()));
        st->setState(20);
        GRefPtr<FakeProt> prot(new FakeProt(7));
        const uint32_t r = prot->getProtMutex().lock(2000);
        if (r != basalt::base::GMutex::LOCK_TIMEOUT)
            prot->getProtMutex().unlock();
        return st->loadState() && r == basalt::base::GMutex::LOCK_ACQUIRED;
    });
    const bool done = here.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // The kill must come before the assertion: a future from std::async waits for its task when
    // destroyed, so leaving the test while the child still holds the names could hang. SIGKILL
    // also ends a stopped process.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(done) << "the state file or the protocol lock waited for the stopped process";
    EXPECT_TRUE(here.get());
    EXPECT_EQ(pvtest::getFile(file), "20;enLev20RcOk\r\n");
}

TEST_F(StateTest, SavingOffWritesNothingAndLoadsNothing) {
    GRefPtr<AState> st(new AState(GRefPtr<basalt::logger::ALogger>(log.get()), file.c_str()));
    st->setSaveEnabled(false);
    EXPECT_FALSE(st->isSaveEnabled());
    st->setState(20);
    EXPECT_FALSE(pvtest::exists(file));
    EXPECT_FALSE(st->saveState());
    pvtest::putFile(file, "30;x");
    // A result of true does not mean that the file was read: with saving off the 30 in it is
    // ignored, and isLoaded tells the difference.
    EXPECT_TRUE(st->loadState());
    EXPECT_FALSE(st->isLoaded());
    EXPECT_EQ(st->getState(), 20);
}

TEST_F(StateTest, IngStateWithoutFileStartsAtZero) {
    GRefPtr<ProtIngState> st(new ProtIngState(GRefPtr<basalt::logger::ALogger>(log.get()), file.c_str()));
    EXPECT_STREQ(st->getClassName(), "ProtIngState");
    // With no file to read, the derived state reports 0 where a new base state reports -1.
    EXPECT_EQ(st->getStateAct(), 0);
    EXPECT_EQ(st->getStateText(), "enLev00Initial");
    st->setState(10);
    EXPECT_EQ(st->getStateAct(), 10);  // now loaded from the file written by 10
    EXPECT_TRUE(st->isLoaded());
}

TEST_F(StateTest, IngStateReadsSavedLevel) {
    pvtest::putFile(file, "19;enLev19RcErr\r\n");
    GRefPtr<ProtIngState> st(new ProtIngState(GRefPtr<basalt::logger::ALogger>(log.get()), file.c_str()));
    EXPECT_EQ(st->getStateAct(), 19);
}

TEST_F(StateTest, IngStateWithSavingOffKeepsItsLevel) {
    GRefPtr<ProtIngState> st(new ProtIngState(GRefPtr<basalt::logger::ALogger>(log.get()), file.c_str()));
    st->setSaveEnabled(false);
    st->setState(10);
    EXPECT_EQ(st->getStateAct(), 10);
    // Asked twice, because the first call could have reset the level to 0 for want of a file.
    EXPECT_EQ(st->getStateAct(), 10);
    EXPECT_FALSE(pvtest::exists(file));
}

} // namespace
} // namespace prottest
