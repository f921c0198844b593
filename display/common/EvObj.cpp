/*
 * Implements an event as a flag under a mutex, with a condition variable to wake the waiters.
 */
#include "display/common/EvObj.h"

#include <chrono>

void EvObj::set()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_set = true;
    }
    m_cv.notify_all();
}

void EvObj::reset()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_set = false;
}

bool EvObj::isSignalled() { return waitFor(100); }

bool EvObj::waitFor(uint32_t ms)
{
    std::unique_lock<std::mutex> lk(m_lock);
    if (ms == 0)
        m_cv.wait(lk, [this] { return m_set; });
    else if (!m_cv.wait_for(lk, std::chrono::milliseconds(ms), [this] { return m_set; }))
        return false;
    // Cleared under the lock the wait holds, so one set lets one waiter through.
    if (!m_manual)
        m_set = false;
    return true;
}
