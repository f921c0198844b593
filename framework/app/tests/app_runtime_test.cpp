/*
 * Checks a runtime from its first logger to its fixed answers: the result text and the code read
 * from it, the start-up that loads a configuration and opens a log, and the registered instance.
 * The fixture gives each of its tests a temporary directory and a new unregistered runtime whose
 * first logger writes to default.log there. Tests steer the runtime through the process-wide
 * properties, then compare the stored log.file.name and the files on disk. Properties and
 * environment outlive a test, so SetUp resets the log keys first, and a test that changes the
 * working directory holds a CwdGuard.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/app/ARtInst.h"
#include "framework/app/GRuntimeInstanceSimple.h"
#include "framework/base/GObjManager.h"
#include "framework/config/AProperties.h"
#include "framework/logger/LogManager.h"
#include "framework/logger/tests/logger_file_test_util.h"

using basalt::app::ARtInst;
using basalt::base::GRefPtr;
using basalt::impl::simple::app::GRuntimeInstanceSimple;
using logtest::crlfLines;
using logtest::getFile;
using logtest::putFile;

namespace {

using Lines = std::vector<std::string>;

basalt::utils::prop::AProperties* global() {
    return basalt::utils::prop::getGlobalProperties();
}

std::string prop(const char* key) {
    return global()->getProperty(key);
}

// Moves the whole process to another working directory and back at the end of the scope, also when
// a failed ASSERT leaves the test early. As a local of the test body it ends before the fixture's
// dir member does.
class CwdGuard {
public:
    explicit CwdGuard(const std::string& to) : m_old(std::filesystem::current_path()) {
        std::filesystem::current_path(to);
    }
    ~CwdGuard() {
        // The error_code overload reports a failure without throwing, which a destructor must not
        // do.
        std::error_code ec;
        std::filesystem::current_path(m_old, ec);
    }

private:
    std::filesystem::path m_old;
};

// Month and day, as two digits each, of the current local date.
std::string mmdd(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[8];
    // strftime returns the characters written without the terminator, so 4 means success: 7 March
    // gives "0307". Anything else becomes an empty text.
    return std::strftime(text, sizeof text, "%m%d", &tm) == 4 ? text : "";
}

// Member order matters: defaultLog is built from dir, so dir comes first, and rt comes last so
// that its reference is dropped before the directory object ends.
class Runtime : public ::testing::Test {
protected:
    logtest::TempDir dir;
    std::string defaultLog = dir.at("default.log");
    GRefPtr<ARtInst> rt;

    void SetUp() override {
        // The runtime's first logger is the default one: keep it in the test's
        // directory, then let the configuration name the log.
        global()->setProperty("log.type", "simple");
        // The configuration is loaded into the global properties, so a mode such as mmdd from an
        // earlier test would otherwise still be set here.
        global()->setProperty("log.name.mode", "");
        global()->setProperty("log.file.name", defaultLog);
        rt = basalt::impl::simple::app::createRuntimeInstance();
        // Cleared only after the runtime exists. Left in place, this name would count as a
        // configured one and initInstance would not derive the log name from the configuration
        // file.
        global()->setProperty("log.file.name", "");
    }

    // Returns the full path of the written file. For a name such as res/Payvantor.cfg the test
    // makes the directory beforehand.
    std::string config(const std::string& name, const std::string& text) {
        const std::string path = dir.at(name);
        putFile(path, text);
        return path;
    }
};

TEST_F(Runtime, ResultTextStartsWithoutErrors) {
    const char* text = rt->getRtResultStr(false);
    // The escaped bytes are the Windows-1251 form of the text in the next check, so both can hold
    // only when the compiler stores that literal in the same encoding.
    EXPECT_EQ(std::string(text), "0 \"\xC1\xE5\xE7 \xEE\xF8\xE8\xE1\xEE\xEA!\"");
    EXPECT_STREQ(text, "0 \"Без ошибок!\"");
    EXPECT_EQ(rt->getRtResultCode(), 0);
}

// The blank is required: "956" and the empty text have none and give -9999. " 5" has one, but
// nothing stands before it, so the code is 0, as for the non-numeric "abc".
TEST_F(Runtime, ResultCodeIsTheNumberBeforeTheFirstBlank) {
    const struct {
        const char* text;
        int code;
    } cases[] = {
        {"956 \"Error load cfg!\"", 956}, {"-3 x y", -3}, {"abc def", 0}, {" 5", 0},
        {"956", -9999},                   {"", -9999},
    };
    for (const auto& c : cases) {
        rt->setRtResultStr(c.text);
        EXPECT_EQ(rt->getRtResultCode(), c.code) << c.text;
        EXPECT_STREQ(rt->getRtResultStr(false), c.text);
    }
    // A null text must give the same code as an empty one.
    rt->setRtResultStr(nullptr);
    EXPECT_EQ(rt->getRtResultCode(), -9999);
}

TEST_F(Runtime, ResultTextIsCutToTheBufferAndLogged) {
    // 304 characters in all. The kept 264 are "957 " and 260 of the z, so the code in front
    // survives the cut.
    const std::string text = "957 " + std::string(300, 'z');
    rt->setRtResultStr(text.c_str());
    const char* shown = rt->getRtResultStr(true);
    EXPECT_EQ(std::string(shown), text.substr(0, 264));
    EXPECT_EQ(rt->getRtResultCode(), 957);
    const Lines lines = crlfLines(getFile(defaultLog));
    // Three banner lines from opening the log, then the one line that getRtResultStr(true) writes.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(logtest::labelOf(lines[3]), "debug");
    EXPECT_EQ(logtest::textOf(lines[3]), "AGRt::getRtResultStr(),error=" + text.substr(0, 264));
}

TEST_F(Runtime, InitInstanceOpensTheLogNamedAfterTheConfiguration) {
    const std::string cfg = config("Payvantor.cfg", "vantor.pinpad.type = ipp320\r\n");
    ASSERT_TRUE(rt->initInstance("VESPRAHOME", cfg.c_str()));
    // The log stands beside the configuration file and has the same name, with .cfg replaced by
    // .log.
    const std::string log = dir.at("Payvantor.log");
    EXPECT_EQ(prop("log.file.name"), log);
    EXPECT_EQ(prop("vantor.pinpad.type"), "ipp320");
    ASSERT_NE(rt->getRtLogger(), nullptr);
    EXPECT_EQ(rt->getRtLogger()->getName(), log);

    const Lines lines = crlfLines(getFile(log));
    ASSERT_EQ(lines.size(), 3u);  // one start banner, although initialised twice
    EXPECT_EQ(lines[0], std::string(72, '='));
    EXPECT_EQ(logtest::textOf(lines[1]).rfind("=Start:/", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], std::string(72, '-'));
    // Nothing of the search went to the default log either.
    EXPECT_EQ(crlfLines(getFile(defaultLog)).size(), 3u);
}

TEST_F(Runtime, DayModeAddsMonthAndDayToTheLogName) {
    const std::string cfg = config("Payvantor.cfg", "log.name.mode = mmdd\r\n");
    // The date is taken on both sides of the call, so a run across midnight still matches one of
    // the two names.
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(rt->initInstance("VESPRAHOME", cfg.c_str()));
    const std::time_t after = std::time(nullptr);
    const std::string name = prop("log.file.name");
    EXPECT_TRUE(name == dir.at("Payvantor" + mmdd(before) + ".log") || name == dir.at("Payvantor" + mmdd(after) + ".log"))
        << name;
    EXPECT_TRUE(logtest::exists(name));

    // A second start begins from the stored name: a second date is appended.
    ASSERT_TRUE(rt->initInstance("VESPRAHOME", cfg.c_str()));
    const std::string second = prop("log.file.name");
    // Dropping the four characters of ".log" leaves the stem, which must be unchanged.
    // Payvantor0307.log becomes Payvantor03070307.log, four characters longer.
    EXPECT_EQ(second.substr(0, name.size() - 4), name.substr(0, name.size() - 4));
    EXPECT_EQ(second.size(), name.size() + 4) << second;
}

TEST_F(Runtime, ConfiguredLogFileNameKeepsItsDirectoryAndGetsTheLogExtension) {
    ASSERT_EQ(::mkdir(dir.at("logs").c_str(), 0700), 0);
    const std::string cfg = config("Payvantor.cfg", "log.file.name = " + dir.at("logs/Pay.txt") + "\r\n");
    ASSERT_TRUE(rt->initInstance("VESPRAHOME", cfg.c_str()));
    EXPECT_EQ(prop("log.file.name"), dir.at("logs/Pay.log"));
    EXPECT_TRUE(logtest::exists(dir.at("logs/Pay.log")));
}

TEST_F(Runtime, MissingConfigurationAnswersFalseAndLogsNothing) {
    EXPECT_FALSE(rt->initInstance("VESPRAHOME", dir.at("missing.cfg").c_str()));
    ::setenv("PV_F07_NO_HOME", dir.path.c_str(), 1);
    EXPECT_FALSE(rt->initInstance("PV_F07_NO_HOME", "absent.cfg"));
    // The default log holds its banner alone; no other file appeared.
    EXPECT_EQ(crlfLines(getFile(defaultLog)).size(), 3u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        names.push_back(entry.path().filename().string());
    // The exact listing proves that a failed start leaves no log file behind, and the next check
    // that it stores no name.
    EXPECT_EQ(names, std::vector<std::string>{"default.log"});
    EXPECT_EQ(prop("log.file.name"), "");
}

TEST_F(Runtime, BareNameIsFoundBelowTheHomeDirectory) {
    ASSERT_EQ(::mkdir(dir.at("res").c_str(), 0700), 0);
    config("res/Payvantor.cfg", "found.below = home\r\n");
    ASSERT_EQ(::mkdir(dir.at("work").c_str(), 0700), 0);
    ::setenv("PV_F07_HOME", dir.path.c_str(), 1);
    // The directory work holds no Payvantor.cfg, so the file can only be reached through the home
    // variable, in its res subdirectory.
    CwdGuard cwd(dir.at("work"));
    ASSERT_TRUE(rt->initInstance("PV_F07_HOME", "Payvantor.cfg"));
    EXPECT_EQ(prop("found.below"), "home");
    // The log is named after the configuration name as given.
    EXPECT_EQ(prop("log.file.name"), dir.at("work/Payvantor.log"));
}

TEST_F(Runtime, EmptyPathLooksForTheDotCfgOfTheWorkingDirectory) {
    config(".cfg", "from.dot.cfg = 1\r\n");
    CwdGuard cwd(dir.path);
    // With neither home nor path given, the name is just the extension, and the log name likewise
    // becomes ".log".
    ASSERT_TRUE(rt->initInstance(nullptr, nullptr));
    EXPECT_EQ(prop("from.dot.cfg"), "1");
    EXPECT_EQ(prop("log.file.name"), dir.at(".log"));
}

// An .exe ending in either case is replaced by .log, another ending is kept and extended, and a
// dot in a directory name does not count as an ending. For a bare "tool" the property stays
// without extension, while the logger's name is the full path with .log. Only names are compared;
// the test does not create Apps or my.app.
TEST_F(Runtime, InitLoggerNamesTheLogAfterTheProgram) {
    CwdGuard cwd(dir.path);
    const struct {
        std::string argv0;
        std::string stored;
        std::string file;
    } cases[] = {
        {dir.at("Apps/SALES.EXE"), dir.at("Apps/SALES.log"), dir.at("Apps/SALES.log")},
        {dir.at("till.exe"), dir.at("till.log"), dir.at("till.log")},
        {"tool", "tool", dir.at("tool.log")},
        {"prog.bin", "prog.bin.log", dir.at("prog.bin.log")},
        {dir.at("my.app/tool"), dir.at("my.app/tool.log"), dir.at("my.app/tool.log")},
    };
    for (const auto& c : cases) {
        // Shaped like the argv of main, with a closing null. The strings belong to the case table,
        // which outlives the call.
        std::vector<char*> argv{const_cast<char*>(c.argv0.c_str()), nullptr};
        ASSERT_TRUE(rt->initLogger(1, argv.data(), nullptr, nullptr)) << c.argv0;
        EXPECT_EQ(prop("log.file.name"), c.stored) << c.argv0;
        EXPECT_EQ(rt->getRtLogger()->getName(), c.file) << c.argv0;
    }
    EXPECT_FALSE(rt->initLogger(0, nullptr, nullptr, nullptr));
}

// The smallest concrete runtime: it leaves getClassName alone, so the test below can see the
// inherited answer.
class PlainRt : public basalt::app::GRtInst {
public:
    PlainRt() : GRtInst(7) {}
    int runtimeErrorHandler(int, const char*, bool) override { return 0; }
    int executeApp() override { return 0; }
    uint32_t getVersion() override { return 1; }
    const char* getVersionDescription() override { return "plain"; }
    void update(basalt::signals::IGSubject*) override {}
};

TEST_F(Runtime, PlainRuntimeGivesFixedAnswers) {
    EXPECT_EQ(rt->runtimeErrorHandler(5, "x", true), -1);
    EXPECT_EQ(rt->executeApp(), -1);
    EXPECT_EQ(rt->getVersion(), 0xFFFFFFFFu);
    EXPECT_EQ(rt->getVersionDescription(), nullptr);
    EXPECT_EQ(rt->reservedOp(3), 0);
    rt->update(nullptr);
    EXPECT_STREQ(rt->getClassName(), "GRuntimeInstanceSimple");
    EXPECT_NE(rt->getInterface("GRuntimeInstanceSimple"), nullptr);
    EXPECT_NE(rt->getInterface("AGSubjObs"), nullptr);
    EXPECT_EQ(rt->getInterface("Other"), nullptr);
    EXPECT_EQ(rt->getSubjectTag(), 10001);
    EXPECT_EQ(rt->getProperties(), global());
    EXPECT_NE(rt->getSystem(), nullptr);

    // SetUp left this name empty. It is set again before another runtime is built, so that a
    // logger opened then stays in the test directory.
    global()->setProperty("log.file.name", defaultLog);
    GRefPtr<ARtInst> base(new PlainRt());
    EXPECT_STREQ(base->getClassName(), "AGSubjObs");
}

TEST_F(Runtime, RegisteredRuntimeIsCreatedOnce) {
    global()->setProperty("log.file.name", defaultLog);
    GRefPtr<ARtInst> a = GRuntimeInstanceSimple::getInstance();
    GRefPtr<ARtInst> b = GRuntimeInstanceSimple::getInstance();
    ASSERT_FALSE(a.isNull());
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(basalt::base::GObjManager::getInstance()->getObject("GRuntimeInstanceSimple"), a.get());
    // The fixture's runtime comes from createRuntimeInstance, which does not register it, so it
    // must be a different object.
    EXPECT_NE(rt.get(), a.get());
}

// Codes without a text of their own, here 4 and -1, share one fallback text.
TEST(RuntimeTables, LoggerResultTextsAndDefaultLogNames) {
    const struct {
        int code;
        const char* text;
    } texts[] = {{0, "Ok!"},
                 {1, "Logger:System error!"},
                 {2, "Logger:Config file not defined!"},
                 {3, "Logger:Config file not fined!"},
                 {4, "DESCRIPTION NOT AVAILABLE!"},
                 {-1, "DESCRIPTION NOT AVAILABLE!"}};
    for (const auto& t : texts)
        EXPECT_STREQ(basalt::app::getLoggerResultText(t.code), t.text) << t.code;
    // The index is the area number, 0 to 8. Numbers outside that range, on either side, give
    // "default".
    const char* names[] = {"Notdef",    "btglobal.log", "btbase.log", "btio.log",     "btconf.log",
                           "btsys.log", "btdb.log",     "btapp.log",  "btcustom.log"};
    for (int area = 0; area < 9; ++area)
        EXPECT_STREQ(basalt::app::getDefaultLogName(area), names[area]) << area;
    EXPECT_STREQ(basalt::app::getDefaultLogName(9), "default");
    EXPECT_STREQ(basalt::app::getDefaultLogName(-1), "default");
}

} // namespace
