// Dialog helper and its thread with a session whose dialog the test drives.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "prot/impl/pinpad/common/ProtPpDlgHelper.h"
#include "pp_fixture.h"

using prot::impl::pinpad::ProtPpDlgHelper;
using pptest::PpEnv;

namespace {

// Waits up to two seconds for the thread object to reach its end.
bool ended(ProtPpDlgHelper& dlg) {
    // The state is read before each sleep, so a thread that has already finished costs no delay.
    // 200 rounds of 10 ms make up the two seconds, or a little more when sleeps overrun.
    for (int i = 0; i < 200; ++i) {
        if (dlg.getThread()->getState() == basalt::base::GRunnable::STATE_FINISHED)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The clock used covers all threads of the process, so a difference of two readings includes the
// dialog thread's work although the test's own thread takes them. Seconds and nanoseconds are
// joined into milliseconds: 1 s and 500000 ns give 1000.5.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

TEST(PpDlg, OpensTheDialogAndStartsItsThread) {
    PpEnv env;
    env.start();
    {
        // The inner block sets the helper's lifetime: its destructor has to run before the
        // recorded calls are read again below. The arguments true and false show up in the record
        // as "open,10".
        ProtPpDlgHelper dlg(env.sess.get(), true, false);
        ASSERT_FALSE(env.sess->getCalls().empty());
        EXPECT_EQ(env.sess->getCalls()[0], "open,10");
        EXPECT_TRUE(dlg.isUiOpened());
        ASSERT_NE(dlg.getThread(), nullptr);
        // At about one query per 10 ms, 50 ms leaves room for several.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_GT(env.sess->queries.load(), 0);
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
    // The session double answers 0 until this store, and the thread keeps polling on 0. The 4 is
    // the code expected in the log line.
    env.sess->retCode.store(4);
    ASSERT_TRUE(ended(dlg));
    EXPECT_TRUE(env.log->contains("++++++++++++++++++++DLG RET=4+++++++++++++++++"));
    EXPECT_FALSE(dlg.getThread()->isBusy());
}

TEST(PpDlg, ClosedDialogEndsTheThreadAtTheNextQuery) {
    PpEnv env;
    env.start();
    ProtPpDlgHelper dlg(env.sess.get(), false, false);
    // The pause lets the thread see the dialog shown at least once, so that the end comes from the
    // change and not from the first look.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    env.sess->shown.store(false);  // the operator closed it
    ASSERT_TRUE(ended(dlg));
    EXPECT_FALSE(env.log->contains("DLG RET="));
}

TEST(PpDlg, AnIdleDialogCostsLittle) {
    PpEnv env;
    env.start();
    // Both readings are taken before the helper exists and again after it is gone, so starting and
    // joining the thread count too. For a wall time of 1000 ms the limit is 50 ms of CPU time.
    const double cpu0 = threadCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    {
        ProtPpDlgHelper dlg(env.sess.get(), true, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = threadCpuMs() - cpu0;
    EXPECT_LT(cpu, 0.05 * wall) << "cpu " << cpu << " ms over " << wall << " ms";
    // About one query per 10 ms, not a spin.
    EXPECT_LT(env.sess->queries.load(), 200);
}

TEST(PpDlg, NoSession) {
    // With no session there is no dialog to poll, yet a thread object must still exist and reach
    // its end, since ended() dereferences it.
    ProtPpDlgHelper dlg(nullptr, true, false);
    EXPECT_FALSE(dlg.isUiOpened());
    ASSERT_TRUE(ended(dlg));
}

} // namespace
