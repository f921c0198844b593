#include "framework/base/GBaseObj.h"

#include "framework/base/GMutex.h"

namespace basalt {
namespace base {

namespace {
// Creation counter and live-object count; both follow the live objects.
std::atomic<int32_t> g_createCounter{0};
std::atomic<int32_t> g_liveCount{0};
}  // namespace

GBaseObj::GBaseObj() : m_iObjNumber(0), m_iRefCount(0), m_pLock(nullptr) {
    m_iObjNumber = g_createCounter.fetch_add(1) + 1;
    g_liveCount.fetch_add(1);
    m_pLock = new GCriticalSection;
}

GBaseObj::GBaseObj(const GBaseObj&) : GBaseObj() {}

GBaseObj& GBaseObj::operator=(const GBaseObj&) {
    return *this;
}

GBaseObj::~GBaseObj() {
    delete m_pLock;
    m_pLock = nullptr;
    m_iRefCount.store(-1);
    g_createCounter.fetch_sub(1);
    g_liveCount.fetch_sub(1);
}

const char* GBaseObj::getClassName() const {
    return CLASS_NAME;
}

int32_t GBaseObj::addRef() {
    return m_iRefCount.fetch_add(1) + 1;
}

int32_t GBaseObj::release() {
    int32_t n = m_iRefCount.fetch_sub(1) - 1;
    if (n == 0)
        deleteThis();
    return n;
}

void GBaseObj::deleteThis() {
    delete this;
}

void GBaseObj::lock() {
    m_pLock->lock();
}

void GBaseObj::unlock() {
    m_pLock->unlock();
}

int32_t GBaseObj::getObjectCount() {
    return g_liveCount.load();
}

IGUnk* IGUnk::getInterface(const char*) {
    return nullptr;
}

}  // namespace base
}  // namespace basalt
