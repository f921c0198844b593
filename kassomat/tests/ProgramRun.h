// The kassomat program run as a process of its own by the tests.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pv_process.h"
#include "testing/support/TempFiles.h"

namespace kastest {

// Starts the program in dir with its standard output in "out.txt" and its
// standard error in "err.txt"; its process id, 0 when it did not start.
inline long startProgram(const pvtest::TempDir& dir, const std::vector<std::string>& argv)
{
    pvtest::CwdGuard cwd(dir.path);
    const std::string out = dir.at("out.txt");
    const std::string err = dir.at("err.txt");
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved = dup(1);
    const int savedErr = dup(2);
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int fdErr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fdErr, 2);
    close(fd);
    close(fdErr);
    int error = 0;
    const long pid = pv::spawnProcess(argv, &error);
    dup2(saved, 1);
    dup2(savedErr, 2);
    close(saved);
    close(savedErr);
    EXPECT_GT(pid, 0) << error;
    return pid > 0 ? pid : 0;
}

// Runs the program as startProgram does and waits for it; the exit code.
inline int runProgram(const pvtest::TempDir& dir, const std::vector<std::string>& argv)
{
    const long pid = startProgram(dir, argv);
    int exitCode = -1;
    if (pid > 0) {
        EXPECT_TRUE(pv::waitProcess(pid, &exitCode));
    }
    return exitCode;
}

// A payment library configuration that needs no peer until a request runs.
inline const char* const kIdleConfig = "vantor.pinpad.type = nlkbase\n"
                                       "vantor.pinpad.line.type = ip\n"
                                       "vantor.pinpad.line.ip = 127.0.0.1\n"
                                       "vantor.pinpad.line.port = 1\n"
                                       "log.file.name = payvantor.log\n";

} // namespace kastest
