/*
 * Reads the system clocks and converts between seconds since 1970 and local broken-down time. The
 * zone query is built on toLocalTime, and both conversions hold envLock while the C library reads
 * TZ.
 */
#include "platform/pv_clock.h"

#include <mutex>

#include "platform/pv_process.h"

namespace pv {

int64_t monotonicNanos() {
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return 0;
    // The cast comes before the multiplication, so the product is formed in 64 bits even where
    // time_t is narrower.
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t monotonicMillis() {
    return monotonicNanos() / 1000000;
}

bool wallClock(int64_t* seconds, int32_t* micros) {
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return false;
    if (seconds)
        *seconds = ts.tv_sec;
    // The value is cut to whole milliseconds: 123456789 ns gives 123000.
    if (micros)
        *micros = static_cast<int32_t>(ts.tv_nsec / 1000000) * 1000;
    return true;
}

bool toLocalTime(int64_t seconds, struct tm* out) {
    if (out == nullptr)
        return false;
    time_t t = static_cast<time_t>(seconds);
    std::lock_guard<std::recursive_mutex> guard(envLock());
    // localtime_r need not look at TZ itself, so tzset picks up a changed zone first.
    tzset();
    return localtime_r(&t, out) != nullptr;
}

bool fromLocalTime(struct tm* tm, int64_t* seconds) {
    if (tm == nullptr)
        return false;
    // Works on a copy, so a failed conversion leaves the caller's *tm unchanged.
    struct tm work = *tm;
    work.tm_isdst = -1;
    time_t t;
    {
        std::lock_guard<std::recursive_mutex> guard(envLock());
        t = mktime(&work);
    }
    if (t == static_cast<time_t>(-1)) {
        // -1 is also one second before 1970; tell the two apart.
        struct tm check;
        if (!toLocalTime(-1, &check) || check.tm_year != work.tm_year || check.tm_mon != work.tm_mon ||
            check.tm_mday != work.tm_mday || check.tm_hour != work.tm_hour ||
            check.tm_min != work.tm_min || check.tm_sec != work.tm_sec)
            return false;
    }
    *tm = work;
    if (seconds)
        *seconds = static_cast<int64_t>(t);
    return true;
}

bool zoneAt(int64_t seconds, int32_t* minutesWest, int32_t* daylight) {
    struct tm lt;
    if (!toLocalTime(seconds, &lt))
        return false;
    // tm_gmtoff counts seconds east of UTC, hence the sign: 3600 gives -60.
    if (minutesWest)
        *minutesWest = static_cast<int32_t>(-lt.tm_gmtoff / 60);
    if (daylight)
        *daylight = lt.tm_isdst > 0 ? 1 : 0;
    return true;
}

}  // namespace pv
