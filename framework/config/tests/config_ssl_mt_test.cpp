// The TLS configuration queried from several threads from its first use on.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/config/AProperties.h"
#include "framework/config/ISSLConfig.h"

// Lets six threads fetch and query the TLS configuration at once, without touching it beforehand,
// so that its creation can fall into the race. The settings are fixed before the threads start, so
// all of them must see the same answers.
TEST(SslConfigConcurrency, FirstUseOnSeveralThreads)
{
    auto* props = basalt::utils::prop::getGlobalProperties();
    ASSERT_NE(nullptr, props);
    props->setProperty("ssl.version", "SSLv23");
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                auto cfg = basalt::config::ssl::getSslConfig();
                // "SSLv23" maps to 6, which differs from the default, so a thread that missed the
                // setting would be noticed.
                if (cfg.isNull() || cfg->getVersion() != 6 || !cfg->isEnabled()) {
                    ++bad;
                    continue;
                }
                char buf[32] = {0};
                if (cfg->getKeyPassword(buf, sizeof(buf), ',') != 0)
                    ++bad;
                // A failing load in between must not disturb what the other threads read.
                if (t == 0 && i % 10 == 0)
                    cfg->loadFile("/nonexistent/ssl.cfg");
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(0, bad.load());
}
