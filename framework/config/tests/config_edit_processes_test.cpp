// Two processes that edit one configuration file side by side (the
// demonstration register beside another writer): every setting of each
// stays, and a reader meanwhile always finds a whole file.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "framework/config/GConfigManager.h"
#include "framework/logger/GLoggerNull.h"
#include "platform/pv_process.h"
#include "testing/support/TempFiles.h"

namespace {

TEST(ConfigEditProcesses, TwoWritersSideBySideLoseNoSetting) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the writers are a helper program, which the thread sanitizer's build does not make";
#endif
    pvtest::TempDir dir("cfg_edits");
    const std::string file = dir.at("payvantor.cfg");
    // New settings are appended after the tail, so the head must stay at the very start whatever
    // the two writers do.
    const std::string head = "vantor.pinpad.type = ipp320\r\n";
    const std::string tail = "log.level = info\r\n";
    pvtest::putFile(file, head + tail);

    constexpr int kEdits = 40;
    const std::string helper = std::string(PV_TEST_BIN_DIR) + "/config_update_helper";
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::vector<std::string> halfFiles;
    std::thread reader([&] {
        while (!done.load()) {
            const std::string text = pvtest::getFile(file);
            reads.fetch_add(1);
            // A file cut short anywhere fails one of these tests: the start, the log.level line or
            // the final line end. Only this thread touches halfFiles until it is joined.
            if (text.rfind(head, 0) != 0 || text.find(tail) == std::string::npos || text.size() < 2 ||
                text.substr(text.size() - 2) != "\r\n")
                halfFiles.push_back(text);
        }
    });
    int error = 0;
    // Both helpers are started before either is waited for; otherwise their edits would run one
    // after the other and prove nothing.
    const long a = pv::spawnProcess({helper, file, "a.key", std::to_string(kEdits)}, &error);
    const long b = pv::spawnProcess({helper, file, "b.key", std::to_string(kEdits)}, &error);
    int codeA = -1;
    int codeB = -1;
    const bool endedA = a > 0 && pv::waitProcess(a, &codeA);
    const bool endedB = b > 0 && pv::waitProcess(b, &codeB);
    // The reader is stopped before the ASSERT below, which returns from the test on failure;
    // destroying a thread that was not joined would end the whole program.
    done.store(true);
    reader.join();
    ASSERT_TRUE(endedA && endedB) << error;
    EXPECT_EQ(codeA, 0);
    EXPECT_EQ(codeB, 0);

    const std::string text = pvtest::getFile(file);
    for (const char* prefix : {"a.key", "b.key"}) {
        for (int n = 0; n < kEdits; ++n) {
            // The " = " and the line end make the search exact: "a.key1 = 1" is not found inside
            // "a.key11 = 11".
            const std::string line = std::string(prefix) + std::to_string(n) + " = " + std::to_string(n) + "\r\n";
            const size_t at = text.find(line);
            EXPECT_NE(at, std::string::npos) << line << "lost in:\n" << text;
            if (at != std::string::npos) {
                // A second hit further on would mean that an edit was applied twice.
                EXPECT_EQ(text.find(line, at + 1), std::string::npos) << line << "twice";
            }
        }
    }
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_NE(text.find(tail), std::string::npos) << text;
    // Without a single read the empty halfFiles below would say nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_TRUE(halfFiles.empty()) << halfFiles.size() << " reads of part of the file, the first:\n"
                                   << (halfFiles.empty() ? "" : halfFiles.front());
}

// An edit that ended with its process, holding the lock, left the
// temporary file it recorded: the next edit takes the lock, removes that
// file and no other (the user's files that look like one stay), and runs.
TEST(ConfigEditProcesses, EditAfterOneThatDiedRemovesItsTemporaryFile) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the writers are a helper program, which the thread sanitizer's build does not make";
#endif
    pvtest::TempDir dir("cfg_edits");
    const std::string file = dir.at("payvantor.cfg");
    pvtest::putFile(file, "log.level = info\r\n");
    // These share the ".tmp." beginning with the recorded file, so a cleanup that went by a name
    // pattern would delete them.
    for (const char* users : {".tmp.Ab12Cd", ".tmp.backup"})
        pvtest::putFile(file + users, "log.level = inf");
    int error = 0;
    int code = -1;
    const long pid = pv::spawnProcess(
        {std::string(PV_TEST_BIN_DIR) + "/config_update_helper", file, "--die", file + ".tmp.Zz99Yy"}, &error);
    ASSERT_TRUE(pid > 0 && pv::waitProcess(pid, &code)) << error;
    ASSERT_EQ(code, 0);
    // Confirms the starting point: the dead edit's file is really there, so its absence later is
    // the work of upd.
    ASSERT_TRUE(pvtest::exists(file + ".tmp.Zz99Yy"));
    basalt::config::GConfigManager manager(
        basalt::base::GRefPtr<basalt::logger::ALogger>(new basalt::logger::GLoggerNull()));
    EXPECT_TRUE(manager.upd(file.c_str(), "log.level", "debug"));
    // The whole content is compared, so nothing of the users' cut-off copies can have slipped in.
    EXPECT_EQ(pvtest::getFile(file), "log.level = debug\r\n");
    EXPECT_FALSE(pvtest::exists(file + ".tmp.Zz99Yy"));
    EXPECT_TRUE(pvtest::exists(file + ".tmp.Ab12Cd"));
    EXPECT_TRUE(pvtest::exists(file + ".tmp.backup"));
}

} // namespace
