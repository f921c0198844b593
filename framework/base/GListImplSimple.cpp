/*
 * Keeps object references in the order they were added, the same object as often as it is added.
 * One lock covers the elements and the single cursor that getNext moves, so callers walking at the
 * same time share one position. Null references are refused on entry, which lets a null from
 * getNext mark the end of a walk.
 */
#include "framework/base/GListImplSimple.h"

namespace basalt::impl::simple::utils {

using basalt::base::GSynchAutoLock;

GListImplSimple::GListImplSimple() : m_lock(nullptr), m_cursor(m_elements.end()) {}

GListImplSimple::~GListImplSimple() = default;

void GListImplSimple::clear() {
    try {
        // Outlives the guard, so the references are let go after the unlock.
        Seq old;
        {
            GSynchAutoLock guard(&m_lock);
            old.swap(m_elements);
            // After the swap the cursor would otherwise point into old.
            m_cursor = m_elements.end();
        }
    } catch (...) {
    }
}

int GListImplSimple::size() {
    try {
        GSynchAutoLock guard(&m_lock);
        return static_cast<int>(m_elements.size());
    } catch (...) {
        return 0;
    }
}

bool GListImplSimple::isEmpty() {
    try {
        GSynchAutoLock guard(&m_lock);
        return m_elements.empty();
    } catch (...) {
        return false;
    }
}

bool GListImplSimple::add(const ObjRef& ref) {
    if (ref.isNull()) {
        return false;
    }
    try {
        GSynchAutoLock guard(&m_lock);
        m_elements.push_back(ref);
        return true;
    } catch (...) {
        return false;
    }
}

void GListImplSimple::getNext(ObjRef& out, bool fromStart) {
    try {
        GSynchAutoLock guard(&m_lock);
        if (fromStart) {
            m_cursor = m_elements.begin();
        }
        // An element appended while the cursor stands on an entry is still reached; one appended
        // after the cursor hit the end waits for fromStart.
        if (m_cursor != m_elements.end()) {
            out = *m_cursor;
            ++m_cursor;
        } else {
            out.reset();
        }
    } catch (...) {
        out.reset();
    }
}

bool GListImplSimple::remove(const ObjRef& ref) {
    try {
        // Declared before the guard's block: on return the guard goes first, then this reference,
        // so a last release happens unlocked.
        ObjRef dropped;
        {
            GSynchAutoLock guard(&m_lock);
            for (auto it = m_elements.begin(); it != m_elements.end(); ++it) {
                // Compares addresses and drops the first match only: removing A from A, B, A
                // leaves B, A.
                if (it->get() == ref.get()) {
                    // Must come before the erase, which would leave the cursor on a destroyed
                    // node.
                    if (it == m_cursor) {
                        ++m_cursor;
                    }
                    dropped = *it;
                    m_elements.erase(it);
                    return true;
                }
            }
        }
        return false;
    } catch (...) {
        return false;
    }
}

} // namespace basalt::impl::simple::utils

namespace basalt::utils {

basalt::base::GRefPtr<AList> createList() {
    return basalt::base::GRefPtr<AList>(new basalt::impl::simple::utils::GListImplSimple());
}

} // namespace basalt::utils
