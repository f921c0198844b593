// Another register beside the test's own: the busy tests' helper program
// (vantor_auth_busy_helper.cpp), started as a program of its own, since a
// forked copy of a test's threaded process can stop for good inside the
// sanitizer's allocator.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testing/support/SpawnToFiles.h"

extern char** environ;

namespace authtest {

// Starts the helper with these arguments: its pid, or -1.
inline pid_t startOther(const std::vector<std::string>& args) {
    const std::string helper = std::string(PV_TEST_BIN_DIR) + "/vantor_auth_busy_helper";
    std::vector<char*> argv{const_cast<char*>(helper.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// A register that holds the locks of these names (and opens those after
// "--open") and has stopped itself (Ctrl-Z, a debugger): its pid once it is
// stopped, or -1 (nothing left running then). The caller kills it.
inline pid_t startStoppedHolder(const std::vector<std::string>& names) {
    int held[2];
    if (pipe(held) != 0)
        return -1;
    std::vector<std::string> args{"hold", std::to_string(held[1])};
    args.insert(args.end(), names.begin(), names.end());
    const pid_t pid = startOther(args);
    close(held[1]);
    char c = 0;
    const bool said = pid > 0 && read(held[0], &c, 1) == 1 && c == 'h';
    close(held[0]);
    int status = 0;
    if (said && waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status))
        return pid;
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return -1;
}

// Ends another register: its exit code when it ended by itself within the
// limit, -1 when it had to be killed.
inline int reapOther(pid_t pid, int limitMs = 60000) {
    return pvtest::reapWithin(pid, limitMs);
}

} // namespace authtest
