// System mutex that can be shared by name between processes. Two parts: a
// lock of this process per name, always taken first, so that the threads of
// one process exclude each other whatever happens to the rest; then the
// kernel's record lock (an open-file-description lock) on a file of the name
// in a directory of the user's own, which the processes of the user share.
// The kernel releases that lock when its holder ends; a mark in the file, set
// while the lock is held, tells the next holder that the last one ended
// holding it. It is re-entrant for the thread that holds it; that count is
// kept in the process (thread ids repeat across pid namespaces). Results
// follow the system wait codes: 0 acquired, 0x80 acquired after its holder
// died without releasing it, 0x102 time-out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pv {

struct NamedMutex;  // opaque handle

constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kWaitAbandoned = 0x80;
constexpr uint32_t kWaitTimeout = 0x102;
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Who shares a named mutex: every process of the user that opens the name,
// or this process alone (a name made from the process's or a thread's own
// id, which no other process can name: nothing of it reaches the file
// system).
enum class MutexScope { System, Process };

// Creates or opens the mutex of that name, not owned; a null name gives a
// private mutex. Names are per user: the lock files live in the user's own
// directory (namedMutexDir), which no other user can write. Every handle of
// one name in this process (in this copy of the platform layer) locks one
// mutex. Lock files are never removed; one that lost its name (its
// directory removed) is opened again at the name by its next holder. When the file of a system name cannot
// be had (no such directory can be made or it is not the user's own, a full
// or read-only file system, ...), the handle still locks the part of this
// process, namedMutexIsShared answers false and the reason waits in
// namedMutexTakeReports. A forked child holds nothing its parent's threads
// held: it opens its own descriptions of the files at the fork. Null only
// when no memory is left.
NamedMutex* namedMutexOpen(const char* name, MutexScope scope = MutexScope::System);
// True when the handle's mutex is shared with the other processes of the
// user: a system name whose lock file is open.
bool namedMutexIsShared(const NamedMutex* m);
// Closes the handle. A name stays known to the process while a thread of it
// holds or waits for its mutex.
void namedMutexClose(NamedMutex* m);
// Waits at most timeoutMs (kInfinite: no limit) on the monotonic clock.
// Returns kWaitObject0, kWaitAbandoned, kWaitTimeout or kWaitFailed.
uint32_t namedMutexLock(NamedMutex* m, uint32_t timeoutMs);
// Releases one level; false when the calling thread does not hold the mutex.
bool namedMutexUnlock(NamedMutex* m);

// A hold of a name's lock file that belongs to the process, not to a
// thread: taken once, never re-entrant, released by any thread. It excludes
// the holds and the mutexes of that name in every process of the user (this
// one too).
struct NamedHold;
enum class HoldResult { Held, Abandoned, Busy, NotShared };
// Tries the hold without waiting: the hold when the result is Held or
// Abandoned (its last holder ended holding it), else null; for NotShared
// the reason is in why (and among namedMutexTakeReports).
NamedHold* namedHoldTry(const char* name, HoldResult& result, std::string& why);
void namedHoldRelease(NamedHold* hold);

// The texts not yet reported of the system names that could not be shared
// (the name, its lock file and the reason; each name once per process), of
// the choice of the home's lock directory and of a lock directory that
// cannot be had (each once per process, not once per name).
std::vector<std::string> namedMutexTakeReports();

// The user's directory of lock files, by one rule that every process of the
// user follows alike, whatever its environment and whenever it started:
// with VESPRALOCKDIR (an absolute path), "pvlock.<uid>" (the effective user
// id in decimal) in it, made when missing, and never another; without it,
// "pvlock.<uid>" in /dev/shm, made 0700 when missing, unless that is shut
// to the user for as long as the others run (another user's object at the
// name, a read-only or missing /dev/shm): then ".pvlock" in the account's
// home (from the password database, never $HOME), which no other user can
// take first, marked for this boot and this /dev/shm so that the processes
// of the user started later go there too. A full /dev/shm fails the locks
// and moves nothing. A directory removed while processes run is chosen
// again by the same rule. The choice and every reason why none can be had
// are told once among namedMutexTakeReports; without one, the first
// place's path.
std::string namedMutexDir();
// The identity of what the path names, links followed: "<device>:<inode>"
// (hex, decimal), the same through a bind mount and after a rename; empty
// when it cannot be read.
std::string namedMutexIdentity(const char* path);
// The lock file of a name in that directory: the name with every byte
// outside [A-Za-z0-9._-] written as "%XX"; long names are shortened with a
// hash of the whole name.
std::string namedMutexPath(const char* name);
// True while a handle or a hold of the name is open in some process of the
// user: in this one under either scope (whether or not its lock file could
// be had), in another through its lock file. The probe takes no ownership.
bool namedMutexInUse(const char* name);

}  // namespace pv
