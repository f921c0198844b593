// Named mutexes between processes of two users: each user has names of its
// own, and a name that another user took is a failure.
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "framework/base/GException.h"
#include "framework/base/GMutex.h"
#include "platform/pv_named_mutex.h"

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
    }
};

TEST_F(MutexUsers, NameHeldByOneUserStillGuardsAnotherUsersSections) {
    const std::string name = uniqueName("held");
    GMutex held(name.c_str());
    ASSERT_EQ(GMutex::LOCK_ACQUIRED, held.lock());
    const uid_t other = unusedUid();
    EXPECT_EQ(0, inChild(other, [&] {
                  GMutex m(name.c_str());
                  if (!m.isValid())
                      return 10;
                  // Another user's name space: the root's hold does not reach it.
                  if (m.lock(200) != GMutex::LOCK_ACQUIRED)
                      return 11;
                  m.unlock();
                  return guardedSectionsExclude(name);
              }));
    held.unlock();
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

// A name that another user took first cannot be had: the mutex is not
// valid and its lock fails (never a lock private to the process, which
// would let the other processes of the name in); the other user's object
// stays.
TEST_F(MutexUsers, NameTakenByAnotherUserIsAFailure) {
    const std::string name = uniqueName("taken");
    const uid_t other = unusedUid();
    const std::string shm = "/pvmtx." + std::to_string(other) + "." + name;
    const int fd = shm_open(shm.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, 4096));
    close(fd);
    EXPECT_EQ(0, inChild(other, [&] {
                  if (pv::namedMutexShmName(name.c_str()) != shm)
                      return 10;
                  GMutex m(name.c_str());
                  if (m.isValid())
                      return 11;
                  try {
                      m.lock(0);
                      return 12;
                  } catch (const GExceptionMutex&) {
                  }
                  return pv::namedMutexOpen(name.c_str()) == nullptr ? 0 : 13;
              }));
    struct stat st;
    EXPECT_EQ(0, stat(("/dev/shm" + shm).c_str(), &st));
    EXPECT_EQ(4096, st.st_size);
    shm_unlink(shm.c_str());
}

} // namespace
