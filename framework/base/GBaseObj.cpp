/*
 * Backs the counted base object with its creation and live counters and with a lock made on first
 * use, where racing threads settle on one pointer by compare-exchange.
 */
#include "framework/base/GBaseObj.h"

#include "framework/base/GMutex.h"

namespace basalt {
namespace base {

std::atomic<uint64_t> GBaseObj::s_created{0};
std::atomic<int32_t> GBaseObj::s_live{0};

void GBaseObj::freeLock() noexcept {
    delete m_pLock.exchange(nullptr, std::memory_order_acq_rel);
}

const char* GBaseObj::getClassName() const {
    return CLASS_NAME;
}

void GBaseObj::deleteThis() {
    delete this;
}

GCriticalSection* GBaseObj::ownLock() {
    GCriticalSection* cs = m_pLock.load(std::memory_order_acquire);
    if (cs != nullptr)
        return cs;
    GCriticalSection* made = new GCriticalSection;
    // When the exchange fails it loads the winner's pointer into cs, so the return below hands out
    // the lock already installed.
    if (m_pLock.compare_exchange_strong(cs, made, std::memory_order_acq_rel, std::memory_order_acquire))
        return made;
    // Another thread made it first.
    delete made;
    return cs;
}

void GBaseObj::lock() {
    ownLock()->lock();
}

void GBaseObj::unlock() {
    ownLock()->unlock();
}

IGUnk* IGUnk::getInterface(const char*) {
    return nullptr;
}

}  // namespace base
}  // namespace basalt
