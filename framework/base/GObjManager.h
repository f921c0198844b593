// Per-process registry of long-lived service objects, found by class name.
#pragma once

#include <cstdint>

#include <cstddef>
#include <vector>

#include "framework/base/GBaseObj.h"
#include "framework/base/GMutex.h"
#include "framework/base/string_new.h"

namespace basalt {
namespace base {

class GObjManager {
public:
    // The mutex gets the given name, or "m_cMutexObj" when it is null.
    explicit GObjManager(const char* mutexName, GMutex::Scope scope = GMutex::Scope::System);
    virtual ~GObjManager();
    GObjManager(const GObjManager&) = delete;
    GObjManager& operator=(const GObjManager&) = delete;

    // The one registry (mutex "GObjManager_<pid>", private to the process),
    // created on first use; null once releaseInstance has run (and while it
    // runs).
    static GObjManager* getInstance();
    // Releases every registered object and the registry, once; called when the
    // library is unloaded.
    static void releaseInstance();
    // Changes whenever an object may have left a registry (removed, all
    // released, the registry released): a pointer found in the registry and
    // kept beside the generation it was found under stays valid while the
    // generation is the same.
    static uint64_t getGeneration() noexcept;

    // Appends an entry holding a new reference on the object.
    void addObject(GBaseObj* obj);
    // First entry, from the cursor on (from the start when fromStart), whose
    // object answers the class name; no reference is added.
    GBaseObj* getObject(const char* className, bool fromStart = true);
    void removeObject(GBaseObj* obj);
    void releaseAll();

    // The look-up and, when absent, the creation and registration, as one step
    // under the registry's mutex. 'create' returns a new object or null.
    template <class F>
    GBaseObj* getOrCreate(const char* className, F create) {
        GSynchAutoLock guard(m_mutex);
        GBaseObj* obj = findObject(className, true);
        if (obj == nullptr) {
            obj = create();
            if (obj != nullptr)
                addObject(obj);
        }
        return obj;
    }

    // The registry's mutex (re-entrant), for callers that guard a longer step.
    GMutex& getMutex() { return m_mutex; }

private:
    // getObject for a caller that holds the mutex.
    GBaseObj* findObject(const char* className, bool fromStart);

    struct Entry {
        GRefPtr<GBaseObj> obj;
        string_new<char> className;
    };

    GMutex m_mutex;
    std::vector<Entry> m_entries;
    size_t m_cursor;
};

}  // namespace base

namespace svc {

class IServiceManager {
public:
    virtual ~IServiceManager() = default;
};

// Abstract base of the payment library's service manager.
class AServiceManager : public IServiceManager {
public:
    ~AServiceManager() override = 0;
};

inline AServiceManager::~AServiceManager() = default;

}  // namespace svc
}  // namespace basalt
