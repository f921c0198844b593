#include "framework/config/AProperties.h"

#include <cstring>
#include <typeinfo>

#include "framework/base/GObjManager.h"
#include "framework/config/GPropertiesSimple.h"

namespace basalt::utils::prop {

// The stores live in the process's memory: their lock is the process's own
// (a lock shared with other processes costs a system call each time, and
// every setting read takes it).
AProperties::AProperties() : m_pLock(new basalt::base::GMutex(LOCK_NAME, basalt::base::GMutex::Scope::Process)) {}

AProperties::~AProperties() {
    delete m_pLock;
}

const char* AProperties::getClassName() const {
    return CLASS_NAME;
}

namespace {
// The store as this thread last found it, with the registry's generation
// then: every data object asks for the store, the registry's look-up takes
// its lock.
struct FoundStore {
    uint64_t generation = 0;
    AProperties* store = nullptr;
};
thread_local FoundStore t_foundStore;

// The store in the registry, made and registered on first use.
AProperties* findGlobalProperties() {
    using basalt::impl::simple::utils::prop::GPropertiesSimple;
    basalt::base::GObjManager* registry = basalt::base::GObjManager::getInstance();
    if (registry == nullptr)
        return nullptr;
    basalt::base::GBaseObj* obj = registry->getOrCreate(
        GPropertiesSimple::CLASS_NAME, []() -> basalt::base::GBaseObj* { return new GPropertiesSimple(); });
    // The store is a GPropertiesSimple unless somebody registered another
    // class under its name: only then the full cast is needed.
    if (obj != nullptr && typeid(*obj) == typeid(GPropertiesSimple))
        return static_cast<GPropertiesSimple*>(obj);
    return dynamic_cast<AProperties*>(obj);
}
}  // namespace

AProperties* getGlobalProperties() {
    const uint64_t generation = basalt::base::GObjManager::getGeneration();
    FoundStore& found = t_foundStore;
    if (found.store != nullptr && found.generation == generation)
        return found.store;
    AProperties* store = findGlobalProperties();
    found.store = store;
    found.generation = generation;
    return store;
}

basalt::base::GRefPtr<AProperties> createProperties() {
    return basalt::base::GRefPtr<AProperties>(new basalt::impl::simple::utils::prop::GPropertiesSimple());
}

namespace {

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsNoCase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

bool containsNoCase(const char* text, size_t len, const char* part) {
    const size_t n = std::strlen(part);
    for (size_t i = 0; i + n <= len; ++i)
        if (equalsNoCase(text + i, part, n))
            return true;
    return false;
}

}  // namespace

bool isSecretKey(const char* key) {
    if (key == nullptr)
        return false;
    const size_t len = std::strlen(key);
    static const char* const fixed[] = {"host.ssl.pwd", "vantor.sa.wrkkey"};
    for (const char* name : fixed)
        if (len == std::strlen(name) && equalsNoCase(key, name, len))
            return true;
    if (len == 10 && equalsNoCase(key, "ssl.index", 9) && key[9] >= '1' && key[9] <= '9')
        return true;
    if (len >= 4 && equalsNoCase(key + len - 4, ".pwd", 4))
        return true;
    return containsNoCase(key, len, "password");
}

const char* shownValue(const char* key, const char* value) {
    if (isSecretKey(key))
        return "***";
    return value != nullptr ? value : "";
}

}  // namespace basalt::utils::prop
