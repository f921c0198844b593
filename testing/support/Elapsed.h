#pragma once
// Milliseconds gone since a point of the steady clock, and the clock itself.

#include <chrono>
#include <cstdint>

namespace pvtest {

inline int64_t msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

// Milliseconds on the steady clock.
inline int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace pvtest
