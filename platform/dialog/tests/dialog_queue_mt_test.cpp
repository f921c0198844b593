/*
 * Checks a window's message queue under concurrent senders: wParam carries the sender's number and
 * lParam its counter, so the handler files arrivals by sender and the order between senders stays
 * free.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/dialog/pv_dialog.h"

using namespace pv::dlg;

// Posts from several threads reach the owner's modal loop complete and in
// each thread's order; a quit posted afterwards ends the loop.
TEST(DialogQueueMt, PostsFromFourThreadsArriveInOrder)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 1000;
    DialogTemplate t;
    t.w = 100;
    t.h = 50;
    Window w(t);
    std::vector<std::vector<int>> got(kThreads);
    w.setHandler([&](Msg& m) {
        if (m.message == WM_USER + 1)
            got[m.wParam].push_back(static_cast<int>(m.lParam));
        return true;
    });
    std::vector<std::thread> posters;
    std::thread stopper;
    for (int k = 0; k < kThreads; ++k)
        posters.emplace_back([&w, k] {
            for (int i = 0; i < kEach; ++i)
                ASSERT_TRUE(w.post(WM_USER + 1, static_cast<uintptr_t>(k), i));
        });
    stopper = std::thread([&] {
        // The vector is complete before this thread starts, and joining first puts the quit behind
        // all 4 x 1000 posts.
        for (auto& p : posters)
            p.join();
        w.postQuit(5);
    });
    EXPECT_EQ(w.runModal(), 5);
    stopper.join();
    for (int k = 0; k < kThreads; ++k) {
        // Ends the test on a short list, since got[k][i] below would read past its end.
        ASSERT_EQ(got[k].size(), static_cast<size_t>(kEach)) << k;
        for (int i = 0; i < kEach; ++i)
            ASSERT_EQ(got[k][i], i) << k;
    }
}
