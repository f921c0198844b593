// A program started by a test with its standard output and standard error
// in files of the test's own.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/pv_process.h"

namespace pvtest {

// Starts argv with its standard output in outPath and its standard error in
// errPath (both made afresh); its process id, 0 when it did not start (the
// reason in *error).
inline long spawnToFiles(const std::vector<std::string>& argv, const std::string& outPath,
                         const std::string& errPath, int* error)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = dup(1);
    const int savedErr = dup(2);
    const int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int fdErr = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fdErr, 2);
    close(fd);
    close(fdErr);
    const long pid = pv::spawnProcess(argv, error);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    return pid > 0 ? pid : 0;
}

// The exit code of a started program once it ends within limitMs; killed and
// -1 past it (or when it was killed).
inline int reapWithin(pid_t pid, int limitMs) {
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

} // namespace pvtest
