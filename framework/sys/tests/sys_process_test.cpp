// Processes, the environment, the console writers and the other services of
// the system object.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "framework/base/GMutex.h"
#include "framework/base/GObjManager.h"
#include "framework/io/tcpip/Socket.h"
#include "framework/logger/ILogger.h"
#include "framework/sys/AFile.h"
#include "framework/sys/GSystemSimple.h"
#include "framework/sys/IGSystem.h"
#include "framework/sys/SysUtils.h"
#include "platform/pv_process.h"
#include "testing/support/TempFiles.h"

using basalt::base::GRefPtr;
using basalt::sys::getSystem;
namespace bu = basalt::utils;
namespace fs = std::filesystem;

namespace {

// Starts, watches and ends real child processes, and checks the environment, the named mutexes and
// the console writers of the system object. kHelper is the path of the child program, whose first
// argument picks what it does. Children report back through exit codes or through files in a
// ProcTempDir. As a child runs at its own pace, tests that do not wait for its exit poll with
// waitFor until its effect shows, and gone tells when a process has disappeared entirely.
const std::string kHelper = std::string(PV_TEST_BIN_DIR) + "/sys_child_helper";

struct ProcTempDir {
    std::string path;
    ProcTempDir() {
        std::string tmpl = pvtest::tempBase() + "/pv_sys_proc_XXXXXX";
        // mkdtemp fills in the X characters in the string's own buffer.
        char* p = mkdtemp(tmpl.data());
        if (p == nullptr)
            throw std::runtime_error("mkdtemp");
        path = p;
    }
    ~ProcTempDir() {
        // Errors during clean-up are dropped, since a destructor must not throw.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string at(const std::string& name) const { return path + "/" + name; }
    // Gives an empty text while the file does not exist yet, which lets a test poll for the
    // content a child will write.
    std::string get(const std::string& name) const {
        std::ifstream in(at(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

// Polls the condition every 10 ms for at most limitMs.
template <class F>
bool waitFor(F cond, int limitMs = 30000) {
    // Only the pauses count towards the limit, so a slow condition can make the whole wait longer
    // than limitMs.
    for (int waited = 0; waited < limitMs; waited += 10) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look after the final pause, so that a condition met during it still counts.
    return cond();
}

bool gone(uint32_t pid) {
    // Signal 0 delivers nothing and merely checks that the process exists. A child that has ended
    // but has not been reaped still exists for this call, so ESRCH also shows that its exit status
    // was collected.
    return kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

}  // namespace

TEST(SysProcess, WaitingStoresTheExitCode) {
    auto* sys = getSystem();
    // Starts with a value no child here returns, so an exit code that was not stored would be
    // noticed.
    uint32_t code = 12345;
    ASSERT_TRUE(sys->startProcess(kHelper + " exit 42", &code, basalt::sys::SP_WAIT));
    EXPECT_EQ(code, 42u);
    ASSERT_TRUE(sys->startProcess("\"" + kHelper + "\" exit 0", &code,
                                  basalt::sys::SP_WAIT | basalt::sys::SP_HIDDEN));
    EXPECT_EQ(code, 0u);
    // The result pointer may be null when the caller does not want the exit code.
    EXPECT_TRUE(sys->startProcess(kHelper + " exit 3", nullptr, basalt::sys::SP_WAIT));
    // The answer says that the program ran and not that it succeeded: exit code 1 still gives
    // true.
    EXPECT_TRUE(sys->runProcessAndWait(kHelper + " exit 1", true));
    EXPECT_TRUE(sys->runProcessAndWait(kHelper + " exit 0", false));
}

TEST(SysProcess, MissingProgramsDoNotStart) {
    auto* sys = getSystem();
    uint32_t code = 77;
    EXPECT_FALSE(sys->startProcess("/nonexistent/prog arg", &code, basalt::sys::SP_WAIT));
    // A failed start leaves the caller's variable alone, so 77 is still there.
    EXPECT_EQ(code, 77u);
    EXPECT_FALSE(sys->startProcess("pv-no-such-program-f05", &code, 0));
    EXPECT_FALSE(sys->startProcess("", &code, 0));
    EXPECT_FALSE(sys->runProcessAndWait("/nonexistent/prog", true));
    EXPECT_FALSE(bu::runProgram("/nonexistent/prog"));
    EXPECT_FALSE(bu::runProgram(nullptr));
}

// Without SP_WAIT the same output variable receives the process id in place of an exit code.
TEST(SysProcess, NotWaitingStoresThePidAndKillEndsIt) {
    auto* sys = getSystem();
    uint32_t pid = 0;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(sys->startProcess(kHelper + " sleep 20000", &pid, 0));
    // The child sleeps for 20 seconds, so returning within 10 proves that the call did not wait,
    // even on a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(10000));
    ASSERT_GT(pid, 0u);
    EXPECT_TRUE(pv::processAlive(pid));
    EXPECT_TRUE(sys->killProcess(pid, 5000, basalt::sys::KILL_AT_ONCE));
    EXPECT_TRUE(waitFor([&] { return gone(pid); }));
    EXPECT_FALSE(sys->killProcess(pid, 0, basalt::sys::KILL_AT_ONCE));  // nothing left to end
    // For the system's kill call, 0 means the caller's own process group, so passing it on would
    // hit this test program.
    EXPECT_FALSE(sys->killProcess(0, 0, basalt::sys::KILL_AT_ONCE));
    // As a signed process id this value is -1, which kill takes as every process the caller may
    // signal. It has to be refused before the conversion can do harm.
    EXPECT_FALSE(sys->killProcess(0xFFFFFFFFu, 0, 0));
}

TEST(SysProcess, KillAsksFirstThenForces) {
    ProcTempDir dir;
    auto* sys = getSystem();
    uint32_t pid = 0;
    // A process that closes when asked is not terminated.
    ASSERT_TRUE(sys->startProcess(kHelper + " term " + dir.at("closed") + " 20000", &pid, 0));
    // The child writes the ".ready" file after installing its handler. A SIGTERM sent earlier
    // would end it by the default action, without the mark.
    ASSERT_TRUE(waitFor([&] { return fs::exists(dir.at("closed.ready")); }));
    EXPECT_TRUE(sys->killProcess(pid, 3000, 0));
    // The handler writes the mark before it exits, so the file is there without polling once
    // killProcess has seen the process end.
    EXPECT_TRUE(fs::exists(dir.at("closed")));
    EXPECT_TRUE(waitFor([&] { return gone(pid); }));

    // One that ignores the request is ended after the time-out.
    ASSERT_TRUE(sys->startProcess(kHelper + " stubborn " + dir.at("ready") + " 20000", &pid, 0));
    ASSERT_TRUE(waitFor([&] { return fs::exists(dir.at("ready")); }));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(sys->killProcess(pid, 300, 0));
    // The child ignores SIGTERM, so the call has to use up its 300 ms before forcing the end. The
    // bound is 10 ms lower to allow for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(290));
    EXPECT_TRUE(waitFor([&] { return gone(pid); }));
}

// The command line is split into arguments without a shell. Double quotes group words and may hold
// an escaped quote, while single quotes, ";", "|", ">" and "&&" are plain characters.
TEST(SysProcess, CommandLineReachesTheChildAsArguments) {
    ProcTempDir dir;
    const std::string out = dir.at("args.txt");
    uint32_t code = 99;
    // The temporary path is inserted without quotes, so this line relies on it containing no
    // spaces.
    const std::string cmd = kHelper + " args " + out +
                            " \"a b\" ; 'c' \"d\\\"e\" $(touch " + dir.at("pwned") +
                            ") | x>y && \"\" back\\slash \"tail\\\\\"";
    ASSERT_TRUE(getSystem()->startProcess(cmd, &code, basalt::sys::SP_WAIT));
    EXPECT_EQ(code, 0u);
    // Each argument comes back with its length, which makes the empty one visible as "0:".
    // "$(touch" and the path behind it are two arguments because of the space between them, and
    // the closing bracket belongs to the path. That length is computed, since the directory name
    // differs from run to run.
    EXPECT_EQ(dir.get("args.txt"),
              "3:a b\n1:;\n3:'c'\n3:d\"e\n7:$(touch\n" + std::to_string(dir.at("pwned)").size()) +
                  ":" + dir.at("pwned)") + "\n1:|\n3:x>y\n2:&&\n0:\n10:back\\slash\n5:tail\\\n");
    // A shell would have run the touch command and created this file.
    EXPECT_FALSE(fs::exists(dir.at("pwned")));
}

TEST(SysProcess, RunProgramDoesNotWait) {
    ProcTempDir dir;
    ASSERT_TRUE(bu::runProgram((kHelper + " args " + dir.at("ran") + " ok").c_str()));
    // The content is polled and not the mere existence of the file, because the child creates it
    // before the line is written.
    EXPECT_TRUE(waitFor([&] { return dir.get("ran") == "2:ok\n"; }));
}

TEST(SysProcess, ProcessNamesAndModulePaths) {
    const std::string exe = getSystem()->getModulePath();
    ASSERT_FALSE(exe.empty());
    // This test program, whatever the build named it.
    const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
    EXPECT_EQ(fs::path(exe).filename(), self);
    // The module directory keeps its trailing slash, hence the + 1 behind the position of the last
    // one.
    EXPECT_EQ(bu::getModuleDir(), exe.substr(0, exe.find_last_of('/') + 1));
    EXPECT_EQ(bu::getCurrentProcessId(), static_cast<uint32_t>(getpid()));

    std::string upper = self;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char may hold.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(bu::isProcessRunning(self.c_str()));
    EXPECT_TRUE(bu::isProcessRunning(exe.c_str()));  // compared by its bare name
    // Names are compared with regard to case. This check relies on the program's name having at
    // least one lower-case letter.
    EXPECT_FALSE(bu::isProcessRunning(upper.c_str()));
    // One character less must not match, so the whole name is compared and not just its beginning.
    EXPECT_FALSE(bu::isProcessRunning(self.substr(0, self.size() - 1).c_str()));
    EXPECT_FALSE(bu::isProcessRunning(""));
    EXPECT_FALSE(bu::isProcessRunning(nullptr));
}

TEST(SysProcess, MutexExistsWhileSomeoneHoldsTheName) {
    // The process id in the name keeps test runs going on at the same time apart.
    const std::string name = "pv_f05_probe_" + std::to_string(getpid());
    EXPECT_FALSE(bu::mutexExists(name.c_str()));
    {
        basalt::base::GMutex m(name.c_str());
        EXPECT_TRUE(bu::mutexExists(name.c_str()));
    }
    // The name is free again once its holder is destroyed, and the probe above has not kept it
    // alive either.
    EXPECT_FALSE(bu::mutexExists(name.c_str()));
    EXPECT_FALSE(bu::mutexExists(nullptr));

    // Held by another process.
    uint32_t pid = 0;
    ASSERT_TRUE(getSystem()->startProcess(kHelper + " mutex " + name + " 600", &pid, 0));
    // The child needs time to start before it takes the name. It then holds it for 600 ms, far
    // longer than the 10 ms between two looks.
    EXPECT_TRUE(waitFor([&] { return bu::mutexExists(name.c_str()); }));
    EXPECT_TRUE(waitFor([&] { return !pv::processAlive(pid); }));
    EXPECT_FALSE(bu::mutexExists(name.c_str()));
}

// The descriptors the framework holds open are not inherited by a started
// program: files, sockets (listening, connected, accepted) and the store's
// own files.
TEST(SysProcess, ChildInheritsNoDescriptors) {
    // Descriptors this test program got from whoever started it are not the
    // framework's: keep them out of the child.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        // Descriptors 0 to 2 stay inheritable because the child is expected to have exactly these.
        // Setting the flag closes nothing in this process.
        if (fd > 2)
            (void)fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    // The framework's objects are opened after the loop, so their descriptors stay out of the
    // child only if the framework itself sees to it.
    ProcTempDir dir;
    GRefPtr<basalt::io::file::AFile> file = basalt::io::file::createFile();
    ASSERT_EQ(0, file->open(dir.at("held").c_str(), basalt::io::file::IFileConst::enWrite, 0));
    // Port 0 lets the system pick a free port, which the client then asks for.
    TCPServerSocket server(TCPServerSocket::LoggerRef(), "127.0.0.1", 0);
    TCPSocket client(TCPSocket::LoggerRef(), "127.0.0.1", server.localPort());
    // The system completes the connection in the listen queue, so one thread can connect first and
    // accept afterwards.
    std::unique_ptr<TCPSocket> accepted(server.accept(TCPSocket::LoggerRef()));
    ASSERT_NE(accepted, nullptr);
    basalt::base::GMutex named(("fds_" + std::to_string(getpid())).c_str());
    ASSERT_TRUE(named.isValid());

    uint32_t code = 1;
    ASSERT_TRUE(getSystem()->startProcess(kHelper + " fds " + dir.at("fds"), &code, basalt::sys::SP_WAIT));
    EXPECT_EQ(0u, code);
    std::ifstream in(dir.at("fds"));
    std::stringstream got;
    got << in.rdbuf();
    // The child leaves out the descriptor it uses for the listing, so the three standard ones
    // remain.
    EXPECT_EQ("0\n1\n2\n", got.str());
    file->close();
}

TEST(SysEnvironment, GetAndPut) {
    auto* sys = getSystem();
    // A writable array is used so that the text can be changed after the call.
    char text[] = "PV_F05_VAR=abc";
    ASSERT_EQ(sys->putEnv(text), 0);
    // Index 11 is the "a" behind "PV_F05_VAR=". The C library's putenv keeps the caller's pointer,
    // so passing the text straight on would turn the value into "Xbc".
    text[11] = 'X';  // the service keeps its own copy
    EXPECT_EQ(sys->getEnv("PV_F05_VAR"), "abc");
    // The first "=" ends the name, and later ones belong to the value.
    EXPECT_EQ(sys->putEnv("PV_F05_VAR=a=b"), 0);
    EXPECT_EQ(sys->getEnv("PV_F05_VAR"), "a=b");

    ProcTempDir dir;
    uint32_t code = 1;
    ASSERT_TRUE(sys->startProcess(kHelper + " env PV_F05_VAR " + dir.at("env"), &code,
                                  basalt::sys::SP_WAIT));
    // The child sees the changed value, so the setting reaches the real process environment and
    // not just a table inside the service.
    EXPECT_EQ(dir.get("env"), "a=b");

    EXPECT_EQ(sys->putEnv("PV_F05_VAR="), 0);  // removes it
    // The C library must report the variable as absent, because the service returns an empty text
    // for a missing variable and could not show the difference.
    EXPECT_EQ(getenv("PV_F05_VAR"), nullptr);
    EXPECT_EQ(sys->getEnv("PV_F05_VAR"), "");
    EXPECT_EQ(sys->putEnv("NOEQUALS"), -1);
    EXPECT_EQ(sys->putEnv("=value"), -1);
    EXPECT_EQ(sys->putEnv(nullptr), -1);
    EXPECT_EQ(sys->getEnv(nullptr), "");
}

TEST(SysEnvironment, CursorWalksTheTable) {
    auto* sys = getSystem();
    extern char** environ;
    ASSERT_NE(environ[0], nullptr);
    size_t count = 0;
    while (environ[count] != nullptr)
        ++count;

    // True puts the cursor back to the first entry and returns it, which is why the count below
    // starts at 1.
    EXPECT_EQ(sys->getNextEnv(true), environ[0]);
    size_t seen = 1;
    while (!sys->getNextEnv(false).empty()) {
        ++seen;
        // Ends the test if the cursor runs past the table or starts again from the front.
        ASSERT_LE(seen, count);
    }
    EXPECT_EQ(seen, count);
    EXPECT_EQ(sys->getNextEnv(false), "");  // stays at the end
    EXPECT_EQ(sys->getNextEnv(true), environ[0]);
}

TEST(SysService, RegisteredOnceWithItsWriters) {
    auto* sys = getSystem();
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(getSystem(), sys);
    EXPECT_STREQ(sys->getClassName(), "GSystemSimple");
    auto* registry = basalt::base::GObjManager::getInstance();
    ASSERT_NE(registry, nullptr);
    // The cast gives the base-class address that the registry returns, so the comparison is
    // between pointers of one type.
    EXPECT_EQ(registry->getObject("GSystemSimple", true), static_cast<basalt::base::GBaseObj*>(sys));

    auto out = sys->getOutWriter();
    auto err = sys->getErrWriter();
    ASSERT_FALSE(out.isNull());
    ASSERT_FALSE(err.isNull());
    // Repeated calls hand out the same writer object, while output and error have separate ones.
    EXPECT_EQ(sys->getOutWriter(), out);
    EXPECT_FALSE(out == err);
    EXPECT_STREQ(out->getClassName(), "GConsoleWriter");
    // The writers have no stream: nothing is written.
    EXPECT_EQ(out->writeLn("text"), -1);
    EXPECT_EQ(out->write("text"), -1);
    EXPECT_EQ(err->writeLn(nullptr), -1);
    auto* cons = dynamic_cast<basalt::impl::simple::io::cons::GConsoleWriter*>(out.get());
    ASSERT_NE(cons, nullptr);
    // The writer calls itself open although its writes return -1, so isOpen does not tell whether
    // text will appear.
    EXPECT_TRUE(cons->isOpen());
    cons->close();

    // The two print calls give no result to compare. The test shows that they accept a format with
    // arguments and return.
    sys->printOut("%s %d", "x", 1);
    sys->printErr("%s", "y");
    EXPECT_TRUE(sys->reservedRef().isNull());
    EXPECT_EQ(sys->reservedText("abc"), "");
    EXPECT_EQ(sys->restartPort("COM1"), 0);
    EXPECT_EQ(sys->restartPort(nullptr), 0);
    auto* simple = dynamic_cast<basalt::impl::simple::sys::GSystemSimple*>(sys);
    ASSERT_NE(simple, nullptr);
    EXPECT_EQ(simple->restartPorts(), -1);
}
