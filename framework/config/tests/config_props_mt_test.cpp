// The process-wide store used from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "framework/config/AProperties.h"
#include "testing/support/CaptureLogger.h"

using basalt::base::GRefPtr;
using basalt::utils::prop::AProperties;
using basalt::utils::prop::createProperties;
using basalt::utils::prop::getGlobalProperties;
using String = basalt::base::string_new<char>;

namespace {

// Runs six threads against the one process-wide store, mixing writes, reads, copies, traces and
// key walks. A thread writes only keys that carry its own number, so a read straight after a write
// must give that value back whatever the others do. Mismatches go into an atomic counter, which is
// judged after the joins.
TEST(ConfigPropsMt, ConcurrentUse) {
    std::vector<AProperties*> seen(6, nullptr);
    std::atomic<int> bad{0};
    auto log = pvtest::makeCaptureLogger();
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t, &seen, &bad, &log] {
            AProperties* props = getGlobalProperties();
            // A thread writes its own element and the main thread reads it after joining, so no
            // lock is needed.
            seen[t] = props;
            GRefPtr<AProperties> local = createProperties();
            for (int i = 0; i < 400; ++i) {
                const std::string key = "mt." + std::to_string(t) + "." + std::to_string(i % 20);
                const std::string value = std::to_string(i);
                props->setProperty(key, value);
                if (props->getProperty(key) != value)
                    ++bad;
                if (i % 50 == 0) {
                    local->copyFrom(props);
                    props->trace(log.get());
                    int walked = 0;
                    // The step limit ends the loop even if the walks of other threads keep this
                    // one from meeting the empty key.
                    for (String k = props->getNextKey(true); !k.empty() && walked < 100000;
                         k = props->getNextKey(false))
                        ++walked;
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(bad.load(), 0);
    for (AProperties* p : seen)
        EXPECT_EQ(p, seen[0]);
    // The last i is 399 and 399 % 20 is 19, so this key was written last.
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ(seen[0]->getProperty("mt." + std::to_string(t) + ".19"), "399");
}

}  // namespace
