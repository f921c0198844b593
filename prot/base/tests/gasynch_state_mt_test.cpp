#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "prot/base/GAsynchState.h"

using prot::base::GAsynchState;

namespace {

// The request thread sets statuses while the cash register's thread polls:
// every distinct status reaches the poller once and in order, and the last
// one keeps coming back once the queue is drained.
TEST(AsynchStateMt, PollerSeesEveryStatusOnceInOrder) {
    constexpr int kCount = 1000;
    GAsynchState st;
    st.clearStatusQueue();
    std::atomic<bool> done{false};
    std::vector<std::string> seen;

    std::thread poller([&] {
        std::string last;
        for (;;) {
            const bool finished = done.load();
            for (;;) {
                std::string s = st.getAsynchState();
                if (s == last)
                    break;
                seen.push_back(s);
                last = s;
            }
            if (finished)
                break;
            std::this_thread::yield();
        }
    });
    std::thread setter([&] {
        for (int i = 0; i < kCount; ++i) {
            st.setAsynchState(1, 20, std::to_string(i).c_str(), nullptr);
            st.setResultStr(std::to_string(i).c_str());
            if (i % 64 == 0)
                std::this_thread::yield();
        }
        done.store(true);
    });
    setter.join();
    poller.join();

    // The poller may start with the creation text when it ran first.
    size_t start = 0;
    if (!seen.empty() && seen[0] == "#00ASYNCHRONOUS STATE CREATED!")
        start = 1;
    ASSERT_EQ(seen.size() - start, static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(seen[start + i], "#20" + std::to_string(i));
    EXPECT_EQ(st.getAsynchState(), "#20" + std::to_string(kCount - 1));
    EXPECT_EQ(st.getResultStr(), std::to_string(kCount - 1));
}

} // namespace
