// The kassomat program run as a process of its own by the tests.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pv_process.h"
#include "testing/support/SpawnToFiles.h"
#include "testing/support/TempFiles.h"

namespace kastest {

// Starts the program in dir with its standard output in "out.txt" and its
// standard error in "err.txt"; its process id, 0 when it did not start.
inline long startProgram(const pvtest::TempDir& dir, const std::vector<std::string>& argv)
{
    pvtest::CwdGuard cwd(dir.path);
    int error = 0;
    const long pid = pvtest::spawnToFiles(argv, dir.at("out.txt"), dir.at("err.txt"), &error);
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

// The start of a shell script run by "unshare -Urm" in the test's
// directory: the programs' lock files go to a /dev/shm of the run's own,
// named as their shared place, with a home of the run's own, so a lock
// directory of the user's home is not the run's (exit 77 where no tmpfs can
// be mounted).
inline const char* const kOwnLockPlaceShell = "mount -t tmpfs none /dev/shm || exit 77\n"
                                              "mkdir -p -m 700 home || exit 2\n"
                                              "export VESPRALOCKDIR=/dev/shm HOME=\"$PWD/home\"\n";

// A payment library configuration that needs no peer until a request runs.
inline const char* const kIdleConfig = "vantor.pinpad.type = nlkbase\n"
                                       "vantor.pinpad.line.type = ip\n"
                                       "vantor.pinpad.line.ip = 127.0.0.1\n"
                                       "vantor.pinpad.line.port = 1\n"
                                       "log.file.name = payvantor.log\n";

} // namespace kastest
