// The shared library as a cash-register program meets it: its export table,
// and a load, start, stop and unload that leaves nothing behind (the test
// build checks leaks when the process ends).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "payvantor/include/payvantor.h"
#include "testing/support/TempFiles.h"

namespace {

const std::string kLib = std::string(PV_TEST_LIB_DIR) + "/payvantor_tls.so";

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
    pvtest::TempDir home("pv_dl_home");
    std::filesystem::create_directories(home.at("res"));
    pvtest::putFile(home.at("res/payvantor.cfg"), "vantor.pinpad.type=ipp320\r\nprot.db.dsn=" + home.path + "/\r\n");
    setenv("VESPRAHOME", home.path.c_str(), 1);
    pvtest::CwdGuard cwd(home.path);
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

}  // namespace
