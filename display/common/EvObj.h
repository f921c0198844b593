// A system event: manual or automatic reset, set and reset from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class EvObj {
public:
    EvObj(bool manualReset, bool initiallySet) : m_manual(manualReset), m_set(initiallySet) {}
    EvObj(const EvObj&) = delete;
    EvObj& operator=(const EvObj&) = delete;

    void set();
    void reset();
    // Whether the event is signalled within 100 ms (an automatic-reset event
    // is reset by a true answer).
    bool isSignalled();
    // Waits up to ms (0: without limit) for the event; true when it came. An
    // automatic-reset event is reset by the wait.
    bool waitFor(uint32_t ms);

private:
    const bool m_manual;
    bool m_set;
    std::mutex m_lock;
    std::condition_variable m_cv;
};
