#include "framework/base/GBaseObj.h"

#include "framework/base/GMutex.h"

namespace basalt {
namespace base {

namespace {
// The live-object count. The creation counter follows the live objects too
// (up at every construction, down at every destruction), so the one count
// serves as both.
// An object counted in has a number of 1 or more (the count includes it).
std::atomic<int32_t> g_liveCount{0};
}  // namespace

#ifdef NDEBUG
std::atomic<bool> GBaseObj::s_counting{false};
#else
std::atomic<bool> GBaseObj::s_counting{true};
#endif

int32_t GBaseObj::takeNumber() noexcept {
    return g_liveCount.fetch_add(1) + 1;
}

void GBaseObj::endCounted() noexcept {
    delete m_pLock.exchange(nullptr, std::memory_order_acq_rel);
    if (m_iObjNumber != 0)
        g_liveCount.fetch_sub(1);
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

int32_t GBaseObj::getObjectCount() {
    return g_liveCount.load();
}

IGUnk* IGUnk::getInterface(const char*) {
    return nullptr;
}

}  // namespace base
}  // namespace basalt
