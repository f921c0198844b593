// System mutex that can be shared by name between processes: a robust,
// process-shared mutex in POSIX shared memory. It is re-entrant for the
// thread that holds it; that count is kept in the process (thread ids repeat
// across pid namespaces). Results follow the system wait codes: 0 acquired,
// 0x80 acquired after its holder died without releasing it, 0x102 time-out.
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

// Who shares a named mutex: every process of the user that opens the name,
// or this process alone (a name made from the process's or a thread's own
// id, which no other process can name: nothing of it goes to shared memory).
enum class MutexScope { System, Process };

// Creates or opens the mutex of that name, not owned; a null name gives a
// private mutex. Names are per user: processes of one user share a name,
// other users' processes never see it. Every handle of one name in this
// process (in this copy of the platform layer) locks one mutex. The shared
// object gets its name only once it is whole, so a creator that ends on the
// way leaves nothing at the name; an object at the name that is not whole
// after a short grace time (left by a killed creator, or by an older build)
// is replaced, and every process that opens the name then meets at the new
// one. A forked child shares what it inherited but holds nothing its
// parent's threads held, and never lowers its parent's open counts: it is on
// a count only while it has handles of its own of that name open or one of
// its threads holds or waits for it. Null when the shared object cannot be
// had (another user's object at the name, no shared memory, ...) or no
// memory is left: a shared name never falls back to a lock of this process.
NamedMutex* namedMutexOpen(const char* name, MutexScope scope = MutexScope::System);
// False when the handle is not one of a mutex shared between processes: a
// process-scope or unnamed one.
bool namedMutexIsShared(const NamedMutex* m);
// Closes the handle; the last close of a name in every process removes the
// name. When the last handle of this process closes while one of its threads
// holds the mutex (or waits for it), the process stays on the open count and
// the mutex stays mapped until that use ends (a thread that ends holding it
// never ends it), so that another process waits for the holder and the
// system marks it abandoned when the holder ends. Nothing waits for the
// holder.
void namedMutexClose(NamedMutex* m);
// Waits at most timeoutMs (kInfinite: no limit) on the monotonic clock.
// Returns kWaitObject0, kWaitAbandoned, kWaitTimeout or kWaitFailed.
uint32_t namedMutexLock(NamedMutex* m, uint32_t timeoutMs);
// Releases one level; false when the calling thread does not hold the mutex.
bool namedMutexUnlock(NamedMutex* m);

// For tests: called by a process that makes the shared object of a name,
// after it made the object (without a name yet) and before it makes it
// ready; null for none.
void namedMutexSetBeforeReadyHook(void (*hook)());

// For tests: the processes on the open count of the handle's shared object;
// -1 for a handle of no shared object.
int namedMutexOpenCount(const NamedMutex* m);

// The shared-memory object name for a mutex name: "/pvmtx.", the effective
// user id in decimal and ".", then the name, every byte outside
// [A-Za-z0-9._-] written as "%XX"; long names are shortened with a hash of
// the whole name.
std::string namedMutexShmName(const char* name);

}  // namespace pv
