// System mutex that can be shared by name between processes: a robust,
// recursive, process-shared mutex in POSIX shared memory. Results follow the
// system wait codes: 0 acquired, 0x80 acquired after its holder died without
// releasing it, 0x102 time-out.
#pragma once

#include <cstdint>
#include <string>

namespace pv {

struct NamedMutex;  // opaque handle

constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kWaitAbandoned = 0x80;
constexpr uint32_t kWaitTimeout = 0x102;
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Creates or opens the mutex of that name, not owned; a null name gives a
// private mutex. Names are per user: processes of one user share a name,
// other users' processes never see it. When the shared object cannot be
// opened, every handle of that name in this process shares one private
// recursive mutex instead (see namedMutexIsShared and
// namedMutexTakeFallbackNotice). Null only when no memory is left.
NamedMutex* namedMutexOpen(const char* name);
// False when the handle fell back to a mutex private to this process.
bool namedMutexIsShared(const NamedMutex* m);
// Takes the name of one named mutex that fell back to a private mutex and has
// not been reported yet; false when there is none. Each name is given once.
bool namedMutexTakeFallbackNotice(std::string& name);
// Closes the handle; the last close of a name in every process removes the
// name. When the last handle of this process closes while one of its threads
// holds the mutex (or waits for it), the mutex stays mapped until the process
// ends, so that the system still marks it abandoned when that thread ends
// holding it. Nothing waits for the holder.
void namedMutexClose(NamedMutex* m);
// Waits at most timeoutMs (kInfinite: no limit) on the monotonic clock.
// Returns kWaitObject0, kWaitAbandoned, kWaitTimeout or kWaitFailed.
uint32_t namedMutexLock(NamedMutex* m, uint32_t timeoutMs);
// False when the calling thread does not hold the mutex.
bool namedMutexUnlock(NamedMutex* m);

// The shared-memory object name for a mutex name: "/pvmtx.", the effective
// user id in decimal and ".", then the name, every byte outside
// [A-Za-z0-9._-] written as "%XX"; long names are shortened with a hash of
// the whole name.
std::string namedMutexShmName(const char* name);

}  // namespace pv
