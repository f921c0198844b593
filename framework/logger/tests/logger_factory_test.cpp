/*
 * Checks how the logger factory turns a name and the global properties into a logger: which file
 * name results, which class "log.type" selects, and when callers share one instance. The tests set
 * "log.type" and "log.file.name" first, then call the factory and compare pointers, names,
 * reference counts and the lines in the written file. The properties and the log manager are
 * shared by the whole process, so a test's settings outlive it unless they are set again.
 * Duplicate handling is tested on a separate manager, and the stop banner through a child process
 * whose file is read after it ends.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "framework/base/GObjManager.h"
#include "framework/config/AProperties.h"
#include "framework/logger/GLoggerNull.h"
#include "framework/logger/GLoggerSimple.h"
#include "framework/logger/LogManager.h"
#include "framework/logger/tests/logger_file_test_util.h"

extern char** environ;

using basalt::base::GRefPtr;
using basalt::logger::ALogger;
using basalt::logger::LogManager;
using basalt::utils::prop::AProperties;
using logtest::crlfLines;
using logtest::getFile;

namespace {

using Lines = std::vector<std::string>;

using logtest::kDashes;
using logtest::kEquals;

AProperties* global() {
    return basalt::utils::prop::getGlobalProperties();
}

// Sets both properties before each test, because tests here change them and the store is global.
// The default log file thus lies in the fixture's own directory, and tests that need another type
// or name override these values in their body.
class LoggerFactory : public ::testing::Test {
protected:
    logtest::TempDir dir;
    void SetUp() override {
        global()->setProperty("log.type", "simple");
        global()->setProperty("log.file.name", dir.at("Shared.log"));
    }
};

// Changes the working directory for a scope.
class CwdGuard {
public:
    // The old directory is saved in the initializer list, before the body changes it; if the
    // change throws, no guard exists and the destructor does not run.
    explicit CwdGuard(const std::string& to) : m_old(std::filesystem::current_path()) {
        std::filesystem::current_path(to);
    }
    // The error_code overload reports a failure without throwing, which would end the program if
    // it escaped a destructor.
    ~CwdGuard() {
        std::error_code ec;
        std::filesystem::current_path(m_old, ec);
    }

private:
    std::filesystem::path m_old;
};

TEST_F(LoggerFactory, EveryCallerSharesOneLoggerPerFile) {
    // A null name, an empty name and the full path of the configured file must all lead to the
    // same object.
    GRefPtr<ALogger> first = basalt::logger::getLogger(nullptr);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.get(), basalt::logger::getLogger(nullptr).get());
    EXPECT_EQ(first.get(), basalt::logger::getLogger("").get());
    EXPECT_EQ(first.get(), basalt::logger::getLogger(dir.at("Shared.log").c_str()).get());
    EXPECT_EQ(first->getName(), dir.at("Shared.log"));
    EXPECT_STREQ(first->getClassName(), "GLoggerSimple");
    EXPECT_EQ(first->getType(), 3);

    // A name without an extension gets ".log", so the logger is registered under "other.log" and
    // has to be looked up by that full name.
    GRefPtr<ALogger> other = basalt::logger::getLogger(dir.at("other").c_str());
    EXPECT_NE(other.get(), first.get());
    EXPECT_EQ(other->getName(), dir.at("other.log"));
    EXPECT_EQ(basalt::logger::getLogManager()->find(dir.at("other.log").c_str()), other.get());

    // One file, one start banner.
    first->trace(3, "shared");
    // Four lines are three of start banner (equals row, start line, dashes row) and the traced
    // text at index 3. A second logger on the file would add a banner of its own.
    const Lines lines = crlfLines(getFile(dir.at("Shared.log")));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], kEquals);
    EXPECT_EQ(logtest::textOf(lines[3]), "shared");
}

TEST_F(LoggerFactory, FileNamesForNames) {
    // Relative names are resolved against the working directory, so it must be the test's
    // directory for the expected paths to match.
    CwdGuard cwd(dir.path);
    const struct {
        const char* name;
        std::string expected;
    } cases[] = {
        {"trace", dir.at("trace.log")},
        {"Trace", dir.at("Trace.log")},
        {"app.txt", dir.at("app.log")},
        {"APP.LOG", dir.at("APP.LOG")},
        {"sub/a.Log", dir.at("sub/a.Log")},
        {"/logs/My.txt", "/logs/My.log"},
        {"/logs/pay", "/logs/pay.log"},
        {"/logs/x/../pay.log", "/logs/pay.log"},
        {"C:\\Logs\\My.txt", dir.at("C:/Logs/My.log")},
    };
    // An extension equal to ".log" in any case is kept, another one is replaced, and a missing one
    // is added. Thus "sub/a.Log" stays, "app.txt" becomes "app.log", and "/logs/x/../pay.log"
    // folds to "/logs/pay.log". Backslashes become slashes, and a drive prefix still counts as
    // relative here.
    for (const auto& c : cases)
        EXPECT_EQ(basalt::logger::buildLogFileName(c.name), c.expected) << c.name;

    global()->setProperty("log.file.name", "/var/log/pay.txt");
    // The configured name comes back unchanged; only buildLogFileName replaces its extension, so
    // ".txt" turns into ".log" in the next check.
    EXPECT_EQ(basalt::logger::getLogFileName(), "/var/log/pay.txt");
    EXPECT_EQ(basalt::logger::buildLogFileName(nullptr), "/var/log/pay.log");
}

TEST_F(LoggerFactory, DefaultFileIsNamedAfterTheProgram) {
    global()->setProperty("log.file.name", "");
    char exe[PATH_MAX] = {};
    // readlink adds no terminating zero. The zeroed array and the size reduced by one guarantee
    // that one remains.
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    // The test program has no extension: ".log" is added.
    EXPECT_EQ(basalt::logger::getLogFileName(), std::string(exe) + ".log");
    EXPECT_EQ(basalt::logger::buildLogFileName(nullptr), std::string(exe) + ".log");
}

// The default logger, once found, is answered again only while the store is
// unchanged: a name configured later takes over at once, and clearing it
// brings the module's logger back.
TEST_F(LoggerFactory, DefaultLoggerFollowsTheConfiguredName) {
    // This type writes no file, so the logger named after the program leaves none beside the test
    // binary.
    global()->setProperty("log.type", "cons");
    global()->setProperty("log.file.name", "");
    // Holding this reference keeps the object alive to the end of the test, so the pointer
    // comparisons cannot match a new logger placed at a freed address.
    GRefPtr<ALogger> module = basalt::logger::getLogger(nullptr);
    ASSERT_FALSE(module.isNull());
    EXPECT_EQ(basalt::logger::getLogger(nullptr).get(), module.get());

    global()->setProperty("log.file.name", dir.at("Configured.log"));
    GRefPtr<ALogger> configured = basalt::logger::getLogger(nullptr);
    ASSERT_FALSE(configured.isNull());
    EXPECT_NE(configured.get(), module.get());
    EXPECT_EQ(configured->getName(), dir.at("Configured.log"));
    EXPECT_EQ(basalt::logger::getLogger("").get(), configured.get());

    global()->setProperty("log.file.name", "");
    EXPECT_EQ(basalt::logger::getLogger(nullptr).get(), module.get());
    global()->setProperty("log.file.name", dir.at("Shared.log"));
    global()->setProperty("log.type", "simple");
}

TEST_F(LoggerFactory, LogTypeSelectsTheLogger) {
    const struct {
        const char* type;
        const char* className;
        int loggerType;
        bool fileWritten;
    } cases[] = {
        {"simple", "GLoggerSimple", 3, true},
        {"mmdd", "GLoggerSimple", 3, true},
        {"cons", "GLoggerSimple", 3, false},
        {"Log4Cxx", "GLoggerSimple", 3, false},
        {"null", "GLoggerNull", 0, false},
        {"SIMPLE", "GLoggerNull", 0, false},
    };
    for (const auto& c : cases) {
        global()->setProperty("log.type", c.type);
        // Each type needs a file name of its own: a registered logger is answered again by name,
        // so a repeated name would return the earlier type's logger.
        const std::string file = dir.at(std::string("type_") + c.type + ".log");
        GRefPtr<ALogger> logger = basalt::logger::getLogger(file.c_str());
        ASSERT_FALSE(logger.isNull()) << c.type;
        EXPECT_STREQ(logger->getClassName(), c.className) << c.type;
        EXPECT_EQ(logger->getType(), c.loggerType) << c.type;
        logger->trace(6, "line");
        EXPECT_EQ(!getFile(file).empty(), c.fileWritten) << c.type;
    }
}

TEST_F(LoggerFactory, NullTypeHandsEveryCallerANewNullLogger) {
    global()->setProperty("log.type", "null");
    GRefPtr<ALogger> a = basalt::logger::getLogger(dir.at("n.log").c_str());
    GRefPtr<ALogger> b = basalt::logger::getLogger(dir.at("n.log").c_str());
    EXPECT_STREQ(a->getClassName(), "GLoggerNull");
    // Both references are still held, so different addresses prove two separate objects.
    EXPECT_NE(a.get(), b.get());
    // A null logger is registered under its fixed name and not under the requested file name,
    // which is why the second lookup finds nothing.
    EXPECT_NE(basalt::logger::getLogManager()->find("NullLogger"), nullptr);
    EXPECT_EQ(basalt::logger::getLogManager()->find(dir.at("n.log").c_str()), nullptr);
}

TEST_F(LoggerFactory, CreatedLoggersAreNotRegistered) {
    GRefPtr<ALogger> created = basalt::logger::createLogger(dir.at("own").c_str());
    EXPECT_EQ(created->getName(), dir.at("own.log"));
    // A count of 1 means the caller is the sole owner; registration would add the map's reference.
    EXPECT_EQ(created->getRefCount(), 1);
    EXPECT_EQ(basalt::logger::getLogManager()->find(dir.at("own.log").c_str()), nullptr);
    GRefPtr<ALogger> null = basalt::logger::createNullLogger();
    EXPECT_STREQ(null->getClassName(), "GLoggerNull");
    EXPECT_EQ(null->getName(), "NullLogger");
}

TEST_F(LoggerFactory, ManagerIsRegisteredOnce) {
    LogManager* manager = basalt::logger::getLogManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager, basalt::logger::getLogManager());
    EXPECT_EQ(basalt::base::GObjManager::getInstance()->getObject("LogManager"), manager);
    EXPECT_STREQ(manager->getClassName(), "LogManager");
}

TEST(LogManagerMap, AddRefusesADuplicateName) {
    // A manager of its own keeps these entries out of the process-wide one and lets the test
    // destroy it.
    GRefPtr<LogManager> manager(new LogManager());
    logtest::TempDir dir;
    GRefPtr<ALogger> first(new basalt::impl::simple::logger::GLoggerSimple(3, dir.at("a.log").c_str()));
    // The twin differs in its level but has the same name, and the name alone decides that it is a
    // duplicate.
    GRefPtr<ALogger> twin(new basalt::impl::simple::logger::GLoggerSimple(2, dir.at("a.log").c_str()));
    EXPECT_EQ(manager->add(first), 0);
    EXPECT_EQ(manager->add(twin), LogManager::ERR_DUPLICATE);
    EXPECT_EQ(manager->add(GRefPtr<ALogger>()), -1);
    // Neither the refused twin nor the null reference changed the map.
    EXPECT_EQ(manager->size(), 1);
    EXPECT_EQ(manager->find(dir.at("a.log").c_str()), first.get());
    EXPECT_EQ(manager->find(""), nullptr);
    EXPECT_EQ(manager->find(nullptr), nullptr);
    EXPECT_EQ(manager->find("unknown.log"), nullptr);
    // The map holds one reference.
    EXPECT_EQ(first->getRefCount(), 2);
    // Dropping the last reference destroys the manager and its map, which releases the logger: the
    // count goes from 2 to 1.
    manager.reset();
    EXPECT_EQ(first->getRefCount(), 1);
}

// Runs a program with its arguments and waits at most 20 s; its exit code, or
// -1 when it could not be run or did not end.
int runProgram(const std::vector<std::string>& args) {
    // The pointers borrow the strings in args, which outlive the spawn call. args must not be
    // empty, since its first element is the program's path.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // The argument array must end with a null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns an error number rather than -1, so any nonzero value is a failure. The
    // path is used as given, without a search through PATH.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child is still running, so the loop polls every 5
    // ms until it ends or the deadline passes.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        // After the kill, a blocking wait collects the child so that no zombie is left behind.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child ended by a signal has no exit code and also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LoggerUnload, StopBannerIsWrittenWhenTheProgramUnloads) {
    logtest::TempDir dir;
    const std::string file = dir.at("unload.log");
    // The stop banner is due only when the program unloads, which a test cannot observe from
    // inside its own process; the helper must have exited before the file is read.
    ASSERT_EQ(runProgram({std::string(PV_TEST_BIN_DIR) + "/logger_file_unload_helper", file}), 0);
    const Lines lines = crlfLines(getFile(file));
    // Seven lines are three of start banner, the helper's one line and three of stop banner.
    ASSERT_EQ(lines.size(), 7u) << getFile(file);
    EXPECT_EQ(lines[0], kEquals);
    EXPECT_EQ(logtest::textOf(lines[1]), "=Start:/9.9/");
    EXPECT_EQ(lines[2], kDashes);
    EXPECT_EQ(logtest::labelOf(lines[3]), "error");
    EXPECT_EQ(logtest::textOf(lines[3]), "helper line");
    EXPECT_EQ(lines[4], kEquals);
    EXPECT_EQ(logtest::textOf(lines[5]), "=Stop://");
    EXPECT_EQ(lines[6], kDashes);
}

} // namespace
