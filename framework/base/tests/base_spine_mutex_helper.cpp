// Test helper: a thread takes a named GMutex and reports the lock result on
// stdout; then, after one byte (or end of input) on stdin:
//   release  the thread releases it and the helper exits (status 4 when the
//            release failed);
//   abandon  the helper ends at once, the thread holding it;
//   exit     the helper closes its handle while the thread holds it and
//            exits normally;
//   close    the helper closes its handle while the thread holds it, writes
//            "closed", and exits normally after a second byte.
// In mode timed the thread instead waits at most 300 ms, reports the result,
// releases what it got and the helper exits.
// With a thread id given, the helper runs in a new user and process namespace
// and its holding thread gets that id there; it prints "skip: <why>" when the
// namespace cannot be made.
//   base_spine_mutex_helper <name> release|abandon|exit|close|timed [<tid>]
// Mode count opens the mutex, writes "ready" (or "failed" when it is not
// shared with other processes), and after one byte on stdin raises the
// 8-byte counter in the file 300 times, each time under the mutex, and
// exits.
//   base_spine_mutex_helper <name> count <counter file>
#include <fcntl.h>
#include <sched.h>
#include <stdint.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "framework/base/GMutex.h"

namespace {

int g_toHolder[2];  // the main thread tells the holder to release
int g_fromHolder[2];

bool writeText(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

void skip(const char* what) {
    std::printf("skip: %s: %s\n", what, std::strerror(errno));
    std::fflush(stdout);
}

void hold(basalt::base::GMutex* m, int tid, bool timed) {
    if (tid > 0 && gettid() != tid) {
        std::printf("failed: thread id %d, not %d\n", static_cast<int>(gettid()), tid);
        std::fflush(stdout);
        return;
    }
    uint32_t r;
    try {
        r = timed ? m->lock(300) : m->lock();
    } catch (...) {
        std::printf("failed\n");
        std::fflush(stdout);
        return;
    }
    std::printf("%u\n", r);
    std::fflush(stdout);
    if (timed) {
        try {
            if (r != basalt::base::GMutex::LOCK_TIMEOUT)
                m->unlock();
        } catch (...) {
        }
        return;
    }
    char c;
    (void)!read(g_toHolder[0], &c, 1);
    bool released = true;
    try {
        m->unlock();
    } catch (...) {
        released = false;
    }
    (void)!write(g_fromHolder[1], released ? "1" : "0", 1);
}

int run(const char* name, const char* mode, int tid) {
    if (pipe(g_toHolder) != 0 || pipe(g_fromHolder) != 0)
        return 2;
    // The holder thread is the next id given out in this namespace.
    if (tid > 0 && !writeText("/proc/sys/kernel/ns_last_pid", std::to_string(tid - 1))) {
        skip("ns_last_pid");
        return 0;
    }
    auto* m = new basalt::base::GMutex(name);
    if (std::strcmp(mode, "timed") == 0) {
        std::thread(hold, m, tid, true).join();
        delete m;
        return 0;
    }
    std::thread(hold, m, tid, false).detach();
    char c;
    (void)!read(0, &c, 1);
    if (std::strcmp(mode, "abandon") == 0)
        _exit(0);
    if (std::strcmp(mode, "exit") == 0 || std::strcmp(mode, "close") == 0) {
        delete m;
        if (std::strcmp(mode, "close") == 0) {
            std::printf("closed\n");
            std::fflush(stdout);
            (void)!read(0, &c, 1);
        }
        return 0;
    }
    (void)!write(g_toHolder[1], "x", 1);
    char released = '0';
    (void)!read(g_fromHolder[0], &released, 1);
    delete m;
    return released == '1' ? 0 : 4;
}

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

int count(const char* name, const char* file) {
    const int fd = open(file, O_RDWR | O_CLOEXEC);
    basalt::base::GMutex m(name);
    say(fd >= 0 && m.isShared() ? "ready" : "failed");
    if (fd < 0 || !m.isShared())
        return 3;
    char c;
    (void)!read(0, &c, 1);
    for (int i = 0; i < 300; ++i) {
        basalt::base::GSynchAutoLock guard(m);
        if (!guard.isLocked())
            return 4;
        uint64_t v = 0;
        if (pread(fd, &v, sizeof v, 0) != static_cast<ssize_t>(sizeof v))
            return 5;
        sched_yield();
        ++v;
        if (pwrite(fd, &v, sizeof v, 0) != static_cast<ssize_t>(sizeof v))
            return 5;
    }
    close(fd);
    return 0;
}

// Runs the helper as the first process of a new user and process namespace,
// the user mapped to itself; returns its exit status.
int runInNamespace(const char* name, const char* mode, int tid) {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) {
        skip("unshare");
        return 0;
    }
    if (!writeText("/proc/self/setgroups", "deny") ||
        !writeText("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !writeText("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
        skip("id map");
        return 0;
    }
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) {
        skip("fork");
        return 0;
    }
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::exit(run(name, mode, tid));
    }
    int st = 0;
    while (waitpid(child, &st, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[2], "count") == 0)
        return count(argv[1], argv[3]);
    if (argc != 3 && argc != 4)
        return 2;
    if (argc == 4)
        return runInNamespace(argv[1], argv[2], std::atoi(argv[3]));
    return run(argv[1], argv[2], 0);
}
