// Several callers at once: 4 threads sending and receiving through a loaded
// module, each answer read after the other threads have sent again; and a
// dialog that cannot be created or does not come up within the bound.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "display/common/DialogletApp.h"
#include "display/common/DlgThread.h"
#include "display/common/DlgVantorBase.h"
#include "framework/ui/UinExports.h"
#include "platform/pv_dl.h"
#include "testing/support/Elapsed.h"

namespace {

using Clock = std::chrono::steady_clock;

using pvtest::msSince;

const DlgEditionInfo kEdition{DlgEdition::Dialoglet, 2, 3, 4, 9, ""};

}  // namespace

// Each caller keeps only one request open, and the module is closed after the callers are joined,
// so no send or receive here can meet a closed dialog.
TEST(DisplayConcurrency, FourCallersThroughTheModule)
{
    for (const char* name : {"dialoglet", "screenlet11"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(PV_TEST_LIB_DIR "/") + name + ".so";
        ASSERT_TRUE(std::filesystem::is_regular_file(path));
        std::string error;
        // Kept loaded: the module's framework copy keeps tables to the end.
        void* lib = pv::libOpen(path, "", &error);
        ASSERT_NE(lib, nullptr) << error;
        auto open = reinterpret_cast<PFN_uinOpen>(pv::libSymbol(lib, "uinOpen"));
        auto close = reinterpret_cast<PFN_uinClose>(pv::libSymbol(lib, "uinClose"));
        auto send = reinterpret_cast<PFN_uinSend>(pv::libSymbol(lib, "uinSend"));
        auto receive = reinterpret_cast<PFN_uinReceive>(pv::libSymbol(lib, "uinReceive"));
        ASSERT_TRUE(open && close && send && receive);
        ASSERT_EQ(open(1, 0), 1);

        constexpr int kThreads = 4;
        constexpr int kCycles = 500;
        // good must reach 4 * 500 = 2000. bad is counted apart because it also takes in a previous
        // answer whose text has changed since it was read, which leaves good untouched.
        std::atomic<int> good{0};
        std::atomic<int> bad{0};
        std::vector<std::thread> callers;
        for (int t = 0; t < kThreads; ++t) {
            // t is copied because the loop goes on changing it while the callers run. The rest is
            // captured by reference and stays valid because the callers are joined before the
            // block ends.
            callers.emplace_back([&, t] {
                const char* last = nullptr;
                for (int i = 0; i < kCycles; ++i) {
                    // The previous answer is still readable after the other
                    // callers' sends.
                    if (last && std::string(last) != "SETPARAMS:RET=OK")
                        ++bad;
                    const std::string text = "SETPARAMS:MSG=" + std::to_string(t) + "." + std::to_string(i);
                    const int32_t id = send(text.c_str(), i);
                    // After a failed send, last still points to the answer before it, so the next
                    // cycle checks that text once more.
                    if (id <= 0) {
                        ++bad;
                        continue;
                    }
                    // Another caller's answer can end the wait early: ask again.
                    const char* answer = nullptr;
                    const auto t0 = Clock::now();
                    // Each receive waits up to 1000 ms and a new one starts only within the first
                    // 10000 ms, so a lost answer costs about 11 s at most and then counts as bad.
                    while (!answer && msSince(t0) < 10000)
                        answer = receive(id, 1000);
                    if (answer && std::string(answer) == "SETPARAMS:RET=OK")
                        ++good;
                    else
                        ++bad;
                    // This may store null, and the next cycle then skips its check of the previous
                    // answer.
                    last = answer;
                }
            });
        }
        for (auto& c : callers)
            c.join();
        EXPECT_EQ(good.load(), kThreads * kCycles);
        EXPECT_EQ(bad.load(), 0);
        EXPECT_EQ(close(), 1);
    }
}

TEST(DisplayConcurrency, ReceiveWithoutLimitEndsWithAnotherThreadsClose)
{
    for (const char* name : {"dialoglet", "screenlet11"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(PV_TEST_LIB_DIR "/") + name + ".so";
        std::string error;
        void* lib = pv::libOpen(path, "", &error);
        ASSERT_NE(lib, nullptr) << error;
        auto open = reinterpret_cast<PFN_uinOpen>(pv::libSymbol(lib, "uinOpen"));
        auto close = reinterpret_cast<PFN_uinClose>(pv::libSymbol(lib, "uinClose"));
        auto send = reinterpret_cast<PFN_uinSend>(pv::libSymbol(lib, "uinSend"));
        auto receive = reinterpret_cast<PFN_uinReceive>(pv::libSymbol(lib, "uinReceive"));
        ASSERT_TRUE(open && close && send && receive);
        ASSERT_EQ(open(1, 0), 1);
        // GETPARAMS waits for the operator, who never answers.
        const int32_t id = send("GETPARAMS:INLINE=1,4,Code", 0);
        // Checked before the thread is started: an assertion that leaves the test while waiter is
        // joinable would end the whole process through std::terminate.
        ASSERT_GT(id, 0);
        // Shared with the waiting thread, which may outlive a failing test.
        auto returned = std::make_shared<std::atomic<bool>>(false);
        // All captures are by value, so the thread touches nothing on the test's stack if it is
        // detached below.
        std::thread waiter([receive, id, returned] {
            receive(id, 0);
            returned->store(true);
        });
        // Gives the waiter time to get into its receive. The flag still being false then shows
        // that a limit of 0 does not mean an immediate return.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(returned->load());
        EXPECT_EQ(close(), 1);
        const auto t0 = Clock::now();
        // The flag is polled for up to 5 s because a plain join would hang the test for good if
        // close did not wake the receive.
        while (!returned->load() && msSince(t0) < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!returned->load()) {
            // A std::thread destroyed while joinable calls std::terminate, so it is let go before
            // FAIL leaves the test.
            waiter.detach();
            FAIL() << "uinReceive(id, 0) did not return after uinClose";
        }
        waiter.join();
    }
}

TEST(DisplayConcurrency, DialogThatDoesNotOpenWithinTheBound)
{
    DialogletApp app(kEdition);
    // The factory throws, so no dialog can ever come up. The open must report 0 before the bound
    // has passed, not wait it out.
    app.setDialogFactory([](DlgThread&, bool) -> std::shared_ptr<DlgVantorBase> { throw std::runtime_error("none"); });
    auto t0 = Clock::now();
    EXPECT_EQ(app.createDlgThread(true, false), 0);
    EXPECT_LT(msSince(t0), DialogletApp::kOpenWaitMs);
    EXPECT_EQ(app.isOpened(), 0);

    // A dialog that comes up only after the bound: uinOpen gives up, takes the
    // thread down (the late dialog never runs) and answers 0.
    std::atomic<bool> ran{false};
    // The factory below sleeps 600 ms, twice this bound, so the wait runs out at about 300 ms
    // while the dialog does not exist yet.
    app.setOpenWait(300);
    app.setDialogFactory([&ran](DlgThread& t, bool topMost) {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        class Late : public DlgVantorBase {
        public:
            Late(DlgThread* t, bool top, std::atomic<bool>& ran) : DlgVantorBase(t, top, kEdition), m_ran(ran) {}
            int DoModal() override
            {
                // Set before the base class runs its loop, so that even a run that ends at once
                // would be noticed.
                m_ran = true;
                return DlgVantorBase::DoModal();
            }

        private:
            std::atomic<bool>& m_ran;
        };
        return std::make_shared<Late>(&t, topMost, ran);
    });
    t0 = Clock::now();
    EXPECT_EQ(app.createDlgThread(true, false), 0);
    // At least 300 ms shows that the set bound was really waited for. The upper limit is wide
    // because taking the thread down may have to wait for the sleeping factory.
    EXPECT_GE(msSince(t0), 300);
    EXPECT_LT(msSince(t0), 5000);
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(app.send("SETPARAMS:", 0), 0);
    EXPECT_EQ(app.killDlgThread(), 0);
    // The late thread must be gone by now: its factory and dialog hold a reference to ran, which
    // is destroyed before app.
    EXPECT_EQ(CThreadBase::liveCount(), 0);
}
