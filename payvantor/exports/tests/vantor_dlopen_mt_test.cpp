// The shared library loaded with dlopen, as a cash-register program loads it,
// and driven from several threads against the scripted Ingenico pin pad: two
// callers at once, an asynchronous request polled on one thread and read on
// another, and the release and the unload while a request runs. A process
// that unloaded the library ends cleanly.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "payvantor/exports/tests/vantor_dlopen.h"
#include "payvantor/include/payvantor.h"
#include "testing/ingenico_sim/IngLibraryConfig.h"
#include "testing/ingenico_sim/IngenicoSim.h"
#include "testing/support/LogScanner.h"
#include "testing/support/TempFiles.h"

namespace {

using Clock = std::chrono::steady_clock;
using pvtest::IngScript;

const std::string& kLib = pvtest::kVantorLib;
const char kApproved[] = "0 \"OK\" ";
const char kBusy[] = "941 \"ПИНПАД ЗАНЯТ ВЫПОЛНЕНИЕМ ОПЕРАЦИИ\"";

std::string text(const char* p) { return p != nullptr ? std::string(p) : std::string(); }

// What the pin pad is sent for "1 10000 7" under protocol 1.
std::string openBody() { return "1\x1b" "1\x1b" "643\x1b" "100.00\x1b\x1b"; }

// An approved purchase whose pin pad keeps quiet for a while after the
// transaction has begun (the request runs meanwhile).
IngScript heldPurchase(int quietMs) {
    IngScript s;
    s.expect(openBody())
        .exchange("BEGINTR:", "OK")
        .silent(quietMs)
        .exchange("STORERC:00", "OK")
        .exchange("PRINT:SLIP-1", "OK")
        .exchange("ENDTR", "OK");
    return s;
}

// Waits up to the limit until the library has gone from the process.
bool waitUnloaded(int limitMs = 30000) {
    const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    while (pvtest::vantorLibLoaded() && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !pvtest::vantorLibLoaded();
}

long msSince(Clock::time_point t0) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

// The exports of one load of the library.
struct Library {
    void* h = nullptr;
    PFN_vaInitInstance init = nullptr;
    PFN_vaReleaseInstance release = nullptr;
    PFN_vaAuthRequest auth = nullptr;
    PFN_vaAuthRequestAsync authAsync = nullptr;
    PFN_vaGetOpStatus opStatus = nullptr;
    PFN_vaGetAuthResult result = nullptr;
    PFN_vaGetAuthReceipt receipt = nullptr;

    template <class Fn>
    void bind(const char* name, Fn& out) {
        out = reinterpret_cast<Fn>(dlsym(h, name));
    }
    bool load() {
        h = dlopen(kLib.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr)
            return false;
        bind("vaInitInstance", init);
        bind("vaReleaseInstance", release);
        bind("vaAuthRequest", auth);
        bind("vaAuthRequestAsync", authAsync);
        bind("vaGetOpStatus", opStatus);
        bind("vaGetAuthResult", result);
        bind("vaGetAuthReceipt", receipt);
        return init && release && auth && authAsync && opStatus && result && receipt;
    }
    int unload() {
        void* gone = h;
        h = nullptr;
        return gone != nullptr ? dlclose(gone) : 0;
    }
};

class DlopenMt : public ::testing::Test {
protected:
    void TearDown() override {
        if (lib.h != nullptr) {
            if (id > 1)
                lib.release(id);
            lib.unload();
        }
        EXPECT_TRUE(waitUnloaded());
        if (sim)
            sim->stop();
        pvtest::scanRunFiles(work.path);
    }
    // Loads the library, configured for the simulator playing the script, and
    // starts it; the main session id.
    int32_t start(IngScript script) {
        sim = std::make_unique<pvtest::IngenicoSim>(pvtest::IngenicoSim::Line::Tcp, std::move(script));
        EXPECT_TRUE(sim->ok());
        const std::string cfg = work.at("payvantor.cfg");
        pvtest::putFile(cfg, pvtest::ingLibraryConfig(*sim, work.path));
        EXPECT_TRUE(lib.load()) << dlerror();
        id = lib.init != nullptr ? lib.init(cfg.c_str()) : 0;
        EXPECT_GT(id, 1);
        return id;
    }
    // The pin pad has begun the transaction (the open and BEGINTR's answer).
    bool purchaseBegun() { return sim->waitFrames(2, 5000); }

    pvtest::TempDir work{"pv_dlmt"};
    pvtest::CwdGuard cwd{work.path};
    std::unique_ptr<pvtest::IngenicoSim> sim;
    Library lib;
    int32_t id = 0;
};

TEST_F(DlopenMt, TwoCallersAtOnceOneRunsTheOtherIsRefused) {
    const int32_t session = start(heldPurchase(400));
    ASSERT_GT(session, 1);
    std::atomic<int> ready{0};
    std::string answers[2];
    auto caller = [&](int which) {
        return std::thread([&, which] {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            answers[which] = text(lib.auth(session, 1, "1 10000 7"));
        });
    };
    std::thread a = caller(0);
    std::thread b = caller(1);
    a.join();
    b.join();
    EXPECT_EQ((answers[0] == kApproved) + (answers[1] == kApproved), 1) << answers[0] << " | " << answers[1];
    EXPECT_EQ((answers[0] == kBusy) + (answers[1] == kBusy), 1) << answers[0] << " | " << answers[1];
    // Only the running request reached the pin pad.
    EXPECT_TRUE(sim->waitScriptDone(30000));
    EXPECT_EQ(sim->connections(), 1);
    EXPECT_TRUE(sim->failures().empty()) << sim->failures().front();
}

TEST_F(DlopenMt, AsynchronousRequestPolledOnOneThreadAndReadOnAnother) {
    const int32_t session = start(heldPurchase(300));
    ASSERT_GT(session, 1);
    ASSERT_EQ(text(lib.authAsync(session, 1, "1 10000 7")), "530 START");
    std::atomic<bool> answered{false};
    std::string first, final;
    std::thread poller([&] {
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < end) {
            const std::string st = text(lib.opStatus(session, false));
            if (first.empty())
                first = st;
            if (!st.empty() && st[0] == '&') {
                final = st;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        answered.store(true);
    });
    std::string receipt, result;
    std::thread reader([&] {
        // Read while the request runs, and once more after its answer.
        while (!answered.load()) {
            receipt = text(lib.receipt(session));
            result = text(lib.result(session));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        receipt = text(lib.receipt(session));
        result = text(lib.result(session));
    });
    poller.join();
    reader.join();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0], '#') << first;
    EXPECT_EQ(final, std::string("&") + kApproved);
    EXPECT_NE(receipt.find("SLIP-1"), std::string::npos) << receipt;
    EXPECT_NE(result.find("000000000007"), std::string::npos) << result;
    EXPECT_NE(result.find("10000"), std::string::npos) << result;
}

TEST_F(DlopenMt, ReleaseAndUnloadWhileARequestRuns) {
    const int32_t session = start(heldPurchase(600));
    ASSERT_GT(session, 1);
    ASSERT_EQ(text(lib.authAsync(session, 1, "1 10000 7")), "530 START");
    ASSERT_TRUE(purchaseBegun());
    // The release comes from another thread than the start.
    std::atomic<bool> released{false};
    const auto t0 = Clock::now();
    std::thread([&] { released.store(lib.release(session)); }).join();
    EXPECT_TRUE(released.load());
    id = 0;
    EXPECT_LT(msSince(t0), 3000);
    EXPECT_EQ(lib.unload(), 0);
    EXPECT_TRUE(waitUnloaded());
}

TEST_F(DlopenMt, UnloadWhileAnAsynchronousRequestRuns) {
    const int32_t session = start(heldPurchase(600));
    ASSERT_GT(session, 1);
    ASSERT_EQ(text(lib.authAsync(session, 1, "1 10000 7")), "530 START");
    ASSERT_TRUE(purchaseBegun());
    // The unload itself ends the request thread first.
    const auto t0 = Clock::now();
    id = 0;
    EXPECT_EQ(lib.unload(), 0);
    EXPECT_TRUE(waitUnloaded());
    EXPECT_LT(msSince(t0), 3000);
    EXPECT_NE(pvtest::getFile(work.at("payvantor.log")).find("@@@@:termAuthThread"), std::string::npos);
}

// The exit of a process that has unloaded the library runs nothing of it.
TEST_F(DlopenMt, ProcessThatUnloadedTheLibraryEndsCleanly) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const int32_t session = start(heldPurchase(300));
            if (session <= 1 || text(lib.authAsync(session, 1, "1 10000 7")) != "530 START" || !purchaseBegun())
                std::_Exit(3);
            id = 0;
            if (lib.unload() != 0 || !waitUnloaded())
                std::_Exit(4);
            sim->stop();
            // The fixture does not end in this process: its directory goes here.
            std::error_code ec;
            std::filesystem::remove_all(work.path, ec);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace
