// The lock directory that VESPRALOCKDIR names: a place where another user
// could move the user's lock directory aside is refused once, with the
// reason, and a lock opened while no lock file could be had is shared from
// its next lock once one can be had.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pv_named_mutex.h"
#include "testing/support/TempFiles.h"

namespace {

class LockDirBase : public ::testing::Test {
protected:
    void SetUp() override {
        const char* v = std::getenv("VESPRALOCKDIR");
        m_had = v != nullptr;
        m_kept = v != nullptr ? v : "";
        pv::namedMutexTakeReports();
    }
    void TearDown() override {
        if (m_had)
            setenv("VESPRALOCKDIR", m_kept.c_str(), 1);
        else
            unsetenv("VESPRALOCKDIR");
        pv::namedMutexTakeReports();
    }
    static std::string joined(const std::vector<std::string>& texts) {
        std::string all;
        for (const std::string& t : texts)
            all += t + "\n";
        return all;
    }
    pvtest::TempDir dir{"pv_lockdir_base"};

private:
    bool m_had = false;
    std::string m_kept;
};

TEST_F(LockDirBase, BaseOthersCanWriteWithoutTheStickyBitIsRefusedOnce) {
    // Another user's id with no account: owner of the rows that need one
    // (root alone can give a directory away).
    constexpr uid_t kStranger = 54321;
    const bool root = geteuid() == 0;
    constexpr uid_t kMe = static_cast<uid_t>(-1);
    struct Row {
        const char* name;
        mode_t parent;
        mode_t base;
        bool shared;
        uid_t parentOwner;
        uid_t baseOwner;
        const char* reason;
    };
    const char* const open = "can be written by other users and has no sticky bit";
    const char* const owned = "belongs to uid 54321, another user, who could move the lock directory aside";
    const Row rows[] = {
        {"base open to all", 0755, 0777, false, kMe, kMe, open},
        {"base open to its group", 0755, 0775, false, kMe, kMe, open},
        {"base open to all with the sticky bit", 0755, 01777, true, kMe, kMe, nullptr},
        {"base of the user's own", 0755, 0700, true, kMe, kMe, nullptr},
        {"a directory above open to all", 0777, 0755, false, kMe, kMe, open},
        {"a directory above open to all with the sticky bit", 01777, 0755, true, kMe, kMe, nullptr},
        {"base of another user, sticky and open to all", 0755, 01777, false, kMe, kStranger, owned},
        {"base of another user, closed to all but its owner", 0755, 0700, false, kMe, kStranger, owned},
        {"base of another user that only its owner can write", 0755, 0755, false, kMe, kStranger, owned},
        {"a directory above of another user, sticky", 01777, 0755, false, kStranger, kMe, owned},
        {"base of root, sticky and open to all", 0755, 01777, true, kMe, 0, nullptr},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string parent = dir.at("p" + std::to_string(n++));
        const std::string base = parent + "/base";
        std::filesystem::create_directories(base);
        if (row.parentOwner != kMe || row.baseOwner != kMe) {
            if (!root)
                continue;  // giving a directory away needs root
            ASSERT_EQ(::chown(base.c_str(), row.baseOwner, static_cast<gid_t>(-1)), 0);
            ASSERT_EQ(::chown(parent.c_str(), row.parentOwner, static_cast<gid_t>(-1)), 0);
        }
        ASSERT_EQ(::chmod(base.c_str(), row.base), 0);
        ASSERT_EQ(::chmod(parent.c_str(), row.parent), 0);
        setenv("VESPRALOCKDIR", base.c_str(), 1);
        const std::string name = "lockdir_base_" + std::to_string(n) + "_" + std::to_string(getpid());
        pv::NamedMutex* first = pv::namedMutexOpen(name.c_str());
        pv::NamedMutex* second = pv::namedMutexOpen((name + "_2").c_str());
        EXPECT_EQ(pv::namedMutexIsShared(first), row.shared);
        EXPECT_EQ(pv::namedMutexIsShared(second), row.shared);
        pv::namedMutexClose(first);
        pv::namedMutexClose(second);
        const std::vector<std::string> told = pv::namedMutexTakeReports();
        if (row.shared) {
            EXPECT_TRUE(told.empty()) << joined(told);
        } else {
            // Once for both names, with the reason: the base, what is wrong
            // with it (its owner) and what to set.
            ASSERT_EQ(told.size(), 1u) << joined(told);
            EXPECT_NE(told[0].find(row.reason), std::string::npos) << told[0];
            EXPECT_EQ(told[0].rfind("VESPRALOCKDIR (" + base + "): ", 0), 0u) << told[0];
            EXPECT_FALSE(std::filesystem::exists(base + "/pvlock." + std::to_string(geteuid())));
        }
    }
}

// No lock file to be had when the name is opened (something at the lock
// directory's name that is none): the lock is of this process alone until
// one can be had; then its next lock shares it.
TEST_F(LockDirBase, LockOpenedWithoutALockFileIsSharedOnceOneCanBeHad) {
    const std::string base = dir.at("base");
    std::filesystem::create_directories(base);
    const std::string leaf = base + "/pvlock." + std::to_string(geteuid());
    std::filesystem::create_directory_symlink(dir.path, leaf);
    setenv("VESPRALOCKDIR", base.c_str(), 1);
    pv::NamedMutex* m = pv::namedMutexOpen(("lockdir_later_" + std::to_string(getpid())).c_str());
    EXPECT_FALSE(pv::namedMutexIsShared(m));
    ASSERT_EQ(pv::namedMutexLock(m, pv::kInfinite), pv::kWaitObject0);
    EXPECT_FALSE(pv::namedMutexIsShared(m));
    pv::namedMutexUnlock(m);
    std::filesystem::remove(leaf);
    ASSERT_EQ(pv::namedMutexLock(m, pv::kInfinite), pv::kWaitObject0);
    EXPECT_TRUE(pv::namedMutexIsShared(m));
    pv::namedMutexUnlock(m);
    pv::namedMutexClose(m);
}

} // namespace
