/*
 * Measures a period in milliseconds against the monotonic clock, so changes to the wall clock do
 * not disturb it; the timer fires nothing and has to be polled.
 */
#include "framework/sys/ATimer.h"
#include "platform/pv_clock.h"

namespace basalt {
namespace impl {
namespace simple {
namespace sys {

TimerImplSimple::TimerImplSimple()
    : m_bStarted(false), m_nStart(pv::monotonicNanos()), m_nPeriod(0) {}

bool TimerImplSimple::isStarted() {
    return m_bStarted;
}

uint32_t TimerImplSimple::getTimeout() {
    return m_nPeriod;
}

uint32_t TimerImplSimple::start(uint32_t period) {
    m_nPeriod = period;
    m_nStart = pv::monotonicNanos();
    m_bStarted = true;
    return static_cast<uint32_t>(m_nStart / 1000000);
}

uint32_t TimerImplSimple::restart() {
    return start(m_nPeriod);
}

void TimerImplSimple::stop() {
    // Must run before the flag is cleared, since a stopped timer has 0 left. With a 1000 ms period
    // stopped after 300 ms, 700 is stored and restart() runs for those 700.
    m_nPeriod = getTimeLeft();
    m_bStarted = false;
}

uint32_t TimerImplSimple::getTimeLeft() {
    if (!m_bStarted)
        return 0;
    const uint64_t elapsed = static_cast<uint64_t>(pv::monotonicNanos() - m_nStart);
    // Widened first: 5000 ms is 5000000000 ns, more than 32 bits hold.
    const uint64_t period = static_cast<uint64_t>(m_nPeriod) * 1000000;
    if (elapsed >= period)
        return 0;
    // A part of a millisecond left counts as one.
    return static_cast<uint32_t>((period - elapsed + 999999) / 1000000);
}

uint32_t TimerImplSimple::getElapsed() {
    if (!m_bStarted)
        return 0;
    return static_cast<uint32_t>((pv::monotonicNanos() - m_nStart) / 1000000);
}

}  // namespace sys
}  // namespace simple
}  // namespace impl
}  // namespace basalt
