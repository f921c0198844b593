// Every test program that is started without VESPRALOCKDIR (run alone,
// outside CTest, which gives the tests' shared one) takes a lock directory of
// its own before its first test: its locks and those of every program it
// starts meet one another, whatever mounts those run in, and never the locks
// of the user's other processes (a register at work, another test program).
// The directory goes when the program ends.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

char g_ownDir[4096];
pid_t g_owner = 0;

__attribute__((constructor)) void takeOwnLockDir() {
    const char* given = getenv("VESPRALOCKDIR");
    if (given != nullptr && given[0] != '\0')
        return;
    const char* tmp = getenv("TMPDIR");
    const char* base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    const char leaf[] = "/pv_test_locks.XXXXXX";
    if (std::strlen(base) + sizeof(leaf) > sizeof(g_ownDir))
        return;
    std::strcpy(g_ownDir, base);
    std::strcat(g_ownDir, leaf);
    if (mkdtemp(g_ownDir) == nullptr) {
        g_ownDir[0] = '\0';
        return;
    }
    // Open to every user as the tests' shared one is: a test may run a
    // program as another user.
    chmod(g_ownDir, 01777);
    setenv("VESPRALOCKDIR", g_ownDir, 1);
    g_owner = getpid();
}

__attribute__((destructor)) void dropOwnLockDir() {
    // Only the program that made it: a forked child that exits leaves it.
    if (g_ownDir[0] == '\0' || getpid() != g_owner)
        return;
    std::error_code ignored;
    std::filesystem::remove_all(g_ownDir, ignored);
}

} // namespace
