#include <gtest/gtest.h>

#include <thread>

#include "framework/base/GMutex.h"
#include "prot/base/AProtObj.h"
#include "prot/base/AState.h"
#include "prot/base/ProtLockKeeper.h"

using basalt::base::GMutex;
using basalt::base::GSynchAutoLock;
using prot::base::AProtObj;
using prot::base::AState;

namespace {

// The keeper's locks are the process's own: the objects of a request take
// theirs alongside and still exclude the other threads of the process.
TEST(ProtLockKeeper, RequestObjectsLockBesideTheKeeper) {
    const prot::base::ProtLockKeeper keeper;
    for (int request = 0; request < 3; ++request) {
        AState state(basalt::base::GRefPtr<basalt::logger::ALogger>(), "");
        GMutex protLock(AProtObj::PROT_MUTEX_NAME, GMutex::Scope::Process);
        const GSynchAutoLock hold(protLock);
        EXPECT_TRUE(hold.isLocked());
        uint32_t other = 0;
        std::thread([&] { other = protLock.lock(0); }).join();
        EXPECT_EQ(other, GMutex::LOCK_TIMEOUT);
    }
}

} // namespace
