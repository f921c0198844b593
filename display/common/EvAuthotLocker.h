// Waits for an event: with a limit, 1 when the event came (the event is then
// reset) and 2 when the time ran out; 0 ms waits without limit, leaves the
// event as it is and never answers 2.
#pragma once

#include <cstdint>

#include "display/common/EvObj.h"

class EvAuthotLocker {
public:
    enum { WAIT_FAILED = 0, WAIT_SIGNALLED = 1, WAIT_TIMEOUT = 2 };

    explicit EvAuthotLocker(EvObj& event) : m_event(event) {}
    EvAuthotLocker(const EvAuthotLocker&) = delete;
    EvAuthotLocker& operator=(const EvAuthotLocker&) = delete;

    int wait(uint32_t milliseconds)
    {
        if (milliseconds == 0)
            return m_event.waitFor(0) ? WAIT_SIGNALLED : WAIT_FAILED;
        if (!m_event.waitFor(milliseconds))
            return WAIT_TIMEOUT;
        m_event.reset();
        return WAIT_SIGNALLED;
    }

private:
    EvObj& m_event;
};
