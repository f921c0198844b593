// The start, stop, version, error, settings and receipt-number exports,
// called in process (the export objects are linked into the test).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "framework/base/GObjManager.h"
#include "framework/config/AProperties.h"
#include "payvantor/include/payvantor.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"
#include "testing/support/PropertiesKept.h"
#include "testing/support/TempFiles.h"
#include "vantor_instance_release.h"

namespace {

class Exports : public ::testing::Test {
protected:
    void SetUp() override {
        log = pvtest::captureDefaultLogger();
        std::filesystem::create_directories(home.at("res"));
        std::filesystem::create_directories(work.at("db"));
        setenv("VESPRAHOME", home.path.c_str(), 1);
        cwd = std::make_unique<pvtest::CwdGuard>(work.path);
        // A runtime another test left behind (with its result code) goes
        // first: each test starts as a fresh process.
        dropRuntime();
    }
    // The main session closes and the runtime leaves the registry; the
    // properties the start loaded go: the next test starts as a fresh process.
    void TearDown() override { dropRuntime(); }
    static void dropRuntime() {
        basalt::base::GObjManager* registry = basalt::base::GObjManager::getInstance();
        if (basalt::base::GBaseObj* rt = registry->getObject(vantor::impl::emv::app::VantorRtInstEmv::CLASS_NAME)) {
            authtest::releaseMainSession();
            registry->removeObject(rt);
        }
    }
    void writeCfg(const std::string& extra = std::string()) {
        pvtest::putFile(home.at("res/payvantor.cfg"),
                        "vantor.pinpad.type=unipos\r\n"
                        "vantor.pinpad.read.rt1=7\r\n"
                        "vantor.pinpad.read.rt2=8\r\n"
                        "prot.db.dsn=" + work.at("db/") + "\r\n" + extra);
    }
    static std::string prop(const char* key) {
        return basalt::utils::prop::getGlobalProperties()->getProperty(key);
    }

    pvtest::PropertiesKept props;
    pvtest::TempDir home{"pv_exp_home"};
    pvtest::TempDir work{"pv_exp_work"};
    std::unique_ptr<pvtest::CwdGuard> cwd;
    basalt::base::GRefPtr<pvtest::CaptureLogger> log;
};

TEST_F(Exports, StartFromTheHomeConfigurationAndStop) {
    EXPECT_EQ(vaGetLastError(0), 0);  // before any start
    writeCfg();
    const int32_t id = vaInitInstance(nullptr);
    EXPECT_GT(id, 1);
    EXPECT_EQ(vaGetLastError(0), 950);
    EXPECT_EQ(prop("vantor.pinpad.read.rt1"), "2");
    EXPECT_EQ(prop("vantor.pinpad.read.rt2"), "1");
    EXPECT_EQ(prop("vantor.cfg.file"), "payvantor.cfg");
    EXPECT_EQ(prop("basalt.app.version"), "payvantor ver.4.8.2.7d vc8,stdcall,ssl+,rel,m0,x32,");
    EXPECT_EQ(prop("ssl.index1").size(), 38u);
    EXPECT_STREQ(vaGetErrorDescription(999001), "unipos");
    // A second start loads the file again and answers 1; the markers are set again.
    EXPECT_EQ(vaInitInstance(""), 1);
    EXPECT_EQ(prop("ssl.index2").size(), 38u);
    EXPECT_EQ(prop("vantor.pinpad.read.rt1"), "2");
    EXPECT_FALSE(vaReleaseInstance(0));
    EXPECT_FALSE(vaReleaseInstance(id + 1));
    EXPECT_TRUE(vaReleaseInstance(id));
    // After the release a start opens a new main session.
    const int32_t id2 = vaInitInstance(nullptr);
    EXPECT_GT(id2, id);
    EXPECT_TRUE(vaReleaseInstance(id2));
}

TEST_F(Exports, NoConfigurationAnswersZeroAnd956) {
    EXPECT_EQ(vaInitInstance(nullptr), 0);
    EXPECT_EQ(vaGetLastError(0), 956);
    EXPECT_STREQ(vaGetErrorDescription(956), "ОШИБКА КОНФ.");
    EXPECT_EQ(vaInitInstance(work.at("missing.cfg").c_str()), 0);
    EXPECT_EQ(vaGetLastError(0), 956);
    // A given path is used as it is and not stored.
    writeCfg();
    pvtest::putFile(work.at("other.cfg"), "vantor.pinpad.type=ipp320\r\n");
    EXPECT_GT(vaInitInstance(work.at("other.cfg").c_str()), 1);
    EXPECT_EQ(prop("vantor.cfg.file"), "");
    EXPECT_STREQ(vaGetErrorDescription(999001), "ipp320");
}

TEST_F(Exports, VersionsErrorsAndQueries) {
    EXPECT_EQ(vaGetVersion(), 4080207);
    EXPECT_STREQ(vaGetVersionDescription(), "payvantor ver.4.8.2.7d vc8,stdcall,ssl+,rel,m0,x32,");
    EXPECT_STREQ(vaGetErrorDescription(998), "ТЕРМ.НЕТ В СИСТЕМЕ");
    EXPECT_STREQ(vaGetErrorDescription(7777), "DESCR.NOT AVAILABLE!");
    EXPECT_STREQ(vaGetErrorDescription(999001), "");  // no type configured
    EXPECT_TRUE(vaIsCodeSucessfull(959));
    EXPECT_FALSE(vaIsCodeSucessfull(950));
    EXPECT_EQ(vaTest(5), 5);
    EXPECT_EQ(vaTest(-3), -3);
    EXPECT_EQ(vaMfAuthenticate(1, 2, 3), 7);
    char buf[40] = {'z'};
    EXPECT_EQ(vaMfRead(0, 0, buf, 40), 17);  // no request thread
    EXPECT_EQ(buf[0], 'z');
    EXPECT_EQ(vaMfWrite(1, 2, 3, 4), 17);
    EXPECT_EQ(vaMfEndTr(), 17);
    // A long pin-pad type is cut to 255 characters.
    writeCfg("vantor.pinpad.tid.0=20450001\r\n");
    const int32_t id = vaInitInstance(nullptr);
    ASSERT_GT(id, 1);
    EXPECT_FALSE(vaIsTestSpace(id));
    EXPECT_FALSE(vaIsAuthorizationSupport(0));
    EXPECT_STREQ(vaGetPropValue(id, "ignored"), "100000000999,#20450001,4000,");
    basalt::utils::prop::getGlobalProperties()->setProperty("vantor.pinpad.type", std::string(300, 't'));
    EXPECT_EQ(std::strlen(vaGetErrorDescription(999001)), 255u);
    EXPECT_EQ(vaTest(1), 0);  // the main session is open: the round's release is refused
    EXPECT_TRUE(vaReleaseInstance(id));
}

TEST_F(Exports, TestRoundStartsAndReleases) {
    writeCfg();
    EXPECT_EQ(vaTest(1), 1);
}

TEST_F(Exports, UpdateSetsOnlyWholePairs) {
    writeCfg();
    ASSERT_GT(vaInitInstance(nullptr), 1);
    EXPECT_TRUE(vaUpdateInstance(0, "a=1; b = 2 ;=3;c;d="));
    EXPECT_EQ(prop("a"), "1");
    EXPECT_EQ(prop("b"), "2");
    EXPECT_EQ(prop("c"), "");
    EXPECT_EQ(prop("d"), "");
    EXPECT_EQ(prop(""), "");
    // The part after a second "=" is not taken.
    EXPECT_TRUE(vaUpdateInstance(0, "e=5=6"));
    EXPECT_EQ(prop("e"), "5");
    EXPECT_TRUE(vaUpdateInstance(0, ""));
    EXPECT_TRUE(vaUpdateInstance(0, nullptr));
    // Secret values and card numbers stay out of the library's log (the file
    // that the configuration opened).
    EXPECT_TRUE(vaUpdateInstance(0, "host.ssl.pwd=Sekret77;x.pan=4000001234567899"));
    EXPECT_EQ(prop("host.ssl.pwd"), "Sekret77");
    const std::string logFile = prop("log.file.name");
    ASSERT_FALSE(logFile.empty());
    const std::string text = pvtest::getFile(logFile);
    EXPECT_NE(text.find("!!! UPDATE host.ssl.pwd !!! from *** to ***"), std::string::npos) << text;
    EXPECT_NE(text.find("!!! UPDATE x.pan !!! from  to 400000******7899"), std::string::npos) << text;
    EXPECT_EQ(text.find("Sekret77"), std::string::npos);
    EXPECT_EQ(text.find("4000001234567899"), std::string::npos);
}

TEST_F(Exports, ReceiptNumberFromTheDialogLibrary) {
    writeCfg();
    ASSERT_GT(vaInitInstance(nullptr), 1);
    const std::string lib = std::string(PV_TEST_LIB_DIR) + "/";
    auto ask = [&](const std::string& path) {
        basalt::utils::prop::getGlobalProperties()->setProperty("ui.dll.dlg.recid", path);
        return std::string(vaDlgGetRecNumber());
    };
    setenv("PV_TALLYASK_TEXT", "000123", 1);
    EXPECT_EQ(ask(lib + "tallyask_stub.so"), "000123");
    setenv("PV_TALLYASK_TEXT", "123456789012345", 1);  // 15 characters
    EXPECT_EQ(ask(lib + "tallyask_stub.so"), "123456789012345");
    setenv("PV_TALLYASK_TEXT", "1234567890123456", 1);  // 16 characters
    EXPECT_EQ(ask(lib + "tallyask_stub.so"), "999");
    EXPECT_EQ(ask(lib + "tallyask_stub_null.so"), "999");
    EXPECT_EQ(ask(lib + "tallyask_stub_noexport.so"), "999");
    EXPECT_EQ(ask(lib + "no_such_library.so"), "999");
    // Never from a relative path, even when the file is there.
    std::filesystem::copy_file(lib + "tallyask_stub.so", work.at("tallyask_stub.so"));
    setenv("PV_TALLYASK_TEXT", "42", 1);
    EXPECT_EQ(ask("tallyask_stub.so"), "999");
    EXPECT_EQ(ask(work.at("tallyask_stub.so")), "42");
    // The default names a Windows path: not absolute here.
    basalt::utils::prop::getGlobalProperties()->clear();
    EXPECT_STREQ(vaDlgGetRecNumber(), "999");
}

}  // namespace
