/*
 * Clears unread input from a device and remembers, per line name, whether the last request ended
 * clean. That memory is a process-wide map under a mutex, and dropBeforeRequest uses it to choose
 * between a read without waiting and one that waits for quiet. A run that ended well has to call
 * markLineEnd with true, or the next request on that line takes the waiting read.
 */
#include "prot/impl/pinpad/common/PpStaleInput.h"

#include <chrono>
#include <map>
#include <mutex>

#include "framework/io/IDevice.h"
#include "framework/logger/ILogger.h"

namespace prot::impl::pinpad {

int32_t PpStaleInput::drop(basalt::io::IDevice* dev, basalt::logger::ILogger* log, const char* pszWhat,
                           int32_t quietMs, int32_t maxMs) {
    if (dev == nullptr)
        return 0;
    int32_t dropped = 0;
    try {
        // The deadline is fixed once before the loop, so a peer that keeps sending cannot extend
        // it.
        const int32_t bound = maxMs > 0 ? maxMs : quietMs;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound > 0 ? bound : 0);
        unsigned char buf[512];
        // The limit is tested between reads, so the last read may carry the count past DROP_MAX by
        // less than one buffer.
        while (dropped < DROP_MAX) {
            int32_t wait = 0;
            // Without quietMs the deadline is not consulted: reads use a wait of 0 and go on until
            // one finds nothing or the limit is reached.
            if (quietMs > 0) {
                const int64_t left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                        .count();
                if (left <= 0)
                    break;
                // The last wait is cut to the time left: with quietMs 200 and maxMs 1000, a read
                // starting after 900 ms waits at most 100.
                wait = left < quietMs ? static_cast<int32_t>(left) : quietMs;
            }
            const int32_t n = dev->Recv(buf, static_cast<int32_t>(sizeof(buf)), wait);
            if (n <= 0)
                break;
            dropped += n;
        }
        // A read that found nothing is no failure of the line.
        dev->clearError();
    } catch (...) {
    }
    if (dropped > 0 && log != nullptr)
        log->trace(5, "%s: %d bytes sent before it dropped!", pszWhat != nullptr ? pszWhat : "",
                   static_cast<int>(dropped));
    return dropped;
}

namespace {

// The mutex guards the map; both functions that use it take the lock first.
struct LineEnds {
    std::mutex lock;
    std::map<std::string, bool> clean;
};

LineEnds& lineEnds() {
    // Built on first use, and the language makes that initialisation safe between threads.
    static LineEnds ends;
    return ends;
}

} // namespace

void PpStaleInput::markLineEnd(const std::string& line, bool clean) {
    try {
        LineEnds& ends = lineEnds();
        const std::lock_guard<std::mutex> guard(ends.lock);
        ends.clean[line] = clean;
    } catch (...) {
    }
}

// An unknown line and a failed lookup both answer false, which leads to the longer read rather
// than to skipping it.
bool PpStaleInput::lineEndedClean(const std::string& line) {
    try {
        LineEnds& ends = lineEnds();
        const std::lock_guard<std::mutex> guard(ends.lock);
        const auto it = ends.clean.find(line);
        return it != ends.clean.end() && it->second;
    } catch (...) {
        return false;
    }
}

int32_t PpStaleInput::dropBeforeRequest(basalt::io::IDevice* dev, basalt::logger::ILogger* log, const char* pszWhat,
                                        const std::string& line, int32_t quietMs, int32_t maxMs) {
    // Until this request ends clean, the line may hold its bytes.
    const bool clean = lineEndedClean(line);
    // The old state had to be read first, since this overwrites it. Marking before any read means
    // a run that stops early still leaves the line not clean.
    markLineEnd(line, false);
    if (clean) {
        // Zero bytes confirm the clean end and cost no waiting. Any byte found shows the peer is
        // still sending, so the waiting read follows and both counts are added.
        const int32_t now = drop(dev, log, pszWhat);
        if (now == 0)
            return 0;
        return now + drop(dev, log, pszWhat, quietMs, maxMs);
    }
    return drop(dev, log, pszWhat, quietMs, maxMs);
}

} // namespace prot::impl::pinpad
