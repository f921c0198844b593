#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "framework/base/GMutex.h"
#include "platform/pv_named_mutex.h"
#include "prot/base/AProtObj.h"
#include "prot/base/AState.h"
#include "prot/base/ProtLockKeeper.h"

using basalt::base::GMutex;
using basalt::base::GSynchAutoLock;
using prot::base::AProtObj;
using prot::base::AState;

namespace {

// The inode of the system object behind a lock name; 0 when there is none.
ino_t lockInode(const char* name) {
    struct stat st;
    if (stat(pv::namedMutexPath(name).c_str(), &st) != 0)
        return 0;
    return st.st_ino;
}

// Objects of a request made and ended while the keeper lives find the very
// same system objects: nothing is removed and made again.
TEST(ProtLockKeeper, RequestObjectsKeepTheSystemObjects) {
    const char* const names[] = {AProtObj::PROT_MUTEX_NAME, AState::STATE_LOCK_NAME, AState::FILE_LOCK_NAME};
    const prot::base::ProtLockKeeper keeper;
    ino_t before[3];
    for (int i = 0; i < 3; ++i) {
        before[i] = lockInode(names[i]);
        EXPECT_NE(before[i], 0u) << names[i];
    }
    for (int request = 0; request < 3; ++request) {
        AState state(basalt::base::GRefPtr<basalt::logger::ALogger>(), "");
        GMutex protLock(AProtObj::PROT_MUTEX_NAME);
        const GSynchAutoLock hold(protLock);
        EXPECT_TRUE(hold.isLocked());
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lockInode(names[i]), before[i]) << names[i];
}

} // namespace
