#pragma once
// Milliseconds gone since a point of the steady clock, and the clock itself.

#include <chrono>
#include <cstdint>
#include <thread>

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

// Polls the condition every 5 ms until it holds or the limit (an upper bound
// for a loaded machine, not a window) passes; whether it held.
template <class Pred>
bool waitUntil(Pred pred, int64_t limitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace pvtest
