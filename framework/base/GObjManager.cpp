#include "framework/base/GObjManager.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/pv_module.h"

namespace basalt {
namespace base {

namespace {
std::atomic<GObjManager*> g_instance{nullptr};
std::atomic<bool> g_released{false};
std::atomic<uint64_t> g_generation{1};

void nextGeneration() noexcept {
    g_generation.fetch_add(1, std::memory_order_acq_rel);
}
// Guards the creation and the release of the one instance.
constinit std::mutex g_instanceGuard;
}  // namespace

GObjManager::GObjManager(const char* mutexName, GMutex::Scope scope)
    : m_mutex(mutexName != nullptr ? mutexName : "m_cMutexObj", scope), m_cursor(0) {}

GObjManager::~GObjManager() {
    std::vector<Entry> gone;
    {
        GSynchAutoLock guard(m_mutex);
        gone.swap(m_entries);
        m_cursor = 0;
        nextGeneration();
    }
    gone.clear();
}

GObjManager* GObjManager::getInstance() {
    GObjManager* p = g_instance.load(std::memory_order_acquire);
    if (p != nullptr || g_released.load(std::memory_order_acquire))
        return p;
    std::lock_guard<std::mutex> lk(g_instanceGuard);
    p = g_instance.load(std::memory_order_acquire);
    if (p == nullptr && !g_released.load(std::memory_order_acquire)) {
        string_new<char> name = string_new<char>::format("GObjManager_%d", static_cast<int>(getpid()));
        p = new GObjManager(name.c_str(), GMutex::Scope::Process);
        g_instance.store(p, std::memory_order_release);
    }
    return p;
}

uint64_t GObjManager::getGeneration() noexcept {
    return g_generation.load(std::memory_order_acquire);
}

void GObjManager::releaseInstance() {
    GObjManager* p = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_instanceGuard);
        p = g_instance.exchange(nullptr, std::memory_order_acq_rel);
        // While the objects die, getInstance answers null and creates nothing.
        g_released.store(true, std::memory_order_release);
    }
    nextGeneration();
    if (p == nullptr)
        return;
    try {
        p->releaseAll();
        delete p;
    } catch (...) {
        // The registry is gone; the state is "absent" again.
        g_released.store(false, std::memory_order_release);
    }
}

void GObjManager::addObject(GBaseObj* obj) {
    GSynchAutoLock guard(m_mutex);
    Entry e;
    e.obj = obj;
    if (obj != nullptr)
        e.className = obj->getClassName();
    m_entries.push_back(std::move(e));
}

GBaseObj* GObjManager::getObject(const char* className, bool fromStart) {
    if (className == nullptr)
        return nullptr;
    GSynchAutoLock guard(m_mutex);
    return findObject(className, fromStart);
}

GBaseObj* GObjManager::findObject(const char* className, bool fromStart) {
    if (className == nullptr)
        return nullptr;
    if (fromStart)
        m_cursor = 0;
    if (m_cursor > m_entries.size())
        m_cursor = m_entries.size();
    for (; m_cursor < m_entries.size(); ++m_cursor) {
        GBaseObj* obj = m_entries[m_cursor].obj.get();
        if (obj == nullptr)
            continue;
        const char* name = obj->getClassName();
        if (name != nullptr && std::strcmp(name, className) == 0)
            return obj;
    }
    return nullptr;
}

void GObjManager::removeObject(GBaseObj* obj) {
    std::vector<Entry> gone;
    {
        GSynchAutoLock guard(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it->obj.get() == obj) {
                gone.push_back(std::move(*it));
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
        if (m_cursor > m_entries.size())
            m_cursor = m_entries.size();
        if (!gone.empty())
            nextGeneration();
    }
}

void GObjManager::releaseAll() {
    // The references are dropped after the list is emptied, so a dying
    // object's destructor may use the registry again.
    std::vector<Entry> gone;
    {
        GSynchAutoLock guard(m_mutex);
        gone.swap(m_entries);
        m_cursor = 0;
        // Before the objects die, so that no pointer kept beside the old
        // generation is handed out again.
        if (!gone.empty())
            nextGeneration();
    }
    gone.clear();
}

namespace {
// The registry is released once, when this copy of the framework is unloaded;
// the module's own unload hook runs first, while the registry still holds
// its objects.
__attribute__((destructor)) void releaseObjRegistryAtUnload() {
    try {
        pv::runModuleUnloadHook();
    } catch (...) {
    }
    GObjManager::releaseInstance();
}
}  // namespace

}  // namespace base
}  // namespace basalt
