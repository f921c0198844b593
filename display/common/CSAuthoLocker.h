// The plug-in's lock: a re-entrant critical section, entered for the life of a
// scoped locker. A locker without a section does nothing.
#pragma once

#include <mutex>

using CCriticalSection = std::recursive_mutex;

class CSAuthoLocker {
public:
    explicit CSAuthoLocker(CCriticalSection* section) : m_section(section)
    {
        if (m_section)
            m_section->lock();
    }
    ~CSAuthoLocker()
    {
        if (m_section)
            m_section->unlock();
    }
    CSAuthoLocker(const CSAuthoLocker&) = delete;
    CSAuthoLocker& operator=(const CSAuthoLocker&) = delete;

private:
    CCriticalSection* m_section;
};
