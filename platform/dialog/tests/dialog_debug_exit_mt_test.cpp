// A program that ends while another of its threads is inside the debug
// output (a dialog still open at exit) ends cleanly: the debug output's lock,
// sink and lines stay usable to the very end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/dialog/pv_dlg_services.h"

namespace {

std::atomic<bool> g_holdCopies{false};
std::atomic<bool> g_copying{false};
std::atomic<bool> g_released{false};
std::atomic<bool> g_written{false};

// A sink that, once holding is on, is copied only after the program's end
// has begun: the writer that copies it (under the debug output's lock) is
// held inside the debug output meanwhile. Large enough to live on the heap.
struct HeldSink {
    std::string text = std::string(64, 'x');
    HeldSink() = default;
    HeldSink(const HeldSink& other)
    {
        if (g_holdCopies.load()) {
            g_copying.store(true);
            while (!g_released.load()) {
            }
        }
        text = other.text;
    }
    HeldSink& operator=(const HeldSink&) = default;
    void operator()(const std::string&) const {}
};

// Registered before the debug output's state is made, so it runs after that
// state's end, were it destroyed: lets the held writer go on and waits for it.
void releaseTheWriter()
{
    g_released.store(true);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!g_written.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(DialogDebugExit, ProgramEndsWhileAThreadIsInsideTheDebugOutput)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(&releaseTheWriter);
            pv::dlg::setDebugSink(HeldSink());
            g_holdCopies.store(true);
            std::thread([] {
                pv::dlg::debugOutput("DlgThread::Run(),Enter\n");
                g_written.store(true);
            }).detach();
            while (!g_copying.load()) {
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
