/*
 * Maps text keys to object references. The entries are reached under the lock, while size and
 * isEmpty read an atomic count that each change updates. put and remove hand the displaced
 * reference back through out, and they do so after unlocking: the lock is common to the maps, so a
 * destructor run under it would hold up the others.
 */
#include "framework/base/GMapStringToObjImplSimple.h"

namespace basalt::impl::simple::utils {

using basalt::base::GSynchAutoLock;

namespace {
// A null key counts as the empty one, so put with nullptr and get with "" meet the same entry;
// std::string must not be built from null.
inline std::string keyOf(const char* key) {
    return key != nullptr ? std::string(key) : std::string();
}
} // namespace

// Every map of the process shares the lock; the maps live in the process's
// memory, so the lock is the process's own.
GMapStringToObjImplSimple::GMapStringToObjImplSimple() : m_lock(CLASS_NAME, basalt::base::GMutex::Scope::Process) {}

GMapStringToObjImplSimple::~GMapStringToObjImplSimple() = default;

void GMapStringToObjImplSimple::clear() {
    try {
        // Takes the entries out of the guarded block, to be released once the lock is free.
        std::map<std::string, ObjRef> old;
        {
            GSynchAutoLock guard(&m_lock);
            old.swap(m_entries);
            m_count.store(0);
        }
    } catch (...) {
    }
}

int GMapStringToObjImplSimple::size() {
    return m_count.load();
}

bool GMapStringToObjImplSimple::isEmpty() {
    return m_count.load() == 0;
}

bool GMapStringToObjImplSimple::containsKey(const char* key) {
    try {
        GSynchAutoLock guard(&m_lock);
        return m_entries.find(keyOf(key)) != m_entries.end();
    } catch (...) {
        return false;
    }
}

bool GMapStringToObjImplSimple::containsValue(const ObjRef& ref) {
    try {
        GSynchAutoLock guard(&m_lock);
        for (const auto& entry : m_entries) {
            // Scans the entries for the same address, not for equal content. A null ref finds an
            // entry that stores null, which put allows.
            if (entry.second.get() == ref.get()) {
                return true;
            }
        }
        return false;
    } catch (...) {
        return false;
    }
}

void GMapStringToObjImplSimple::get(ObjRef& out, const char* key) {
    try {
        GSynchAutoLock guard(&m_lock);
        auto it = m_entries.find(keyOf(key));
        if (it == m_entries.end()) {
            // A missing key and a stored null look alike to the caller; containsKey tells them
            // apart.
            out.reset();
        } else {
            out = it->second;
        }
    } catch (...) {
        out.reset();
    }
}

void GMapStringToObjImplSimple::put(ObjRef& out, const char* key, const ObjRef& ref) {
    try {
        ObjRef old;
        {
            GSynchAutoLock guard(&m_lock);
            // Creates an empty slot for a new key. The first put of X under "a" therefore gives
            // null, and a following put of Y gives X with the size still 1.
            ObjRef& slot = m_entries[keyOf(key)];
            old = slot;
            slot = ref;
            m_count.store(static_cast<int>(m_entries.size()));
        }
        // Written last, so one variable can serve as both ref and out: its value is stored before
        // it is replaced.
        out = old;
    } catch (...) {
        out.reset();
    }
}

void GMapStringToObjImplSimple::remove(ObjRef& out, const char* key) {
    try {
        ObjRef old;
        {
            GSynchAutoLock guard(&m_lock);
            auto it = m_entries.find(keyOf(key));
            if (it != m_entries.end()) {
                old = it->second;
                m_entries.erase(it);
                m_count.store(static_cast<int>(m_entries.size()));
            }
        }
        // Null when the key was not there.
        out = old;
    } catch (...) {
        out.reset();
    }
}

} // namespace basalt::impl::simple::utils

namespace basalt::utils {

basalt::base::GRefPtr<AMapStringToObj> createMapStringToObj() {
    return basalt::base::GRefPtr<AMapStringToObj>(new basalt::impl::simple::utils::GMapStringToObjImplSimple());
}

} // namespace basalt::utils
