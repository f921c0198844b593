// Another register for the busy tests, as a program of its own (a forked
// copy of a test's threaded process can stop for good inside the
// sanitizer's allocator, which a thread held at the fork):
//   purchase <ready fd> <home> [<directory to bind at home>]
//       runs one purchase with VESPRAHOME at home (after binding the
//       directory there in a mount namespace of its own: "s" and exit 77
//       when that is refused); "r" on the ready descriptor before the
//       request; exit 0 when it is approved
//   hold <ready fd> <name>... [--open <name>...]
//       holds the named locks (opens the names after --open), says "h" and
//       stops itself; exit 3 when a lock cannot be had
//   fulldisk <directory> <bytes> <copy> <step>...
//       mounts a tmpfs of that size on the directory (in a mount namespace
//       of its own: exit 77 when refused), starts the library (VESPRAHOME
//       as given) on a scripted pin pad of its own and runs the steps:
//       "FILL" fills the tmpfs, "FREE" frees it, "SET <key>=<value>" sets
//       a setting of the running library, any other step is a
//       protocol-15 request line, which the pin pad approves (a slip of one
//       line) with the line's receipt number in field 18; each answer goes
//       to standard output (one line each); at the end the directory's
//       "trans.dat" (or, when a settlement took it, the copy it kept) is
//       copied to <copy>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/base/GMutex.h"
#include "payvantor/include/payvantor.h"
#include "prot/impl/pinpad/factory/PrPinpadFactory.h"
#include "framework/config/AProperties.h"
#include "payvantor/app/VantorRtFactory.h"
#include "payvantor/app/VantorRtInstEmv.h"
#include "testing/pinpad_script/PinpadScriptDriver.h"
#include "testing/pinpad_script/PinpadScriptSim.h"

namespace {

void say(int fd, char c) { (void)!write(fd, &c, 1); }

// Enters a mount namespace of the process's own (with a user namespace
// that maps the user to itself where the plain one is not permitted).
bool ownMountNamespace() {
    if (unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        auto put = [](const char* path, const std::string& text) {
            const int fd = open(path, O_WRONLY | O_CLOEXEC);
            const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            if (fd >= 0)
                close(fd);
            return ok;
        };
        if (!put("/proc/self/setgroups", "deny") ||
            !put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
            return false;
    }
    return mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

int purchase(int ready, const char* home, const char* bound) {
    if (bound != nullptr && (!ownMountNamespace() || mount(bound, home, nullptr, MS_BIND, nullptr) != 0)) {
        say(ready, 's');
        return 77;
    }
    setenv("VESPRAHOME", home, 1);
    prot::impl::pinpad::PrPinpadFactory::setDriverClass<pvtest::PinpadScriptDriver>(
        pvtest::PinpadScriptDriver::PROT_ID);
    const int32_t id = vaInitInstance(nullptr);
    say(ready, 'r');
    if (id <= 1)
        return 2;
    const std::string answer = vaAuthRequest(id, 15, "1 1 10000 25");
    const bool approved = answer == "0 \"OK\" ";
    if (!approved)
        std::fprintf(stderr, "vantor_auth_busy_helper: the purchase answered %s\n", answer.c_str());
    vaReleaseInstance(id);
    return approved ? 0 : 1;
}

int hold(int ready, int argc, char** argv) {
    std::vector<std::unique_ptr<basalt::base::GMutex>> locks;
    bool open = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--open") == 0) {
            open = true;
            continue;
        }
        locks.push_back(std::make_unique<basalt::base::GMutex>(argv[i]));
        if (!open && (!locks.back()->isShared() || locks.back()->lock(30000) == basalt::base::GMutex::LOCK_TIMEOUT))
            return 3;
    }
    say(ready, 'h');
    raise(SIGSTOP);
    return 0;
}

int fullDisk(const char* dir, const char* bytes, const char* copy, int steps, char** step) {
    if (!ownMountNamespace() ||
        mount("tmpfs", dir, "tmpfs", 0, (std::string("size=") + bytes + ",mode=0700").c_str()) != 0)
        return 77;
    prot::impl::pinpad::PrPinpadFactory::setDriverClass<pvtest::PinpadScriptDriver>(
        pvtest::PinpadScriptDriver::PROT_ID);
    pvtest::PinpadScriptSim sim;
    const int32_t id = vaInitInstance(nullptr);
    if (id <= 1)
        return 2;
    vantor::impl::VantorRtFactory::getRtEmv()->getProperties()->setProperty("vantor.pinpad.line.port",
                                                                          std::to_string(sim.port()));
    const std::string filler = std::string(dir) + "/filler";
    for (int i = 0; i < steps; ++i) {
        if (std::strcmp(step[i], "FILL") == 0) {
            const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            const std::string zeros(4096, '\0');
            while (fd >= 0 && write(fd, zeros.data(), zeros.size()) > 0) {
            }
            // The last bytes a page's rest takes.
            while (fd >= 0 && write(fd, zeros.data(), 1) > 0) {
            }
            if (fd >= 0)
                close(fd);
        } else if (std::strcmp(step[i], "FREE") == 0) {
            unlink(filler.c_str());
        } else if (std::strncmp(step[i], "SET ", 4) == 0 && std::strchr(step[i], '=') != nullptr) {
            const std::string setting(step[i] + 4);
            const size_t eq = setting.find('=');
            vantor::impl::VantorRtFactory::getRtEmv()->getProperties()->setProperty(setting.substr(0, eq).c_str(),
                                                                                  setting.substr(eq + 1).c_str());
        } else {
            std::string receipt;
            std::istringstream(step[i]) >> receipt >> receipt >> receipt >> receipt;
            sim.setScript({"PRINT SLIP", "FIELD 21 10000", "FIELD 18 " + receipt, "RC 0", "END"});
            std::printf("%s\n", vaAuthRequest(id, 15, step[i]));
            std::fflush(stdout);
        }
    }
    vaReleaseInstance(id);
    // The records, or the copy a settlement without its report kept of them.
    std::string records = std::string(dir) + "/trans.dat";
    if (access(records.c_str(), F_OK) != 0) {
        if (DIR* d = opendir(dir)) {
            while (const dirent* e = readdir(d))
                if (std::strncmp(e->d_name, "trans.dat.settl.", 16) == 0)
                    records = std::string(dir) + "/" + e->d_name;
            closedir(d);
        }
    }
    const int in = open(records.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(copy, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    char buf[4096];
    ssize_t n = 0;
    while (in >= 0 && out >= 0 && (n = read(in, buf, sizeof buf)) > 0)
        (void)!write(out, buf, static_cast<size_t>(n));
    if (in >= 0)
        close(in);
    if (out >= 0)
        close(out);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::strcmp(argv[1], "fulldisk") == 0)
        return fullDisk(argv[2], argv[3], argv[4], argc - 5, argv + 5);
    if (argc >= 4 && std::strcmp(argv[1], "purchase") == 0)
        return purchase(std::atoi(argv[2]), argv[3], argc >= 5 ? argv[4] : nullptr);
    if (argc >= 3 && std::strcmp(argv[1], "hold") == 0)
        return hold(std::atoi(argv[2]), argc - 3, argv + 3);
    return 2;
}
