// Dialog helper and its thread with a session whose dialog the test drives.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "prot/impl/pinpad/common/ProtPpDlgHelper.h"
#include "pp_fixture.h"
#include "testing/support/Elapsed.h"

using prot::impl::pinpad::ProtPpDlgHelper;
using pptest::PpEnv;

namespace {

// Waits (30 s at most) for the thread object to reach its end.
bool ended(ProtPpDlgHelper& dlg) {
    return pvtest::waitUntil(
        [&] { return dlg.getThread()->getState() == basalt::base::GRunnable::STATE_FINISHED; }, 30000);
}

TEST(PpDlg, OpensTheDialogAndStartsItsThread) {
    PpEnv env;
    env.start();
    {
        ProtPpDlgHelper dlg(env.sess.get(), true, false);
        ASSERT_FALSE(env.sess->getCalls().empty());
        EXPECT_EQ(env.sess->getCalls()[0], "open,10");
        EXPECT_TRUE(dlg.isUiOpened());
        ASSERT_NE(dlg.getThread(), nullptr);
        pvtest::waitUntil([&] { return env.sess->queries.load() >= 2; }, 30000);
        EXPECT_GE(env.sess->queries.load(), 2);
        EXPECT_TRUE(dlg.getThread()->isBusy());
        EXPECT_NE(dlg.getThread()->getState(), basalt::base::GRunnable::STATE_FINISHED);
    }
    // The helper's end closes the dialog, and the thread has been waited for.
    const auto calls = env.sess->getCalls();
    EXPECT_EQ(calls.back(), "close");
}

TEST(PpDlg, DialogCodeEndsTheThread) {
    PpEnv env;
    env.start();
    ProtPpDlgHelper dlg(env.sess.get(), true, true);
    env.sess->retCode.store(4);
    ASSERT_TRUE(ended(dlg));
    EXPECT_TRUE(env.log->contains("++++++++++++++++++++DLG RET=4+++++++++++++++++"));
    EXPECT_FALSE(dlg.getThread()->isBusy());
}

TEST(PpDlg, ClosedDialogEndsTheThreadAtTheNextQuery) {
    PpEnv env;
    env.start();
    ProtPpDlgHelper dlg(env.sess.get(), false, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    env.sess->shown.store(false);  // the operator closed it
    ASSERT_TRUE(ended(dlg));
    EXPECT_FALSE(env.log->contains("DLG RET="));
}

TEST(PpDlg, AnIdleDialogCostsLittle) {
    PpEnv env;
    env.start();
    const auto t0 = std::chrono::steady_clock::now();
    {
        ProtPpDlgHelper dlg(env.sess.get(), true, false);
        // A second at least, and more than 20 queries (a busy machine slows
        // the thread down; the test's own limit ends the wait otherwise).
        const auto limit = t0 + std::chrono::seconds(30);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        while (env.sess->queries.load() <= 20 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // The dialog thread's own CPU time between its first and its last query.
    const double cpu = env.sess->lastCpuMs.load() - env.sess->firstCpuMs.load();
    EXPECT_GT(env.sess->queries.load(), 20);
    EXPECT_LT(cpu, 0.05 * wall) << "cpu " << cpu << " ms over " << wall << " ms";
    // About one query per 10 ms, not a spin.
    EXPECT_LT(env.sess->queries.load(), 200);
}

TEST(PpDlg, NoSession) {
    ProtPpDlgHelper dlg(nullptr, true, false);
    EXPECT_FALSE(dlg.isUiOpened());
    ASSERT_TRUE(ended(dlg));
}

} // namespace
