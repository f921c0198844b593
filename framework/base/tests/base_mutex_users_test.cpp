// Named mutexes between processes of two users: each user has names of its
// own, and nothing another user made is ever used; a lock directory planted
// by another user, a /dev/shm read-only or full (in a mount namespace of the
// test's own, with an account home of the test's own): every process of the
// user reaches one directory, whatever its $HOME and whenever it started.
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "framework/base/GException.h"
#include "framework/base/GMutex.h"
#include "platform/pv_named_mutex.h"
#include "testing/support/OwnMounts.h"
#include "testing/support/TempFiles.h"

using namespace basalt::base;

namespace {

std::string uniqueName(const char* tag) {
    return std::string("users_") + tag + "_" + std::to_string(getpid());
}

uid_t unusedUid() {
    uid_t u = 54321;
    while (getpwuid(u) != nullptr)
        ++u;
    return u;
}

// The shared place of the lock directories of the test (open to all, as
// /dev/shm is), the home of its user's account within mounts of the test's
// own, and another directory of the user that a process's $HOME names.
std::string g_lockBase;
std::string g_home;
std::string g_envHome;

std::string lockDirOf(uid_t uid) {
    return g_lockBase + "/pvlock." + std::to_string(uid);
}

// The lock directory of a test's user goes with the test.
void removeLockDir(uid_t uid) {
    std::error_code ec;
    std::filesystem::remove_all(lockDirOf(uid), ec);
}

// The answer of the helper program that waits at most 300 ms for the name
// (a process of its own, which chooses its lock directory anew; with home,
// its $HOME is that, unset when empty): the lock result, "258" for the
// time-out.
std::string helperWaits(const std::string& name, const char* home = nullptr) {
    int out[2];
    if (pipe(out) != 0)
        return "no pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        if (home != nullptr && *home != '\0')
            setenv("HOME", home, 1);
        else if (home != nullptr)
            unsetenv("HOME");
        const std::string exe = std::string(PV_TEST_BIN_DIR) + "/base_spine_mutex_helper";
        execl(exe.c_str(), exe.c_str(), name.c_str(), "timed", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        text.push_back(c);
    close(out[0]);
    waitpid(pid, nullptr, 0);
    return text;
}

// Runs fn in a forked child, as the user uid when it is not -1; the child's
// exit code, or 99 when it did not exit normally.
int inChild(uid_t uid, const std::function<int()>& fn) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (uid != static_cast<uid_t>(-1) && (setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0))
            _exit(90);
        _exit(fn());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return 98;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// Two threads run a guarded section over one named mutex: 0 when they never
// overlapped, 1 when they did, 2 when a section ran without the lock taken.
int guardedSectionsExclude(const std::string& name) {
    GMutex a(name.c_str());
    GMutex b(name.c_str());
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::atomic<bool> unlocked{false};
    auto run = [&](GMutex* m) {
        for (int i = 0; i < 5; ++i) {
            GSynchAutoLock guard(m);
            if (!guard.isLocked())
                unlocked = true;
            if (inside.fetch_add(1) != 0)
                overlap = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            inside.fetch_sub(1);
        }
    };
    std::thread t1(run, &a);
    std::thread t2(run, &b);
    t1.join();
    t2.join();
    if (unlocked)
        return 2;
    return overlap ? 1 : 0;
}

class MutexUsers : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to act as a second user";
        keep("VESPRALOCKDIR", m_base);
        keep("HOME", m_homeVar);
        char base[] = "/tmp/pv_users_locks.XXXXXX";
        char home[] = "/tmp/pv_users_home.XXXXXX";
        char envHome[] = "/tmp/pv_users_envhome.XXXXXX";
        ASSERT_NE(mkdtemp(base), nullptr);
        ASSERT_NE(mkdtemp(home), nullptr);
        ASSERT_NE(mkdtemp(envHome), nullptr);
        ASSERT_EQ(chmod(base, 01777), 0);
        g_lockBase = base;
        g_home = home;
        g_envHome = envHome;
        setenv("VESPRALOCKDIR", base, 1);
        setenv("HOME", home, 1);
    }
    void TearDown() override {
        if (g_lockBase.empty())
            return;
        std::error_code ec;
        std::filesystem::remove_all(g_lockBase, ec);
        std::filesystem::remove_all(g_home, ec);
        std::filesystem::remove_all(g_envHome, ec);
        g_lockBase.clear();
        g_home.clear();
        g_envHome.clear();
        restore("VESPRALOCKDIR", m_base);
        restore("HOME", m_homeVar);
        pv::namedMutexTakeReports();
    }

private:
    static void keep(const char* var, std::pair<bool, std::string>& kept) {
        const char* v = std::getenv(var);
        kept = {v != nullptr, v != nullptr ? v : ""};
    }
    static void restore(const char* var, const std::pair<bool, std::string>& kept) {
        if (kept.first)
            setenv(var, kept.second.c_str(), 1);
        else
            unsetenv(var);
    }
    std::pair<bool, std::string> m_base;
    std::pair<bool, std::string> m_homeVar;
};

TEST_F(MutexUsers, NameHeldByOneUserStillGuardsAnotherUsersSections) {
    const std::string name = uniqueName("held");
    GMutex held(name.c_str());
    ASSERT_EQ(GMutex::LOCK_ACQUIRED, held.lock());
    const uid_t other = unusedUid();
    removeLockDir(other);
    EXPECT_EQ(0, inChild(other, [&] {
                  GMutex m(name.c_str());
                  if (!m.isShared())
                      return 10;
                  // Another user's name space: the root's hold does not reach it.
                  if (m.lock(200) != GMutex::LOCK_ACQUIRED)
                      return 11;
                  m.unlock();
                  return guardedSectionsExclude(name);
              }));
    held.unlock();
    removeLockDir(other);
}

TEST_F(MutexUsers, ProcessesOfOneUserExcludeEachOther) {
    const std::string name = uniqueName("same");
    GMutex held(name.c_str());
    ASSERT_EQ(GMutex::LOCK_ACQUIRED, held.lock());
    auto tryLock = [&] {
        GMutex m(name.c_str());
        const uint32_t r = m.lock(100);
        if (r == GMutex::LOCK_ACQUIRED)
            m.unlock();
        return static_cast<int>(r == GMutex::LOCK_TIMEOUT ? 1 : r == GMutex::LOCK_ACQUIRED ? 0 : 2);
    };
    EXPECT_EQ(1, inChild(static_cast<uid_t>(-1), tryLock)) << "held by the parent";
    held.unlock();
    EXPECT_EQ(0, inChild(static_cast<uid_t>(-1), tryLock));
}

// Two threads of this process raise a plain counter under one name, each
// through its own GMutex: 0 when it ends exact (and no section ran without
// the lock), 1 otherwise.
int threadsCountExact(const std::string& name) {
    GMutex a(name.c_str());
    GMutex b(name.c_str());
    long counter = 0;
    bool unguarded = false;
    auto run = [&](GMutex* m) {
        for (int i = 0; i < 2000; ++i) {
            GSynchAutoLock guard(m);
            if (!guard.isLocked())
                unguarded = true;
            const long v = counter;
            if (i % 64 == 0)
                std::this_thread::yield();
            counter = v + 1;
        }
    };
    std::thread t1(run, &a);
    std::thread t2(run, &b);
    t1.join();
    t2.join();
    return counter == 4000 && !unguarded ? 0 : 1;
}

// The user's directory of lock files is planted by another user before the
// user makes it: a directory of the stranger's open to all (with a lock
// file in it that the stranger holds), a link to such a directory, a file.
// The user never uses the stranger's objects (no wait for its hold) and
// tells why: its names are not shared, yet its threads still exclude each
// other. The planted objects stay as they were.
TEST_F(MutexUsers, AnotherUsersObjectsAreNeverUsed) {
    uid_t victim = unusedUid() + 1;
    while (getpwuid(victim) != nullptr)
        ++victim;
    uid_t stranger = victim + 1;
    while (getpwuid(stranger) != nullptr)
        ++stranger;
    // The victim has no home: nowhere else to go.
    const std::string dir = lockDirOf(victim);
    const std::string decoy = g_lockBase + "/pvdecoy." + std::to_string(stranger);
    const std::string name = uniqueName("planted");
    for (const char* kind : {"directory", "link", "file"}) {
        SCOPED_TRACE(kind);
        removeLockDir(victim);
        unlink(decoy.c_str());
        int toStranger[2], fromStranger[2];
        ASSERT_EQ(pipe(toStranger), 0);
        ASSERT_EQ(pipe(fromStranger), 0);
        const pid_t planter = fork();
        ASSERT_GE(planter, 0);
        if (planter == 0) {
            if (setresgid(stranger, stranger, stranger) != 0 || setresuid(stranger, stranger, stranger) != 0)
                _exit(90);
            umask(0);
            const std::string real = std::strcmp(kind, "link") == 0 ? decoy : dir;
            int fd = -1;
            if (std::strcmp(kind, "file") == 0) {
                fd = open(dir.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
            } else {
                if (mkdir(real.c_str(), 0777) != 0)
                    _exit(91);
                if (real != dir && symlink(real.c_str(), dir.c_str()) != 0)
                    _exit(92);
                // The lock file laid out as the user's, held by the stranger.
                fd = open((real + "/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
                struct flock fl {};
                fl.l_type = F_WRLCK;
                fl.l_whence = SEEK_SET;
                fl.l_len = 1;
                if (fd < 0 || fcntl(fd, F_OFD_SETLK, &fl) != 0)
                    _exit(93);
            }
            if (fd < 0)
                _exit(94);
            (void)!write(fromStranger[1], "1", 1);
            char c;
            (void)!read(toStranger[0], &c, 1);
            _exit(0);
        }
        close(toStranger[0]);
        close(fromStranger[1]);
        char c = 0;
        ASSERT_EQ(read(fromStranger[0], &c, 1), 1);
        EXPECT_EQ(0, inChild(victim, [&] {
                      unsetenv("HOME");
                      GMutex m(name.c_str());
                      if (!m.isValid() || m.isShared())
                          return 10;
                      const auto t0 = std::chrono::steady_clock::now();
                      if (m.lock(2000) != GMutex::LOCK_ACQUIRED)
                          return 11;
                      m.unlock();
                      if (std::chrono::steady_clock::now() - t0 > std::chrono::milliseconds(500))
                          return 12;
                      // Told once, with what to set; never a move to a home.
                      const std::vector<std::string> told = pv::namedMutexTakeReports();
                      if (told.size() != 1 || told[0].find(dir) == std::string::npos ||
                          told[0].find("VESPRALOCKDIR") == std::string::npos)
                          return 13;
                      GMutex again(uniqueName("planted_other").c_str());
                      if (again.isShared() || !pv::namedMutexTakeReports().empty())
                          return 14;
                      return threadsCountExact(name);
                  }));
        (void)!write(toStranger[1], "x", 1);
        int status = 0;
        ASSERT_EQ(waitpid(planter, &status, 0), planter);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        close(toStranger[1]);
        close(fromStranger[0]);
        struct stat st;
        EXPECT_EQ(0, lstat(dir.c_str(), &st));
        EXPECT_EQ(stranger, st.st_uid);
        if (std::strcmp(kind, "file") == 0) {
            unlink(dir.c_str());
        } else {
            const std::string real = std::strcmp(kind, "link") == 0 ? decoy : dir;
            EXPECT_EQ(0, stat((real + "/" + name).c_str(), &st));
            EXPECT_EQ(0, st.st_size);
            unlink((real + "/" + name).c_str());
            unlink(dir.c_str());
            rmdir(real.c_str());
        }
    }
}

// Mounts of the test's own: a tmpfs at /dev/shm (with these options), the
// account's home g_home.
pvtest::OwnMounts ownMounts(bool readOnly = false, const std::string& shmOptions = "size=1m,mode=1777") {
    pvtest::OwnMounts m;
    m.home = g_home;
    m.shmOptions = shmOptions;
    m.shmReadOnly = readOnly;
    m.scratch = g_lockBase;
    return m;
}

// Runs fn in a child within the mounts of the test's own, without
// VESPRALOCKDIR and with a $HOME that is another directory of the user's
// own; its exit code, 77 when the mounts are refused.
int inOwnPlace(const pvtest::OwnMounts& m, const std::function<int()>& fn) {
    return pvtest::inOwnMounts(m, [&] {
        unsetenv("VESPRALOCKDIR");
        setenv("HOME", g_envHome.c_str(), 1);
        return fn();
    });
}

#define SKIP_WITHOUT_OWN_MOUNTS(rc) \
    if ((rc) == 77)                  \
    GTEST_SKIP() << "no mount namespace of the test's own (unshare -m or its mounts are refused)"

const std::string kShmDir = "/dev/shm/pvlock." + std::to_string(geteuid());

// Another user takes the name of the user's lock directory first (a
// directory of its own, open to all): the user's processes, whatever their
// $HOME, meet in ".pvlock" of the account's home, say once where, and still
// meet there once the planted directory is gone (processes started later
// in this boot follow the ones that went there).
TEST_F(MutexUsers, PlantedLockDirectorySendsTheLocksHome) {
    const uid_t stranger = unusedUid();
    const std::string name = uniqueName("home");
    const std::string fallback = g_home + "/.pvlock";
    const int rc = inOwnPlace(ownMounts(), [&] {
        if (inChild(stranger, [&] {
                umask(0);
                return mkdir(kShmDir.c_str(), 0777) == 0 ? 0 : 1;
            }) != 0)
            return 10;
        GMutex held(name.c_str());
        if (!held.isShared() || pv::namedMutexDir() != fallback || pv::namedMutexPath(name.c_str()) != fallback + "/" + name)
            return 11;
        const std::vector<std::string> told = pv::namedMutexTakeReports();
        if (told.size() != 1 || told[0].find(kShmDir) == std::string::npos || told[0].find(fallback) == std::string::npos)
            return 12;
        GMutex other(uniqueName("home_other").c_str());
        if (!other.isShared() || !pv::namedMutexTakeReports().empty())
            return 13;
        if (held.lock() != GMutex::LOCK_ACQUIRED)
            return 14;
        // Other processes of the user: one without $HOME, one with another.
        if (helperWaits(name, "") != "258" || helperWaits(name, g_lockBase.c_str()) != "258")
            return 15;
        // The planted directory goes: processes that start now still meet here.
        if (rmdir(kShmDir.c_str()) != 0)
            return 16;
        if (helperWaits(name, "") != "258")
            return 17;
        held.unlock();
        if (helperWaits(name) != "0")
            return 18;
        struct stat st;
        return lstat(kShmDir.c_str(), &st) != 0 ? 0 : 19;
    });
    SKIP_WITHOUT_OWN_MOUNTS(rc);
    EXPECT_EQ(rc, 0);
}

// VESPRALOCKDIR names where the lock directory is, whatever else there is:
// a missing one is made (never a move to the home, which would split the
// user's processes from the ones given VESPRALOCKDIR), and a ".pvlock" in
// the home beside it is not used.
TEST_F(MutexUsers, VespraLockDirIsMadeWhenMissingAndNeverLeft) {
    const std::string name = uniqueName("given");
    const std::string given = g_lockBase + "/missing/locks";
    const std::string fallback = g_home + "/.pvlock";
    const int rc = inOwnPlace(ownMounts(), [&] {
        for (const bool homeDir : {false, true}) {
            if (homeDir && mkdir(fallback.c_str(), 0700) != 0)
                return 10;
            setenv("VESPRALOCKDIR", homeDir ? g_lockBase.c_str() : given.c_str(), 1);
            const std::string dir = (homeDir ? g_lockBase : given) + "/pvlock." + std::to_string(geteuid());
            const int child = inChild(static_cast<uid_t>(-1), [&] {
                GMutex held(name.c_str());
                if (!held.isShared() || pv::namedMutexDir() != dir || held.lock() != GMutex::LOCK_ACQUIRED)
                    return 11;
                // A process started later with the same VESPRALOCKDIR meets it.
                if (helperWaits(name, "") != "258")
                    return 12;
                held.unlock();
                return pv::namedMutexTakeReports().empty() ? 0 : 13;
            });
            if (child != 0)
                return child + (homeDir ? 10 : 0);
            struct stat st;
            if (!homeDir && lstat(fallback.c_str(), &st) == 0)
                return 30;
        }
        // One that is no absolute path names no place that every process
        // reaches: told once, nothing shared, and no other place taken.
        return inChild(static_cast<uid_t>(-1), [&] {
            if (chdir(g_lockBase.c_str()) != 0)
                return 40;
            setenv("VESPRALOCKDIR", "relative", 1);
            GMutex refused(name.c_str());
            const std::vector<std::string> told = pv::namedMutexTakeReports();
            struct stat st;
            if (!refused.isValid() || refused.isShared() || told.size() != 1 ||
                told[0].find("no absolute path") == std::string::npos || lstat("relative", &st) == 0)
                return 41;
            GMutex other(uniqueName("given_other").c_str());
            return !other.isShared() && pv::namedMutexTakeReports().empty() ? 0 : 42;
        });
    });
    SKIP_WITHOUT_OWN_MOUNTS(rc);
    EXPECT_EQ(rc, 0);
}

// A /dev/shm without room for the user's directory fails those locks,
// told with the reason, and moves nothing: no directory in the home, and
// once there is room again the processes of the user meet in /dev/shm.
TEST_F(MutexUsers, FullDevShmFailsTheLockAndMovesNothing) {
    const std::string name = uniqueName("full");
    // Room for the root, the user's directory and one lock file: two files
    // fill it.
    const int rc = inOwnPlace(ownMounts(false, "size=64k,nr_inodes=3,mode=1777"), [&] {
        for (const char* fill : {"/dev/shm/fill1", "/dev/shm/fill2"}) {
            const int fd = open(fill, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0)
                return 10;
            close(fd);
        }
        {
            GMutex refused(name.c_str());
            if (!refused.isValid() || refused.isShared())
                return 11;
            const std::vector<std::string> told = pv::namedMutexTakeReports();
            if (told.size() != 1 || told[0].find(kShmDir) == std::string::npos ||
                told[0].find(std::strerror(ENOSPC)) == std::string::npos)
                return 12;
            struct stat st;
            if (lstat((g_home + "/.pvlock").c_str(), &st) == 0)
                return 13;
        }
        if (unlink("/dev/shm/fill1") != 0 || unlink("/dev/shm/fill2") != 0)
            return 14;
        const std::string later = name + "_later";
        GMutex held(later.c_str());
        if (!held.isShared() || pv::namedMutexDir() != kShmDir || held.lock() != GMutex::LOCK_ACQUIRED)
            return 15;
        const std::string other = helperWaits(later, "");
        held.unlock();
        return other == "258" ? 0 : 16;
    });
    SKIP_WITHOUT_OWN_MOUNTS(rc);
    EXPECT_EQ(rc, 0);
}

// The user's lock directory removed while a process of the user runs is
// made again where it was: the running process's next hold and a process
// started now meet on one file.
TEST_F(MutexUsers, LockDirectoryRemovedWhileProcessesRunIsMadeAgain) {
    const std::string name = uniqueName("removed");
    const int rc = inOwnPlace(ownMounts(), [&] {
        GMutex m(name.c_str());
        if (!m.isShared() || m.lock() != GMutex::LOCK_ACQUIRED)
            return 10;
        m.unlock();
        std::error_code ec;
        std::filesystem::remove_all(kShmDir, ec);
        if (m.lock() != GMutex::LOCK_ACQUIRED)
            return 11;
        const std::string other = helperWaits(name, "");
        m.unlock();
        if (other != "258")
            return 12;
        return pv::namedMutexDir() == kShmDir && helperWaits(name) == "0" ? 0 : 13;
    });
    SKIP_WITHOUT_OWN_MOUNTS(rc);
    EXPECT_EQ(rc, 0);
}

// An account without a usable home (no entry in the password database)
// whose /dev/shm name another user took: no lock is shared, and the reason
// is told once for all names: both places and what to set.
TEST_F(MutexUsers, AccountWithoutHomeShutOutIsToldOnce) {
    const uid_t stranger = unusedUid();
    uid_t victim = stranger + 1;
    while (getpwuid(victim) != nullptr)
        ++victim;
    const std::string dir = "/dev/shm/pvlock." + std::to_string(victim);
    const int rc = inOwnPlace(ownMounts(), [&] {
        if (inChild(stranger, [&] { return mkdir(dir.c_str(), 0700) == 0 ? 0 : 1; }) != 0)
            return 10;
        return inChild(victim, [&] {
            unsetenv("HOME");
            GMutex first(uniqueName("nohome_a").c_str());
            if (!first.isValid() || first.isShared())
                return 11;
            const std::vector<std::string> told = pv::namedMutexTakeReports();
            if (told.size() != 1 || told[0].find(dir) == std::string::npos ||
                told[0].find("password database") == std::string::npos ||
                told[0].find("VESPRALOCKDIR") == std::string::npos)
                return 12;
            GMutex second(uniqueName("nohome_b").c_str());
            if (second.isShared() || !pv::namedMutexTakeReports().empty())
                return 13;
            return threadsCountExact(uniqueName("nohome_a"));
        });
    });
    SKIP_WITHOUT_OWN_MOUNTS(rc);
    EXPECT_EQ(rc, 0);
}

// Runs fn in a forked child in a mount namespace of its own, with a small
// tmpfs at /dev/shm, mounted read-only or filled up; its exit code, 77 when
// the namespace cannot be made.
int withOwnDevShm(bool readOnly, const std::function<int()>& fn) {
    return inOwnPlace(ownMounts(readOnly, "size=64k,mode=1777"), [&] {
        if (!readOnly) {
            const int fd = open("/dev/shm/fill", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            const std::string block(4096, 'f');
            while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
            }
            if (fd < 0 || write(fd, "f", 1) >= 0 || errno != ENOSPC)
                return 78;
            close(fd);
        }
        return fn();
    });
}

// A read-only /dev/shm: the names go to the user's home, told once with
// the path and the system's reason, and the processes of the user meet
// there. A full one: no crash, and the names are still shared there
// (nothing of a lock needs room).
TEST_F(MutexUsers, ReadOnlyOrFullDevShm) {
    const std::string name = uniqueName("devshm");
    const std::string fallback = g_home + "/.pvlock";
    const int readOnly = withOwnDevShm(true, [&] {
        GMutex m(name.c_str());
        if (!m.isValid() || !m.isShared() || pv::namedMutexDir() != fallback)
            return 10;
        const std::vector<std::string> told = pv::namedMutexTakeReports();
        if (told.size() != 1 || told[0].find("/dev/shm/pvlock.0") == std::string::npos ||
            told[0].find(fallback) == std::string::npos || told[0].find(std::strerror(EROFS)) == std::string::npos)
            return 11;
        if (m.lock() != GMutex::LOCK_ACQUIRED)
            return 12;
        // Other processes of the user meet it, whatever their $HOME.
        const std::string other = helperWaits(name, "");
        const std::string otherHome = helperWaits(name, g_lockBase.c_str());
        m.unlock();
        if (other != "258" || otherHome != "258")
            return 13;
        // One given VESPRALOCKDIR goes there, the home's directory beside it.
        if (inChild(static_cast<uid_t>(-1), [&] {
                setenv("VESPRALOCKDIR", g_lockBase.c_str(), 1);
                GMutex given(name.c_str());
                return given.isShared() && pv::namedMutexDir() == lockDirOf(geteuid()) ? 0 : 1;
            }) != 0)
            return 14;
        return threadsCountExact(name);
    });
    SKIP_WITHOUT_OWN_MOUNTS(readOnly);
    EXPECT_EQ(0, readOnly);
    std::error_code ec;
    std::filesystem::remove_all(fallback, ec);
    EXPECT_EQ(0, withOwnDevShm(false, [&] {
                  const std::string counterFile = pvtest::tempBase() + "/users_counter_" + std::to_string(getpid());
                  const int fd = open(counterFile.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                  const uint64_t zero = 0;
                  if (fd < 0 || pwrite(fd, &zero, sizeof zero, 0) != sizeof zero)
                      return 20;
                  // Two processes on the full /dev/shm raise one counter.
                  auto count = [&] {
                      GMutex m(name.c_str());
                      if (!m.isShared() || pv::namedMutexDir() != "/dev/shm/pvlock.0")
                          return 21;
                      for (int i = 0; i < 300; ++i) {
                          GSynchAutoLock guard(m);
                          uint64_t v = 0;
                          if (pread(fd, &v, sizeof v, 0) != sizeof v)
                              return 22;
                          sched_yield();
                          ++v;
                          if (pwrite(fd, &v, sizeof v, 0) != sizeof v)
                              return 22;
                      }
                      return 0;
                  };
                  const pid_t other = fork();
                  if (other == 0)
                      _exit(count());
                  const int mine = count();
                  int status = 0;
                  waitpid(other, &status, 0);
                  uint64_t total = 0;
                  if (pread(fd, &total, sizeof total, 0) != sizeof total)
                      total = 0;
                  close(fd);
                  unlink(counterFile.c_str());
                  if (mine != 0)
                      return mine;
                  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                      return 23;
                  return total == 600 ? 0 : 24;
              }));
}

} // namespace
