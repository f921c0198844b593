// Clocks and local-time conversion: the monotonic clock for time-outs and
// timers, the wall clock for stamps, and local broken-down time under the
// process's environment lock (the conversions read TZ).
#pragma once

#include <cstdint>
#include <ctime>

namespace pv {

// Milliseconds of the monotonic clock (never set back; unrelated to dates).
int64_t monotonicMillis();
// The same clock in nanoseconds.
int64_t monotonicNanos();

// Wall clock in UTC: seconds since 1970-01-01 and microseconds within that
// second. False when the clock cannot be read.
bool wallClock(int64_t* seconds, int32_t* micros);

// Local broken-down time of 'seconds' since 1970 (UTC). False on failure.
bool toLocalTime(int64_t seconds, struct tm* out);

// Seconds since 1970 of a local broken-down time; normalises *tm as mktime
// does (tm_isdst -1: the zone rules decide). False when the time cannot be
// represented.
bool fromLocalTime(struct tm* tm, int64_t* seconds);

// Minutes west of UTC at 'seconds' and whether daylight time is in force.
bool zoneAt(int64_t seconds, int32_t* minutesWest, int32_t* daylight);

}  // namespace pv
