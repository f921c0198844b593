// The shared library as a cash-register program meets it: its export table,
// a load, start, stop and unload that leaves nothing behind (the test build
// checks leaks when the process ends), and an unload while a request runs.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "payvantor/exports/tests/vantor_dlopen.h"
#include "payvantor/include/payvantor.h"
#include "platform/pv_named_mutex.h"
#include "testing/ingenico_sim/IngLibraryConfig.h"
#include "testing/ingenico_sim/IngenicoSim.h"
#include "testing/support/TempFiles.h"

#if defined(__SANITIZE_ADDRESS__)
// The library's thread-local data goes with its unload. The leak check at a
// process's end reads the dynamic thread-local blocks it saw handed out, an
// unloaded module's too, and this compiler's runtime then reads a stale
// entry and fails the process (after a fork and an unload it always did):
// the check does not follow __tls_get_addr in this program.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
#endif

namespace {

const std::string& kLib = pvtest::kVantorLib;

// The named locks this process has open: their lock files.
std::set<std::string> mappedLockNames() {
    const std::string prefix = pv::namedMutexPath("");
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(e.path(), linkError).string();
        if (!linkError && target.rfind(prefix, 0) == 0)
            names.insert(target);
    }
    return names;
}

// The library's home for a test that needs no peer: a configuration with
// only the pin-pad type and the data directory, made the library's home and
// the working directory while the test runs.
struct PlainHome {
    explicit PlainHome(const std::string& prefix) : dir(prefix), cwd(configured(dir)) {}
    static const std::string& configured(const pvtest::TempDir& dir) {
        std::filesystem::create_directories(dir.at("res"));
        pvtest::putFile(dir.at("res/payvantor.cfg"), "vantor.pinpad.type=ipp320\r\nprot.db.dsn=" + dir.path + "/\r\n");
        setenv("VESPRAHOME", dir.path.c_str(), 1);
        return dir.path;
    }
    pvtest::TempDir dir;
    pvtest::CwdGuard cwd;
};

TEST(VantorLibrary, ExportsExactlyTheTable) {
    void* h = dlopen(kLib.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    for (const char* name : VA_EXPORT_NAMES)
        EXPECT_NE(dlsym(h, name), nullptr) << name;
    // C++ linkage only for vaGetPropValue; nothing else of the library shows.
    EXPECT_EQ(dlsym(h, "vaGetPropValue"), nullptr);
    EXPECT_EQ(dlsym(h, "_ZN6vantor4impl15VantorRtFactory8getRtEmvEv"), nullptr);
    EXPECT_EQ(dlsym(h, "_ZN6basalt4base11GObjManager11getInstanceEv"), nullptr);
    EXPECT_EQ(dlclose(h), 0);
}

TEST(VantorLibrary, LoadStartStopUnload) {
    PlainHome home("pv_dl_home");
    for (int round = 0; round < 2; ++round) {
        void* h = dlopen(kLib.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << dlerror();
        auto init = reinterpret_cast<PFN_vaInitInstance>(dlsym(h, "vaInitInstance"));
        auto last = reinterpret_cast<PFN_vaGetLastError>(dlsym(h, "vaGetLastError"));
        auto release = reinterpret_cast<PFN_vaReleaseInstance>(dlsym(h, "vaReleaseInstance"));
        auto version = reinterpret_cast<PFN_vaGetVersion>(dlsym(h, "vaGetVersion"));
        ASSERT_TRUE(init && last && release && version);
        EXPECT_EQ(version(), 4080207);
        EXPECT_EQ(last(0), 0);
        const int32_t id = init(nullptr);
        EXPECT_GT(id, 1);
        EXPECT_EQ(last(0), 950);
        EXPECT_TRUE(release(id));
        EXPECT_EQ(dlclose(h), 0) << round;
    }
    // A library unloaded with its main session still open.
    void* h = dlopen(kLib.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto init = reinterpret_cast<PFN_vaInitInstance>(dlsym(h, "vaInitInstance"));
    EXPECT_GT(init(nullptr), 1);
    EXPECT_EQ(dlclose(h), 0);
}


// A forked child that unloads the library and exits leaves every lock name
// of its parent in place.
TEST(VantorLibrary, ForkedChildsUnloadLeavesTheParentsLocks) {
    PlainHome home("pv_dl_fork_home");
    void* h = dlopen(kLib.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto init = reinterpret_cast<PFN_vaInitInstance>(dlsym(h, "vaInitInstance"));
    auto release = reinterpret_cast<PFN_vaReleaseInstance>(dlsym(h, "vaReleaseInstance"));
    ASSERT_TRUE(init && release);
    const int32_t id = init(nullptr);
    ASSERT_GT(id, 1);
    const std::set<std::string> names = mappedLockNames();
    EXPECT_FALSE(names.empty());
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dlclose(h);
        exit(0);
    }
    int status = -1;
    // A minute at most: an ASan child's exit on a loaded machine takes long.
    const auto childEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &status, WNOHANG) != pid && std::chrono::steady_clock::now() < childEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        ADD_FAILURE() << "the child did not end";
    }
    for (const std::string& name : names) {
        struct stat st;
        EXPECT_EQ(stat(name.c_str(), &st), 0) << name;
    }
    EXPECT_TRUE(release(id));
    EXPECT_EQ(dlclose(h), 0);
}

TEST(VantorLibrary, UnloadWhileARequestRunsLetsTheRequestEndFirst) {
    pvtest::TempDir home("pv_dl_busy_home");
    std::filesystem::create_directories(home.at("res"));
    // The pin pad stays silent for a while inside the purchase, then approves.
    pvtest::IngScript script;
    script.expect("1\x1b" "1\x1b" "643\x1b" "100.00\x1b\x1b")
        .exchange("BEGINTR:", "OK")
        .silent(700)
        .exchange("STORERC:00", "OK")
        .exchange("ENDTR", "OK");
    pvtest::IngenicoSim sim(pvtest::IngenicoSim::Line::Tcp, std::move(script));
    ASSERT_TRUE(sim.ok());
    pvtest::putFile(home.at("res/payvantor.cfg"), pvtest::ingLibraryConfig(sim, home.path));
    setenv("VESPRAHOME", home.path.c_str(), 1);
    pvtest::CwdGuard cwd(home.path);

    void* h = dlopen(kLib.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto init = reinterpret_cast<PFN_vaInitInstance>(dlsym(h, "vaInitInstance"));
    auto request = reinterpret_cast<PFN_vaAuthRequestFl>(dlsym(h, "vaAuthRequestFl"));
    ASSERT_TRUE(init && request);
    ASSERT_GT(init(nullptr), 1);
    std::atomic<int32_t> code{-1};
    std::thread caller([&] { code.store(request(0, 1, "1 10000 7")); });
    // The purchase has begun: the program unloads the library.
    const bool begun = sim.waitFrames(2, 5000);
    EXPECT_EQ(dlclose(h), 0);
    caller.join();
    ASSERT_TRUE(begun);
    EXPECT_EQ(code.load(), 0);
    EXPECT_TRUE(sim.waitScriptDone(30000));
    // The library goes once the request has given back its hold.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pvtest::vantorLibLoaded() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(pvtest::vantorLibLoaded());
}

}  // namespace
