// Starts an asynchronous request that waits for a cancel and returns from
// main while it runs: the library's unload must end the request thread.
// The locks that thread takes are made when the library loads (before main),
// so they are still there while it ends; none of those named after the
// process or a thread goes to shared memory.
// Argument: a directory for the configuration and the log.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "payvantor/include/payvantor.h"
#include "platform/pv_named_mutex.h"
#include "prot/impl/pinpad/factory/PrPinpadFactory.h"
#include "testing/pinpad_script/PinpadScriptDriver.h"
#include "testing/pinpad_script/PinpadScriptSim.h"

namespace {
bool lockExists(const std::string& name) {
    struct stat st;
    return stat(pv::namedMutexPath(name.c_str()).c_str(), &st) == 0;
}

// The shared locks are there from the load on (the trace-number counter's,
// named by the working directory's identity); those named after the process
// (made at the load too) are the process's own and leave nothing in shared
// memory.
bool loadTimeLocksAsMade() {
    char pid[16];
    std::snprintf(pid, sizeof pid, "%06lX", static_cast<unsigned long>(getpid()));
    return !lockExists(std::string("GChgMgr_") + pid) && !lockExists(std::string("GILF_") + pid) &&
           lockExists("ASessObj:stan:" + pv::namedMutexIdentity("."));
}

// Whether this process has a lock file open that is named after a process
// or a thread ("<prefix><hex id>...", or the bare hex id of a subject's lock).
bool idNamedLockMapped() {
    const std::string prefix = pv::namedMutexPath("");
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        const std::string line = std::filesystem::read_symlink(e.path(), linkError).string();
        if (linkError)
            continue;
        const size_t at = line.find(prefix);
        if (at == std::string::npos)
            continue;
        const std::string name = line.substr(at + prefix.size());
        for (const char* p : {"GChgMgr_", "GILF_", "Logger_", "IdleCnt_", "GObjManager_", "GAsState", "sess"}) {
            if (name.rfind(p, 0) == 0) {
                std::fprintf(stderr, "mapped: %s\n", name.c_str());
                return true;
            }
        }
        if (name.size() >= 6 && name.find_first_not_of("0123456789ABCDEF") == std::string::npos) {
            std::fprintf(stderr, "mapped: %s\n", name.c_str());
            return true;
        }
    }
    return false;
}
}  // namespace

// Kept to the process end (reachable): the pin pad still answers during the unload.
pvtest::PinpadScriptSim* g_sim = nullptr;

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    if (!loadTimeLocksAsMade())
        return 6;
    const std::string dir = argv[1];
    g_sim = new pvtest::PinpadScriptSim({"STATUS 4 CARD", "WAITCANCEL", "RC 2", "END"});
    pvtest::PinpadScriptSim* sim = g_sim;
    {
        std::ofstream cfg(dir + "/res/payvantor.cfg", std::ios::binary);
        cfg << "vantor.pinpad.type = ipp320\r\nvantor.pinpad.line.type = ip\r\n"
            << "vantor.pinpad.line.port = " << sim->port() << "\r\nprot.db.dsn = " << dir
            << "/\r\nlog.file.name = " << dir << "/payvantor.log\r\nlog.level = debug\r\n";
    }
    setenv("VESPRAHOME", dir.c_str(), 1);
    if (chdir(dir.c_str()) != 0)
        return 2;
    prot::impl::pinpad::PrPinpadFactory::setDriverClass<pvtest::PinpadScriptDriver>(
        pvtest::PinpadScriptDriver::PROT_ID);
    const int32_t id = vaInitInstance(nullptr);
    if (id <= 1)
        return 3;
    if (std::string(vaAuthRequestAsync(id, 15, "1 1 100 1")) != "530 START")
        return 4;
    // Until the request reaches the pin pad (up to the test's own limit).
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sim->requests().empty() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (sim->requests().empty())
        return 5;
    // The request thread's session and status locks are named after it.
    if (idNamedLockMapped())
        return 7;
    std::printf("request running\n");
    std::fflush(stdout);
    return 0;
}
