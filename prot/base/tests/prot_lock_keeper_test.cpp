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

bool lockFileExists(const char* name) {
    struct stat st;
    return stat(pv::namedMutexPath(name).c_str(), &st) == 0;
}

// The protocol lock and the state lock guard the process's own memory:
// neither the keeper nor the objects of a request leave anything in the
// lock directory, and the locks still exclude.
TEST(ProtLockKeeper, ProcessLocksLeaveNoLockFiles) {
    const prot::base::ProtLockKeeper keeper;
    for (int request = 0; request < 3; ++request) {
        AState state(basalt::base::GRefPtr<basalt::logger::ALogger>(), "");
        GMutex protLock(AProtObj::PROT_MUTEX_NAME, GMutex::Scope::Process);
        const GSynchAutoLock hold(protLock);
        EXPECT_TRUE(hold.isLocked());
    }
    for (const char* name : {AProtObj::PROT_MUTEX_NAME, AState::STATE_LOCK_NAME, AState::FILE_LOCK_NAME})
        EXPECT_FALSE(lockFileExists(name)) << name;
}

} // namespace
