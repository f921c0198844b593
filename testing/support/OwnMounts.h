// Mounts of a test's own for processes that choose where their lock files
// go: a tmpfs at /dev/shm, an account home of the test's own (a copy of
// /etc/passwd bound over it, whose entry of the user names that home) and,
// when asked, an /etc/hosts of the test's own, all in a mount namespace
// that the machine never sees. The processes of one namespace (the child
// and whatever it starts) share that /dev/shm; the home is a directory of
// the machine, so processes of several namespaces share it.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/support/SpawnToFiles.h"

extern char** environ;

namespace pvtest {

struct OwnMounts {
    // The account's home inside; empty: the machine's entry.
    std::string home;
    // The /dev/shm inside: tmpfs options, and whether it is read-only.
    std::string shmOptions = "size=1m,mode=1777";
    bool shmReadOnly = false;
    // The text of /etc/hosts inside; empty: the machine's.
    std::string hosts;
    // Where the copies of /etc/passwd and /etc/hosts are written.
    std::string scratch;
};

// Writes the copies the mounts bind: false when one cannot be written.
inline bool writeOwnMountFiles(const OwnMounts& m) {
    if (!m.home.empty()) {
        std::ifstream in("/etc/passwd");
        std::ostringstream out;
        std::string line;
        const std::string uid = std::to_string(geteuid());
        bool found = false;
        while (std::getline(in, line)) {
            std::vector<std::string> f;
            std::stringstream fields(line);
            for (std::string x; std::getline(fields, x, ':');)
                f.push_back(x);
            if (f.size() >= 7 && f[2] == uid) {
                f[5] = m.home;
                found = true;
                line = f[0];
                for (size_t i = 1; i < f.size(); ++i)
                    line += ":" + f[i];
            }
            out << line << "\n";
        }
        if (!found)
            out << "pvtest:x:" << uid << ":" << getegid() << "::" << m.home << ":/bin/sh\n";
        std::ofstream file(m.scratch + "/passwd", std::ios::binary | std::ios::trunc);
        if (!(file << out.str()))
            return false;
    }
    if (!m.hosts.empty()) {
        std::ofstream file(m.scratch + "/hosts", std::ios::binary | std::ios::trunc);
        if (!(file << m.hosts))
            return false;
    }
    return true;
}

// Enters a mount namespace of its own and mounts there (a process of one
// thread; the files written first): false when refused.
inline bool enterOwnMounts(const OwnMounts& m) {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("pvshm", "/dev/shm", "tmpfs", m.shmReadOnly ? MS_RDONLY : 0, m.shmOptions.c_str()) != 0)
        return false;
    if (!m.home.empty() && mount((m.scratch + "/passwd").c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0)
        return false;
    if (!m.hosts.empty() && mount((m.scratch + "/hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
        return false;
    return true;
}

// Runs fn in a forked child within mounts of its own: its exit code, 77
// when the namespace or its mounts are refused, 100 and the signal when it
// was killed. For test processes that run no threads of their own.
inline int inOwnMounts(const OwnMounts& m, const std::function<int()>& fn) {
    if (!writeOwnMountFiles(m))
        return 76;
    const pid_t pid = fork();
    if (pid == 0)
        _exit(enterOwnMounts(m) ? fn() : 77);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return 98;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// The command that runs a program within mounts of its own (through the
// system's unshare and a shell; exit code 77 when they are refused), for a
// test process that runs threads and so starts programs rather than
// forking itself. The files are written first.
inline std::vector<std::string> ownMountsCommand(const OwnMounts& m, const std::vector<std::string>& program) {
    std::string script = "mount -t tmpfs -o '" + m.shmOptions + (m.shmReadOnly ? ",ro" : "") +
                         "' pvshm /dev/shm || exit 77\n";
    if (!m.home.empty())
        script += "mount --bind '" + m.scratch + "/passwd' /etc/passwd || exit 77\n";
    if (!m.hosts.empty())
        script += "mount --bind '" + m.scratch + "/hosts' /etc/hosts || exit 77\n";
    script += "exec \"$@\"\n";
    std::vector<std::string> argv{"unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh"};
    argv.insert(argv.end(), program.begin(), program.end());
    return argv;
}

// Starts a program within mounts of its own (ownMountsCommand), its
// environment this process's with the settings given ("VAR=value") in place
// of their variables, its standard output and error in outPath (when given,
// made afresh): its pid, or -1.
inline pid_t spawnInOwnMounts(const OwnMounts& m, const std::vector<std::string>& program,
                              const std::vector<std::string>& set, const std::string& outPath = std::string()) {
    const std::vector<std::string> argv = ownMountsCommand(m, program);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string var(*e);
        bool replaced = false;
        for (const std::string& s : set)
            replaced = replaced || var.compare(0, s.find('=') + 1, s, 0, s.find('=') + 1) == 0;
        if (!replaced)
            env.push_back(var);
    }
    env.insert(env.end(), set.begin(), set.end());
    std::vector<char*> a, e;
    for (const std::string& s : argv)
        a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const std::string& s : env)
        e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!outPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, a[0], &actions, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

} // namespace pvtest
