// Cancel across threads: a cancel event posted from another thread, and the
// cancel-file watcher thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ProtObjFixture.h"
#include "framework/sys/IGSystem.h"
#include "prot/base/EvProtCancel.h"
#include "prot/base/ProtCancelThread.h"
#include "prot/sess/ASessObj.h"
#include "testing/support/TempFiles.h"

namespace prottest {
namespace {

using prot::base::EvProtCancel;
using prot::base::ProtCancelThread;
using Clock = std::chrono::steady_clock;

// Checks that a cancel started outside the test thread reaches the driver, by a posted event or by
// a file that a watcher thread polls for. The event test needs the driver bound to the session
// before the post. The watcher tests set directory and file name in the shared options, build a
// ProtCancelThread on the driver, attach it as worker thread and only then start it. A file that
// is found shows up as the session's cancel request, which the driver's isCancel also reports.
TEST_F(ProtObjTest, CancelPostedFromAnotherThread) {
    FakeProt* p = makeProt();
    prot::base::ProtSessBinding bind(p, sess.get());
    GRefPtr<basalt::signals::GSubjEvent> ev1(new EvProtCancel(1));
    GRefPtr<basalt::signals::GSubjEvent> ev2(new EvProtCancel(1));
    // The lambda captures the session and both events by reference, which holds because the thread
    // is joined before they leave scope.
    std::thread poster([&] {
        sess->postEvent(ev1, true);
        sess->postEvent(ev2, true);
    });
    // After the join both postEvent calls have returned, so the checks below need no waiting or
    // locking.
    poster.join();
    EXPECT_TRUE(p->isCancel());
    // State 4 marks a cancel event that the driver has handled; one that is posted with no driver
    // bound stays in state 1.
    EXPECT_EQ(ev1->getState(), 4);
    EXPECT_EQ(ev2->getState(), 4);
    EXPECT_EQ(countLines("@@@@:===Start send CANCEL===!"), 2);
    EXPECT_EQ(countLines("@@@@:===Stop send CANCEL====!"), 2);
    // Start comes before stop.
    const std::string all = log->joined();
    // Each find gives the first match, so this compares the first start with the first stop. The
    // counts above already proved that both texts are there.
    EXPECT_LT(all.find("Start send CANCEL"), all.find("Stop send CANCEL"));
}

// The real system service except that no file can be deleted.
class NoDeleteSystem : public basalt::sys::AGSystem {
public:
    explicit NoDeleteSystem(basalt::sys::AGSystem* real) : r(real) {}
    using Ref = basalt::base::GRefPtr<basalt::base::GBaseObj>;
    basalt::base::GRefPtr<basalt::io::AWriter> getOutWriter() override { return r->getOutWriter(); }
    basalt::base::GRefPtr<basalt::io::AWriter> getErrWriter() override { return r->getErrWriter(); }
    // Variable arguments cannot be handed on to another variadic method, so printed output is
    // dropped instead of forwarded.
    void printOut(const char*, ...) override {}
    void printErr(const char*, ...) override {}
    Ref reservedRef() override { return r->reservedRef(); }
    Text getNextEnv(bool restart) override { return r->getNextEnv(restart); }
    Text reservedText(const Text& t) override { return r->reservedText(t); }
    Text getEnv(const char* n) override { return r->getEnv(n); }
    int putEnv(const char* t) override { return r->putEnv(t); }
    basalt::base::GRefPtr<basalt::sys::ASysPath> createPath(const char* p) override { return r->createPath(p); }
    basalt::base::GRefPtr<basalt::sys::PathIterator> createPathIterator() override { return r->createPathIterator(); }
    Text removeTrailingSeparator(const char* p) override { return r->removeTrailingSeparator(p); }
    bool setCurrentDir(const char* p) override { return r->setCurrentDir(p); }
    bool makeDirs(const char* p) override { return r->makeDirs(p); }
    bool removeDir(const char* p) override { return r->removeDir(p); }
    Text getModulePath() override { return r->getModulePath(); }
    TextList listDir(const char* p) override { return r->listDir(p); }
    bool isDriveSpec(const char* p) override { return r->isDriveSpec(p); }
    bool isDirectory(const char* p) override { return r->isDirectory(p); }
    bool isFile(const char* p) override { return r->isFile(p); }
    int32_t getFileSize(const char* p) override { return r->getFileSize(p); }
    int renameFile(const char* a, const char* b) override { return r->renameFile(a, b); }
    // The nonzero result reports a failed delete, and the counter lets a test see how often the
    // caller tried.
    int deleteFile(const char*) override {
        ++deletes;
        return 1;
    }
    basalt::base::GRefPtr<basalt::sys::ASystemTime> getFileTime(const char* p) override { return r->getFileTime(p); }
    basalt::base::GRefPtr<basalt::sys::ASystemTime> createSystemTime() override { return r->createSystemTime(); }
    basalt::base::GRefPtr<basalt::sys::ATimer> createTimer() override { return r->createTimer(); }
    bool startProcess(Text c, uint32_t* res, int f) override { return r->startProcess(c, res, f); }
    bool runProcessAndWait(Text c, bool h) override { return r->runProcessAndWait(c, h); }
    bool killProcess(uint32_t id, uint32_t t, int m) override { return r->killProcess(id, t, m); }
    int restartPort(const char* p) override { return r->restartPort(p); }
    int deletes = 0;

private:
    // Borrowed, not owned: the real system has to outlive this wrapper.
    basalt::sys::AGSystem* r;
};

class CancelWatcherTest : public ProtObjTest {
protected:
    void SetUp() override {
        ProtObjTest::SetUp();
        // Directory and file name are joined as they stand, so the slash has to be part of the
        // directory option.
        options->m_sEcrDir = dir.path + "/";
        options->m_sEcrFlCancel = "cancel.flg";
    }
    std::string cancelFile() const { return dir.at("cancel.flg"); }
    // As a member it exists before SetUp reads its path and is destroyed only after TearDown has
    // run.
    pvtest::TempDir dir{"pv_cancel"};
};

TEST_F(CancelWatcherTest, FileThatAppearsCancelsWithinAFewPolls) {
    FakeProt* p = makeProt();
    GRefPtr<ProtCancelThread> w(new ProtCancelThread(p));
    EXPECT_EQ(w->getCancelFilePath(), cancelFile());
    ASSERT_TRUE(w->isCancelDirExist());
    // Attaching the watcher is what lets joinWorkerThread wait for it later. The test keeps its
    // own reference in w to read the state afterwards.
    p->setWorkerThread(GRefPtr<basalt::base::GThread>(w.get()));
    w->start();
    // Longer than one poll interval, so the watcher has had time to look at the directory and find
    // nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(sess->isCancelRequest());
    pvtest::putFile(cancelFile(), "1");
    // A poll every 100 ms; the bound is a loaded machine's, well below the
    // request's own time-outs.
    const auto t0 = Clock::now();
    // The loop gives up after 10 seconds, so a watcher that never reacts fails the checks below
    // instead of hanging the test.
    while (!sess->isCancelRequest() && Clock::now() - t0 < std::chrono::milliseconds(10000))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    EXPECT_TRUE(sess->isCancelRequest());
    // With a poll every 100 ms this allows 2000 ms, far tighter than the loop's own limit.
    EXPECT_LE(took, 20 * ProtCancelThread::POLL_MS);
    EXPECT_TRUE(p->isCancel());
    EXPECT_TRUE(log->contains("Operation completion file detected!"));
    EXPECT_TRUE(pvtest::exists(cancelFile()));  // the watcher leaves it

    const auto j0 = Clock::now();
    // The watcher has already seen the file, so the join should only have to wait for its loop to
    // end.
    p->joinWorkerThread();
    EXPECT_LT(Clock::now() - j0, std::chrono::milliseconds(20 * ProtCancelThread::POLL_MS));
    EXPECT_EQ(w->getState(), basalt::base::GRunnable::STATE_FINISHED);
}

TEST_F(CancelWatcherTest, StaleFileIsDeletedAtConstruction) {
    pvtest::putFile(cancelFile(), "old");
    FakeProt* p = makeProt();
    // The constructor itself removes a cancel file left from before; otherwise the first poll
    // would cancel a new operation at once.
    GRefPtr<ProtCancelThread> w(new ProtCancelThread(p));
    EXPECT_FALSE(pvtest::exists(cancelFile()));
    EXPECT_TRUE(log->contains("The file has been deleted:" + cancelFile()));
    // With no file present the call still returns true: the result says that no cancel file
    // remains, not that one was removed.
    EXPECT_TRUE(w->deleteFileCancel());  // nothing left
    EXPECT_TRUE(log->contains("The file is not in the directory!"));
}

TEST_F(CancelWatcherTest, UndeletableFileFailsAfterThreeTries) {
    FakeProt* p = makeProt();
    GRefPtr<NoDeleteSystem> fs(new NoDeleteSystem(basalt::sys::getSystem()));
    // Swapped in before the watcher is built, so the zero count below covers the constructor as
    // well.
    p->replaceSystem(fs.get());
    GRefPtr<ProtCancelThread> w(new ProtCancelThread(p));
    EXPECT_EQ(fs->deletes, 0);  // nothing to delete yet
    pvtest::putFile(cancelFile(), "1");
    const auto t0 = Clock::now();
    EXPECT_FALSE(w->deleteFileCancel());
    EXPECT_EQ(fs->deletes, 3);
    // Three failed tries with 500 ms after each make 1500 ms; the bound leaves 100 ms for coarse
    // timing.
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(1400));  // 500 ms after each failed try
    EXPECT_TRUE(pvtest::exists(cancelFile()));
}

TEST_F(CancelWatcherTest, DirectoryWithoutSeparatorNeverMatches) {
    options->m_sEcrDir = dir.path;  // no trailing '/'
    FakeProt* p = makeProt();
    GRefPtr<ProtCancelThread> w(new ProtCancelThread(p));
    EXPECT_EQ(w->getCancelFilePath(), dir.path + "cancel.flg");
    p->setWorkerThread(GRefPtr<basalt::base::GThread>(w.get()));
    w->start();
    pvtest::putFile(cancelFile(), "1");
    // Time for about three polls. The watcher looks for a name such as "/tmp/xcancel.flg" beside
    // the directory, while the file lies at "/tmp/x/cancel.flg".
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    EXPECT_FALSE(sess->isCancelRequest());
    p->joinWorkerThread();
}

TEST_F(ProtObjTest, DefaultCancelSettingsHaveNoDirectory) {
    pvtest::TempDir cwd("pv_cancel_cwd");
    pvtest::CwdGuard guard(cwd.path);
    // "0" is a relative name, so the test moves into a new empty directory where no entry called
    // "0" can exist.
    options->m_sEcrDir = "0";
    options->m_sEcrFlCancel = "0";
    FakeProt* p = makeProt();
    GRefPtr<ProtCancelThread> w(new ProtCancelThread(p));
    EXPECT_FALSE(w->isCancelDirExist());
    // The same watcher is asked again: an empty directory option counts as no directory too.
    options->m_sEcrDir = "";
    EXPECT_FALSE(w->isCancelDirExist());
}

TEST_F(ProtObjTest, DestructorJoinsAttachedWatcher) {
    pvtest::TempDir d("pv_cancel_join");
    options->m_sEcrDir = d.path + "/";
    options->m_sEcrFlCancel = "c";
    GRefPtr<ProtCancelThread> w;
    {
        // Not made with makeProt, because the fixture's reference would keep the driver alive past
        // this scope.
        GRefPtr<FakeProt> p(new FakeProt(1));
        p->initInstance(sess.get());
        w = new ProtCancelThread(p.get());
        p->setWorkerThread(GRefPtr<basalt::base::GThread>(w.get()));
        w->start();
        // Lets the thread get into its polling before the driver goes away.
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
    }
    // The watcher was given a pointer to the driver, so the driver's destructor must wait for the
    // thread to end. The outer reference w keeps the thread object readable here.
    EXPECT_EQ(w->getState(), basalt::base::GRunnable::STATE_FINISHED);
    EXPECT_FALSE(w->hasHandle());
}

} // namespace
} // namespace prottest
