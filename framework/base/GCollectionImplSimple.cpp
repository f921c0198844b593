/*
 * Keeps a set of object references in which an object occurs at most once. One lock guards the map
 * and the cursor; size and isEmpty read an atomic count without it. getNext hands out an element
 * per call from a cursor that belongs to the collection, so two walks running at once disturb each
 * other. The bulk methods walk the other collection and pass its elements to add or remove here.
 * Exceptions end inside the methods that lock and come out as false, a null reference or nothing.
 */
#include "framework/base/GCollectionImplSimple.h"

namespace basalt::impl::simple::utils {

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using basalt::base::GSynchAutoLock;

GCollectionImplSimple::GCollectionImplSimple()
    : m_lock(nullptr), m_bulkLock(nullptr), m_cursor(m_elements.end()) {}

GCollectionImplSimple::~GCollectionImplSimple() = default;

void GCollectionImplSimple::eraseAt(Map::iterator it) {
    // Erasing invalidates just the iterators to that entry, so stepping on first keeps a running
    // walk alive: with A, B, C and the cursor at B, erasing B makes C the next result. The caller
    // must hold m_lock.
    if (it == m_cursor) {
        ++m_cursor;
    }
    // Drop the reference after the entry has left the map: a destructor
    // that comes back to this collection finds it consistent.
    ObjRef dropped = it->second;
    m_elements.erase(it);
    m_count.store(static_cast<int>(m_elements.size()));
    dropped.reset();
}

void GCollectionImplSimple::clear() {
    try {
        // Declared outside the guarded block, so the old references are released after the unlock
        // and object destructors don't run under m_lock.
        Map old;
        {
            GSynchAutoLock guard(&m_lock);
            old.swap(m_elements);
            // Needed because swap carries the cursor's element into old, where it is about to be
            // destroyed.
            m_cursor = m_elements.end();
            m_count.store(0);
        }
    } catch (...) {
    }
}

int GCollectionImplSimple::size() {
    return m_count.load();
}

bool GCollectionImplSimple::isEmpty() {
    return m_count.load() == 0;
}

void GCollectionImplSimple::getNext(ObjRef& out, bool fromStart) {
    try {
        GSynchAutoLock guard(&m_lock);
        if (fromStart) {
            m_cursor = m_elements.begin();
        }
        // Once at the end, the cursor stays there and calls give null until fromStart is true; an
        // element added at an address before the cursor is likewise met only after a restart.
        if (m_cursor != m_elements.end()) {
            out = m_cursor->second;
            ++m_cursor;
        } else {
            out.reset();
        }
    } catch (...) {
        out.reset();
    }
}

bool GCollectionImplSimple::add(const ObjRef& ref) {
    if (ref.isNull()) {
        return false;
    }
    try {
        GSynchAutoLock guard(&m_lock);
        const size_t before = m_elements.size();
        m_elements[ref.get()] = ref;
        m_count.store(static_cast<int>(m_elements.size()));
        // False for an object already present: its entry is overwritten and the size stays, say,
        // 3.
        return m_elements.size() > before;
    } catch (...) {
        return false;
    }
}

bool GCollectionImplSimple::addAll(basalt::utils::ACollection* other) {
    if (other == nullptr) {
        return false;
    }
    try {
        // A lock apart from m_lock, which add takes anew for each item. The result is true once
        // the walk ends, even if add refused some items.
        GSynchAutoLock guard(&m_bulkLock);
        ObjRef item;
        for (other->getNext(item, true); !item.isNull(); other->getNext(item, false)) {
            add(item);
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool GCollectionImplSimple::remove(const ObjRef& ref) {
    if (ref.isNull()) {
        return false;
    }
    try {
        GSynchAutoLock guard(&m_lock);
        auto it = m_elements.find(ref.get());
        if (it == m_elements.end()) {
            return false;
        }
        eraseAt(it);
        return true;
    } catch (...) {
        return false;
    }
}

bool GCollectionImplSimple::removeAll(basalt::utils::ACollection* other) {
    if (other == nullptr) {
        return false;
    }
    try {
        GSynchAutoLock guard(&m_bulkLock);
        ObjRef item;
        // Restarts and uses up the other collection's cursor. A null item can only mean the end,
        // as long as the other collection holds no nulls.
        for (other->getNext(item, true); !item.isNull(); other->getNext(item, false)) {
            remove(item);
        }
        return true;
    } catch (...) {
        return false;
    }
}

void GCollectionImplSimple::take(ObjRef& out, GBaseObj* obj) {
    try {
        GSynchAutoLock guard(&m_lock);
        auto it = m_elements.find(obj);
        if (it == m_elements.end()) {
            out.reset();
            return;
        }
        // Copied before eraseAt, which leaves the iterator invalid.
        out = it->second;
        eraseAt(it);
    } catch (...) {
        out.reset();
    }
}

void GCollectionImplSimple::get(ObjRef& out, GBaseObj* obj) {
    try {
        GSynchAutoLock guard(&m_lock);
        auto it = m_elements.find(obj);
        if (it == m_elements.end()) {
            out.reset();
        } else {
            out = it->second;
        }
    } catch (...) {
        out.reset();
    }
}

bool GCollectionImplSimple::contains(const ObjRef& ref) {
    if (ref.isNull()) {
        return false;
    }
    try {
        GSynchAutoLock guard(&m_lock);
        return m_elements.find(ref.get()) != m_elements.end();
    } catch (...) {
        return false;
    }
}

bool GCollectionImplSimple::reserved(void* /*arg*/) {
    try {
        GSynchAutoLock guard(&m_lock);
        return false;
    } catch (...) {
        return false;
    }
}

} // namespace basalt::impl::simple::utils

namespace basalt::utils {

basalt::base::GRefPtr<ACollection> createCollection() {
    return basalt::base::GRefPtr<ACollection>(new basalt::impl::simple::utils::GCollectionImplSimple());
}

} // namespace basalt::utils
