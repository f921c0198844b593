#include "platform/pv_named_mutex.h"

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pv {
namespace {

// The bytes of a lock file that carry the locks: the mutex itself (a write
// lock while held) and the open mark (a read lock of every process that has
// the name open, for namedMutexInUse). The file's first byte is the
// holder's mark: not 0 while held, 0 once released, so a holder that ends
// with it held leaves it set for the next one. The mark is read and written
// through a mapping of the file's first page once that page has its block
// (reserved when the file is opened; a full file system refuses it, and the
// file is then not mapped, so a store never meets a missing block), else
// with reads and writes of the file, which fail harmlessly without a block.
// Lock files are never shortened.
constexpr off_t kHoldByte = 0;
constexpr off_t kOpenByte = 1;
constexpr off_t kMarkSize = 64;

// Back-off of a timed wait for another process's hold.
constexpr long kFirstPollMs = 1;
constexpr long kLastPollMs = 32;

uint64_t fnv1a(const char* s) {
    uint64_t h = 1469598103934665603ull;
    for (; *s; ++s) {
        h ^= static_cast<unsigned char>(*s);
        h *= 1099511628211ull;
    }
    return h;
}

int64_t nowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void sleepMs(long ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

struct flock byteLock(short type, off_t at) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    return fl;
}

// Tokens of the threads of this process that use named mutexes: never
// reused while the process runs, unlike thread ids.
std::atomic<uint64_t> g_nextThreadToken{1};
thread_local uint64_t t_threadToken = 0;

uint64_t threadToken() {
    if (t_threadToken == 0)
        t_threadToken = g_nextThreadToken.fetch_add(1, std::memory_order_relaxed);
    return t_threadToken;
}

// One entry per name in this copy of the platform layer, so that every
// handle of one name locks the very same lock of the process and shares its
// re-entry count and its descriptor of the lock file; an unnamed mutex has
// an entry of its own, outside the table.
struct Entry {
    std::string key;      // table key: the scope and the name
    std::string name;     // the mutex name
    std::string path;     // the lock file (system names)
    bool system = false;  // a system name: shared through its lock file
    bool inTable = false;
    // The lock file's description of this process (-1: none), opened with
    // the entry (again in a forked child, and by its holder once the file
    // has lost its name).
    std::atomic<int> fd{-1};
    // Set when the file refused a lock: the name is no longer shared.
    std::atomic<bool> broken{false};
    // Under g_tableGuard: open handles. The entry goes when they and the
    // uses (threads that hold or wait) are gone.
    std::atomic<int> refs{0};
    std::atomic<int> uses{0};
    // The part of this process: the holding thread's token (0: free), and
    // the waiters for it, under m.
    pthread_mutex_t m;
    pthread_cond_t cv;
    std::atomic<uint64_t> owner{0};
    int waiters = 0;
    // Touched by the holder only.
    int depth = 0;
    bool fileHeld = false;
    // The mapped mark, or null.
    volatile unsigned char* mark = nullptr;
};

bool initLocal(Entry* e) {
    pthread_condattr_t ca;
    if (pthread_condattr_init(&ca) != 0)
        return false;
    const bool ok = pthread_condattr_setclock(&ca, CLOCK_MONOTONIC) == 0 && pthread_cond_init(&e->cv, &ca) == 0;
    pthread_condattr_destroy(&ca);
    if (!ok)
        return false;
    if (pthread_mutex_init(&e->m, nullptr) != 0) {
        pthread_cond_destroy(&e->cv);
        return false;
    }
    return true;
}

void unmapMark(Entry* e) {
    if (e->mark != nullptr)
        munmap(const_cast<unsigned char*>(e->mark), static_cast<size_t>(kMarkSize));
    e->mark = nullptr;
}

void destroyEntry(Entry* e) {
    unmapMark(e);
    if (e->fd >= 0)
        close(e->fd);
    pthread_cond_destroy(&e->cv);
    pthread_mutex_destroy(&e->m);
    delete e;
}

constinit std::mutex g_tableGuard;

// The tables of this copy of the platform layer (under g_tableGuard).
struct Tables {
    std::unordered_map<std::string, Entry*> entries;
    // Names whose failure to share was reported, and the reports not yet
    // taken.
    std::unordered_set<std::string> told;
    std::vector<std::string> pending;
};
Tables* g_tables = nullptr;
// Set when the module unloads: mutexes are still closed after that (static
// destructors run after the unload), so the tables go with the last close.
bool g_freeWhenUnused = false;

Tables& tables() {
    if (g_tables == nullptr)
        g_tables = new Tables;
    return *g_tables;
}

void freeTablesIfUnused() {
    if (!g_freeWhenUnused || g_tables == nullptr || !g_tables->entries.empty())
        return;
    delete g_tables;
    g_tables = nullptr;
}

// A module with its own copy of this layer that is unloaded (dlclose) must
// not leave its tables behind.
__attribute__((destructor)) void freeTablesAtUnload() {
    std::lock_guard<std::mutex> lk(g_tableGuard);
    g_freeWhenUnused = true;
    freeTablesIfUnused();
}

// Under g_tableGuard: the failure of a system name, kept for the log once.
void reportOnce(const std::string& name, const std::string& text) {
    Tables& t = tables();
    if (t.told.insert(name).second)
        t.pending.push_back(text);
}

std::string failureText(const std::string& name, const std::string& path, const char* what, int err) {
    std::string text = "The lock \"" + name + "\" is not shared with other processes: " + path + " " + what;
    if (err != 0) {
        text += ": ";
        text += std::strerror(err);
    }
    return text;
}

// The read lock of the open mark on a fresh description of the file.
bool markOpen(int fd) {
    struct flock fl = byteLock(F_RDLCK, kOpenByte);
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Opens a directory of the user's own (made 0700 when missing): never
// through a link, and never one of another user; group and other bits are
// cleared. The descriptor, or -1 with the reason in why.
int openOwnDir(const std::string& dir, bool make, std::string& why) {
    if (make && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        why = std::string("cannot be made: ") + std::strerror(errno);
        return -1;
    }
    const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) {
        const int err = errno;
        why = err == ELOOP || err == ENOTDIR ? std::string("is a link or no directory")
                                             : std::string("cannot be opened: ") + std::strerror(err);
        return -1;
    }
    struct stat st;
    if (fstat(dfd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        why = "belongs to another user";
        close(dfd);
        return -1;
    }
    // The user's own directory: nobody else may add names to it.
    if ((st.st_mode & 077) != 0 && fchmod(dfd, st.st_mode & 0700) != 0) {
        why = std::string("is open to other users: ") + std::strerror(errno);
        close(dfd);
        return -1;
    }
    return dfd;
}

bool isOwnDir(const std::string& dir, bool make, std::string& why) {
    const int dfd = openOwnDir(dir, make, why);
    if (dfd < 0)
        return false;
    close(dfd);
    return true;
}

// ".pvlock" in the account's home from the password database, when that is
// a directory of the user's own that no other user can write; empty with
// the reason in why otherwise. Never $HOME: it differs between the
// processes of one user (sudo with a kept environment, a service, cron),
// which must all meet.
std::string homeLockDir(uid_t uid, std::string& why) {
    struct passwd pw;
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) {
        why = "the account of user id " + std::to_string(static_cast<unsigned long>(uid)) +
              " has no entry in the password database";
        return std::string();
    }
    const std::string home = pw.pw_dir != nullptr ? pw.pw_dir : "";
    if (home.empty() || home[0] != '/') {
        why = "the account's home \"" + home + "\" is no absolute path";
        return std::string();
    }
    const int dfd = open(home.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) {
        why = "the account's home " + home + " cannot be opened: " + std::strerror(errno);
        return std::string();
    }
    struct stat st;
    const bool read = fstat(dfd, &st) == 0;
    close(dfd);
    if (!read || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        why = "the account's home " + home + " is no directory of the user's own";
        return std::string();
    }
    if ((st.st_mode & 022) != 0) {
        why = "the account's home " + home + " can be written by other users";
        return std::string();
    }
    return home.size() > 1 && home.back() == '/' ? home + ".pvlock" : home + "/.pvlock";
}

// The boot's id (one for every process of the machine until it starts
// again), empty when it cannot be read.
std::string bootId() {
    const int fd = open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    char buf[64];
    const ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    std::string id(buf, n > 0 ? static_cast<size_t>(n) : 0);
    while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
        id.pop_back();
    return id;
}

// The mark in the home's lock directory that the processes of the user
// went there in this boot, for the /dev/shm they saw. No lock file has this
// name: a '%' in theirs is followed by two upper-case hex digits.
constexpr char kChoiceMark[] = "%chosen";

std::string choiceMarkText(const std::string& boot, const std::string& shm) {
    return "boot " + boot + "\nshm " + shm + "\n";
}

// True when the directory is the user's own and holds the mark with text.
bool choiceMarkHolds(const std::string& dir, const std::string& text) {
    std::string why;
    const int dfd = openOwnDir(dir, false, why);
    if (dfd < 0)
        return false;
    const int fd = openat(dfd, kChoiceMark, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    close(dfd);
    if (fd < 0)
        return false;
    struct stat st;
    char buf[256];
    const bool own = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
    const ssize_t n = own ? read(fd, buf, sizeof buf) : -1;
    close(fd);
    return n == static_cast<ssize_t>(text.size()) && std::memcmp(buf, text.data(), text.size()) == 0;
}

// Writes the mark whole (aside, then renamed over the name).
bool putChoiceMark(const std::string& dir, const std::string& text, std::string& why) {
    const int dfd = openOwnDir(dir, false, why);
    if (dfd < 0)
        return false;
    const std::string aside = std::string(kChoiceMark) + "." + std::to_string(static_cast<long>(getpid()));
    unlinkat(dfd, aside.c_str(), 0);
    int err = 0;
    const int fd = openat(dfd, aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        err = errno;
    } else {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n != static_cast<ssize_t>(text.size()))
            err = n < 0 ? errno : ENOSPC;
        if (close(fd) != 0 && err == 0)
            err = errno;
        if (err == 0 && renameat(dfd, aside.c_str(), dfd, kChoiceMark) != 0)
            err = errno;
    }
    const bool ok = err == 0;
    if (!ok) {
        why = std::string("cannot keep the mark of the choice: ") + std::strerror(err);
        unlinkat(dfd, aside.c_str(), 0);
    }
    close(dfd);
    return ok;
}

// Makes the missing directories of an absolute path (as mkdir -p does).
bool makePath(const std::string& dir, std::string& why) {
    for (size_t at = dir.find('/', 1);; at = dir.find('/', at + 1)) {
        const std::string part = at == std::string::npos ? dir : dir.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            why = part + " cannot be made: " + std::strerror(errno);
            return false;
        }
        if (at == std::string::npos)
            return true;
    }
}

// The name of a user id's account ("uid N" when it has none) and its id.
std::string userText(uid_t uid) {
    struct passwd pw;
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    const std::string id = std::to_string(static_cast<unsigned long>(uid));
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr && pw.pw_name != nullptr)
        return std::string(pw.pw_name) + " (uid " + id + ")";
    return "uid " + id;
}

// Whether no other user can rename what the directory holds: neither it nor
// a directory above it belongs to another user than root and the user (its
// owner may rename any entry of it, sticky or not, and change its mode), and
// none is writable by its group or everybody unless its sticky bit lets
// only an entry's owner move the entry. Else false with the reason in why.
bool closedToOthers(const std::string& dir, std::string& why) {
    const uid_t me = geteuid();
    for (std::string at = dir;;) {
        struct stat st;
        if (stat(at.c_str(), &st) != 0) {
            why = at + " cannot be looked at: " + std::strerror(errno);
            return false;
        }
        if (st.st_uid != me && st.st_uid != 0) {
            why = at + " belongs to " + userText(st.st_uid) +
                  ", another user, who could move the lock directory aside";
            return false;
        }
        if ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0) {
            why = at + " can be written by other users and has no sticky bit, so they could move the lock "
                  "directory aside";
            return false;
        }
        if (at == "/")
            return true;
        const size_t slash = at.find_last_of('/');
        at = slash == 0 || slash == std::string::npos ? std::string("/") : at.substr(0, slash);
    }
}

// How the first place of the lock directory, pvlock.<uid> in /dev/shm,
// turned out: the user's own (made when missing); shut for every process of
// the user alike and for as long as the others run (another user's object
// at the name, which stays until it is removed; a /dev/shm that is
// read-only, missing or closed to the user, alike for every process of that
// mount); or failed for now (no room, a link of the user's own), which
// fails the locks and moves nothing.
enum class Place { Own, Shut, Failed };

Place tryShmPlace(const std::string& dir, std::string& why) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        const int err = errno;
        why = std::string("cannot be made: ") + std::strerror(err);
        return err == EROFS || err == EACCES || err == EPERM || err == ENOENT ? Place::Shut : Place::Failed;
    }
    if (isOwnDir(dir, false, why))
        return Place::Own;
    struct stat st;
    if (lstat(dir.c_str(), &st) == 0 && st.st_uid != geteuid()) {
        why = "belongs to another user";
        return Place::Shut;
    }
    return Place::Failed;
}

// The user's lock directory as last chosen (under g_dirGuard, which is
// taken after g_tableGuard where both are held): kept while the user and
// VESPRALOCKDIR stay and the directory is the one chosen (one removed is
// chosen again). The texts that tell the choice and its failures, each once,
// wait here for namedMutexTakeReports.
constinit std::mutex g_dirGuard;
struct DirChoice {
    bool valid = false;
    uid_t uid = 0;
    std::string base;
    std::string dir;
    std::string identity;
    std::unordered_set<std::string> told;
    std::vector<std::string> pending;
};
DirChoice* g_dirChoice = nullptr;
// Set when the module unloads: the choice is no longer kept.
bool g_dirUnloaded = false;

__attribute__((destructor)) void freeDirChoiceAtUnload() {
    std::lock_guard<std::mutex> lk(g_dirGuard);
    delete g_dirChoice;
    g_dirChoice = nullptr;
    g_dirUnloaded = true;
}

void tellOnce(DirChoice& c, const std::string& text) {
    if (c.told.insert(text).second)
        c.pending.push_back(text);
}

// The rule every process of the user follows alike, whatever its
// environment and whenever it started. With VESPRALOCKDIR (an absolute
// path): "pvlock.<uid>" in it, made when missing, and nothing else. Without
// it: "pvlock.<uid>" in /dev/shm, unless that is shut to the user (see
// Place); then ".pvlock" in the account's home, which no other user can
// take first, marked with the boot and the /dev/shm it was chosen for, so
// that every process of the user started later in this boot goes there too,
// also once /dev/shm is open again. The chosen directory; when none can be
// had, its path with the reason in why (told once), and every lock fails.
std::string chooseDir(std::string& why) {
    why.clear();
    const uid_t uid = geteuid();
    const std::string leaf = "pvlock." + std::to_string(static_cast<unsigned long>(uid));
    const char* baseVar = std::getenv("VESPRALOCKDIR");
    const bool given = baseVar != nullptr && baseVar[0] != '\0';
    std::string base = given ? baseVar : "";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::string key = given ? "=" + base : std::string();
    std::lock_guard<std::mutex> lk(g_dirGuard);
    if (g_dirChoice == nullptr && !g_dirUnloaded)
        g_dirChoice = new (std::nothrow) DirChoice;
    DirChoice unkept;
    DirChoice& c = g_dirChoice != nullptr ? *g_dirChoice : unkept;
    if (c.valid && c.uid == uid && c.base == key && namedMutexIdentity(c.dir.c_str()) == c.identity)
        return c.dir;
    c.valid = false;
    std::string dir;
    std::string told;
    if (given) {
        dir = (base == "/" ? "" : base) + "/" + leaf;
        std::string dirWhy;
        if (base[0] != '/') {
            why = "VESPRALOCKDIR (" + base + ") is no absolute path";
        } else if (!makePath(base, dirWhy)) {
            why = "VESPRALOCKDIR (" + base + "): " + dirWhy;
        } else if (!closedToOthers(base, dirWhy)) {
            why = "VESPRALOCKDIR (" + base + "): " + dirWhy;
        } else if (!isOwnDir(dir, true, dirWhy)) {
            why = "The lock directory " + dir + " of VESPRALOCKDIR " + dirWhy;
        }
        if (!why.empty()) {
            why += ": no lock is shared with other processes (VESPRALOCKDIR must name a directory where every "
                   "process of the user can keep " + leaf + ")";
            tellOnce(c, why);
            return dir;
        }
    } else {
        const std::string shm = "/dev/shm";
        const std::string first = shm + "/" + leaf;
        std::string homeWhy;
        const std::string home = homeLockDir(uid, homeWhy);
        const std::string boot = bootId();
        const std::string mark = choiceMarkText(boot, namedMutexIdentity(shm.c_str()));
        std::string firstWhy;
        Place place = Place::Shut;
        if (!home.empty() && !boot.empty() && choiceMarkHolds(home, mark)) {
            dir = home;
            told = "The lock files are in " + home + ", not in " + first +
                   ", as for every process of the user in this boot";
        } else if ((place = tryShmPlace(first, firstWhy)) == Place::Own) {
            dir = first;
        } else if (place == Place::Failed) {
            why = "The lock directory " + first + " " + firstWhy + ": the locks are not shared with other processes";
            tellOnce(c, why);
            return first;
        } else {
            std::string homeDirWhy;
            if (!home.empty() && isOwnDir(home, true, homeDirWhy) &&
                (boot.empty() || putChoiceMark(home, mark, homeDirWhy))) {
                dir = home;
                told = "The lock directory " + first + " " + firstWhy + ": the lock files are in " + home +
                       " for every process of the user in this boot";
            } else {
                why = "No lock directory: " + first + " " + firstWhy + ", and " +
                      (home.empty() ? homeWhy : home + " " + homeDirWhy) +
                      "; no lock is shared with other processes: set VESPRALOCKDIR to a directory where every "
                      "process of the user can keep " + leaf;
                tellOnce(c, why);
                return first;
            }
        }
    }
    c.valid = true;
    c.uid = uid;
    c.base = key;
    c.dir = dir;
    c.identity = namedMutexIdentity(dir.c_str());
    if (!told.empty())
        tellOnce(c, told);
    return dir;
}

// Opens the lock file of a system name (a path in the user's lock
// directory): the descriptor, or -1 with the reason in why; dirTold is set
// when the reason is the lock directory's, which is told once for all names.
int openLockFile(const std::string& name, const std::string& path, std::string& why, bool& dirTold) {
    const uid_t me = geteuid();
    dirTold = false;
    std::string choiceWhy;
    chooseDir(choiceWhy);
    if (!choiceWhy.empty()) {
        why = "The lock \"" + name + "\" is not shared with other processes: " + choiceWhy;
        dirTold = true;
        return -1;
    }
    const std::string dir = path.substr(0, path.rfind('/'));
    std::string dirWhy;
    const int dfd = openOwnDir(dir, true, dirWhy);
    if (dfd < 0) {
        why = failureText(name, path, ("is refused: its directory " + dirWhy).c_str(), 0);
        return -1;
    }
    struct stat st;
    const std::string leaf = path.substr(dir.size() + 1);
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        fd = openat(dfd, leaf.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
        const int openErr = errno;
        if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me)) {
            close(fd);
            fd = -1;
        }
        if (fd >= 0)
            break;
        // Something of the user's own that is no lock file (a link, a
        // directory, a pipe) is replaced once; anything else is refused.
        struct stat at;
        const bool own = fstatat(dfd, leaf.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0 && at.st_uid == me &&
                         !S_ISREG(at.st_mode);
        if (attempt == 0 && own && unlinkat(dfd, leaf.c_str(), S_ISDIR(at.st_mode) ? AT_REMOVEDIR : 0) == 0)
            continue;
        // Another process of the user may have replaced it first: a name
        // that is gone or a regular file by now is opened once more.
        if (attempt == 0 && (fstatat(dfd, leaf.c_str(), &at, AT_SYMLINK_NOFOLLOW) != 0 ? errno == ENOENT
                                                                                       : S_ISREG(at.st_mode)))
            continue;
        why = openErr != 0 && !own && fstatat(dfd, leaf.c_str(), &at, AT_SYMLINK_NOFOLLOW) != 0
                  ? failureText(name, path, "cannot be made", openErr)
                  : failureText(name, path, "is refused: it is no lock file of the user", 0);
        close(dfd);
        return -1;
    }
    close(dfd);
    if (!markOpen(fd)) {
        why = failureText(name, path, "takes no record lock", errno);
        close(fd);
        return -1;
    }
    return fd;
}

// True when the description's file has lost its name (its directory was
// removed while it was open): the processes that open the name now meet
// another file.
bool detached(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_nlink == 0;
}

volatile unsigned char* mapMark(int fd);

// By the thread that holds the entry's part of the process: the lock file
// opened again at the name in the lock directory as chosen now (made again
// where it was), so that this process meets those that open the name now.
void reopenLockFile(Entry* e) {
    std::string why;
    bool dirTold = false;
    const std::string path = namedMutexPath(e->name.c_str());
    const int fd = openLockFile(e->name, path, why, dirTold);
    std::lock_guard<std::mutex> lk(g_tableGuard);
    unmapMark(e);
    close(e->fd);
    e->path = path;
    e->fd = fd;
    if (fd >= 0)
        e->mark = mapMark(fd);
    else if (!dirTold)
        reportOnce(e->name, why);
}

// Takes the file's hold within the time left (kInfinite: no limit): 0 held,
// ETIMEDOUT, or the error.
int lockFile(int fd, uint32_t timeoutMs, int64_t deadline) {
    struct flock fl = byteLock(F_WRLCK, kHoldByte);
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0)
        return 0;
    if (errno != EAGAIN && errno != EACCES)
        return errno;
    if (timeoutMs == kInfinite) {
        for (;;) {
            fl = byteLock(F_WRLCK, kHoldByte);
            if (fcntl(fd, F_OFD_SETLKW, &fl) == 0)
                return 0;
            if (errno != EINTR)
                return errno;
        }
    }
    long step = kFirstPollMs;
    for (;;) {
        const int64_t left = deadline - nowMs();
        if (left <= 0)
            return ETIMEDOUT;
        sleepMs(left < step ? static_cast<long>(left) : step);
        if (step < kLastPollMs)
            step *= 2;
        fl = byteLock(F_WRLCK, kHoldByte);
        if (fcntl(fd, F_OFD_SETLK, &fl) == 0)
            return 0;
        if (errno != EAGAIN && errno != EACCES)
            return errno;
    }
}

void unlockFile(int fd) {
    struct flock fl = byteLock(F_UNLCK, kHoldByte);
    fcntl(fd, F_OFD_SETLK, &fl);
}

// Maps the mark once the file's first block is there for good; null when
// it cannot be had.
volatile unsigned char* mapMark(int fd) {
    if (posix_fallocate(fd, 0, kMarkSize) != 0)
        return nullptr;
    void* p = mmap(nullptr, static_cast<size_t>(kMarkSize), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<volatile unsigned char*>(p);
}

// Under the hold: whether the last holder ended holding it; sets the mark.
bool takeMark(int fd, volatile unsigned char* mark) {
    if (mark != nullptr) {
        const bool set = mark[0] != 0;
        mark[0] = 1;
        return set;
    }
    unsigned char c = 0;
    const bool set = pread(fd, &c, 1, 0) == 1 && c != 0;
    const unsigned char one = 1;
    if (!set && pwrite(fd, &one, 1, 0) != 1) {
        // Without its block the mark is not kept: a holder's end goes
        // unnoticed, the hold still excludes.
    }
    return set;
}

void clearMark(int fd, volatile unsigned char* mark) {
    if (mark != nullptr) {
        mark[0] = 0;
        return;
    }
    const unsigned char zero = 0;
    if (pwrite(fd, &zero, 1, 0) != 1) {
        // No block, no mark.
    }
}

// Under g_tableGuard: frees an entry that has neither handles nor uses.
void settle(Entry* e) {
    if (e->refs.load() != 0 || e->uses.load() != 0)
        return;
    if (e->inTable) {
        if (g_tables != nullptr)
            g_tables->entries.erase(e->key);
        e->inTable = false;
        destroyEntry(e);
        freeTablesIfUnused();
        return;
    }
    destroyEntry(e);
}

void endUse(Entry* e) {
    if (e->uses.fetch_sub(1) == 1 && e->refs.load() == 0) {
        std::lock_guard<std::mutex> lk(g_tableGuard);
        settle(e);
    }
}

// Lets the next thread of the process in and ends the caller's use.
void releaseInProcess(Entry* e) {
    pthread_mutex_lock(&e->m);
    e->owner.store(0);
    if (e->waiters > 0)
        pthread_cond_signal(&e->cv);
    pthread_mutex_unlock(&e->m);
    endUse(e);
}

// Fork: the tables are taken over whole (no other thread of this copy is
// inside them). The child's only thread holds nothing that the parent's
// threads held, and opens descriptions of its own of the lock files, so
// that it never shares its parent's hold (a hold belongs to a description,
// which a fork shares).
void lockTablesForFork() {
    g_tableGuard.lock();
    g_dirGuard.lock();
}

void unlockTablesInParent() {
    g_dirGuard.unlock();
    g_tableGuard.unlock();
}

void takeOverTablesInChild() {
    t_threadToken = 0;
    if (g_tables != nullptr) {
        for (auto& item : g_tables->entries) {
            Entry* e = item.second;
            e->owner.store(0);
            e->uses.store(0);
            e->waiters = 0;
            e->depth = 0;
            e->fileHeld = false;
            e->broken.store(false);
            pthread_mutex_init(&e->m, nullptr);
            pthread_condattr_t ca;
            pthread_condattr_init(&ca);
            pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
            pthread_cond_init(&e->cv, &ca);
            pthread_condattr_destroy(&ca);
            if (e->fd < 0)
                continue;
            close(e->fd);
            e->fd = open(e->path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
            if (e->fd >= 0 && !markOpen(e->fd)) {
                close(e->fd);
                e->fd = -1;
            }
            if (e->fd < 0)
                reportOnce(e->name, failureText(e->name, e->path, "cannot be opened again after a fork", errno));
        }
    }
    g_dirGuard.unlock();
    g_tableGuard.unlock();
}

void registerForkHandlers() {
    [[maybe_unused]] static const bool registered =
        pthread_atfork(lockTablesForFork, unlockTablesInParent, takeOverTablesInChild) == 0;
}

Entry* newEntry() {
    std::unique_ptr<Entry> e(new (std::nothrow) Entry);
    if (e == nullptr || !initLocal(e.get()))
        return nullptr;
    return e.release();
}

}  // namespace

struct NamedMutex {
    Entry* entry = nullptr;
};

std::string namedMutexDir() {
    std::string why;
    return chooseDir(why);
}

std::string namedMutexIdentity(const char* path) {
    struct stat st;
    if (path == nullptr || *path == '\0' || stat(path, &st) != 0)
        return std::string();
    char text[48];
    std::snprintf(text, sizeof text, "%llx:%llu", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return text;
}

std::string namedMutexPath(const char* name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = namedMutexDir();
    out.push_back('/');
    if (name == nullptr)
        return out;
    const size_t head = out.size();
    for (const char* p = name; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
            c == '-') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    // "." and ".." are no names of files.
    if (out.size() - head <= 2 && out.find_first_not_of('.', head) == std::string::npos) {
        out.resize(head);
        for (const char* p = name; *p; ++p)
            out += "%2E";
    }
    if (out.size() - head > 200) {
        char tail[24];
        std::snprintf(tail, sizeof tail, "~%016llX", static_cast<unsigned long long>(fnv1a(name)));
        out.resize(head + 180);
        out += tail;
    }
    return out;
}

NamedMutex* namedMutexOpen(const char* name, MutexScope scope) {
    registerForkHandlers();
    try {
        std::unique_ptr<NamedMutex> m(new (std::nothrow) NamedMutex);
        if (m == nullptr)
            return nullptr;
        if (name == nullptr) {
            Entry* e = newEntry();
            if (e == nullptr)
                return nullptr;
            e->refs.store(1);
            m->entry = e;
            return m.release();
        }
        const bool system = scope == MutexScope::System;
        // A system name is the user's: a process that changed its user since
        // it opened the name meets the new user's.
        const std::string key =
            (system ? "S:" + std::to_string(static_cast<unsigned long>(geteuid())) + ":" : std::string("P:")) + name;
        std::lock_guard<std::mutex> lk(g_tableGuard);
        auto& table = tables().entries;
        auto it = table.find(key);
        Entry* e = nullptr;
        if (it != table.end()) {
            e = it->second;
        } else {
            e = newEntry();
            if (e == nullptr) {
                freeTablesIfUnused();
                return nullptr;
            }
            e->key = key;
            e->name = name;
            e->system = system;
            if (system) {
                e->path = namedMutexPath(name);
                std::string why;
                bool dirTold = false;
                e->fd = openLockFile(e->name, e->path, why, dirTold);
                if (e->fd >= 0)
                    e->mark = mapMark(e->fd);
                else if (!dirTold)
                    reportOnce(e->name, why);
            }
            table.emplace(key, e);
            e->inTable = true;
        }
        e->refs.fetch_add(1);
        m->entry = e;
        return m.release();
    } catch (...) {
        return nullptr;
    }
}

void namedMutexClose(NamedMutex* m) {
    if (m == nullptr)
        return;
    Entry* e = m->entry;
    delete m;
    std::lock_guard<std::mutex> lk(g_tableGuard);
    e->refs.fetch_sub(1);
    // Held or waited for here: the entry stays until that use ends.
    settle(e);
}

bool namedMutexIsShared(const NamedMutex* m) {
    return m != nullptr && m->entry->system && m->entry->fd >= 0 && !m->entry->broken.load();
}

uint32_t namedMutexLock(NamedMutex* m, uint32_t timeoutMs) {
    if (m == nullptr)
        return kWaitFailed;
    Entry* e = m->entry;
    const uint64_t self = threadToken();
    if (e->owner.load(std::memory_order_relaxed) == self) {
        ++e->depth;
        return kWaitObject0;
    }
    const int64_t deadline = timeoutMs == kInfinite ? 0 : nowMs() + timeoutMs;
    e->uses.fetch_add(1);
    // This process's part first.
    pthread_mutex_lock(&e->m);
    if (e->owner.load() != 0) {
        struct timespec until;
        if (timeoutMs != kInfinite) {
            until.tv_sec = static_cast<time_t>(deadline / 1000);
            until.tv_nsec = static_cast<long>(deadline % 1000) * 1000000L;
        }
        ++e->waiters;
        while (e->owner.load() != 0) {
            if (timeoutMs == kInfinite) {
                pthread_cond_wait(&e->cv, &e->m);
            } else if (pthread_cond_timedwait(&e->cv, &e->m, &until) == ETIMEDOUT && e->owner.load() != 0) {
                --e->waiters;
                pthread_mutex_unlock(&e->m);
                endUse(e);
                return kWaitTimeout;
            }
        }
        --e->waiters;
    }
    e->owner.store(self);
    pthread_mutex_unlock(&e->m);

    // Then the other processes'.
    bool abandoned = false;
    e->fileHeld = false;
    // A file that lost its name, or none had when the name was opened (no
    // room, no lock directory yet): tried again at every lock.
    if (e->system && (e->fd < 0 || detached(e->fd)))
        reopenLockFile(e);
    if (e->fd >= 0) {
        const int r = lockFile(e->fd, timeoutMs, deadline);
        if (r == ETIMEDOUT) {
            releaseInProcess(e);
            return kWaitTimeout;
        }
        if (r == 0) {
            e->fileHeld = true;
            abandoned = takeMark(e->fd, e->mark);
        } else {
            e->broken.store(true);
            std::lock_guard<std::mutex> lk(g_tableGuard);
            reportOnce(e->name, failureText(e->name, e->path, "takes no record lock", r));
        }
    }
    e->depth = 1;
    return abandoned ? kWaitAbandoned : kWaitObject0;
}

bool namedMutexUnlock(NamedMutex* m) {
    if (m == nullptr)
        return false;
    Entry* e = m->entry;
    if (e->owner.load(std::memory_order_relaxed) != threadToken())
        return false;
    if (--e->depth > 0)
        return true;
    if (e->fileHeld) {
        e->fileHeld = false;
        clearMark(e->fd, e->mark);
        unlockFile(e->fd);
    }
    releaseInProcess(e);
    return true;
}

struct NamedHold {
    int fd = -1;
};

NamedHold* namedHoldTry(const char* name, HoldResult& result, std::string& why) {
    result = HoldResult::NotShared;
    if (name == nullptr)
        return nullptr;
    try {
        const std::string shown(name);
        const std::string path = namedMutexPath(name);
        bool dirTold = false;
        const int fd = openLockFile(shown, path, why, dirTold);
        if (fd < 0) {
            std::lock_guard<std::mutex> lk(g_tableGuard);
            if (!dirTold)
                reportOnce(shown, why);
            return nullptr;
        }
        const int err = lockFile(fd, 0, nowMs());
        if (err != 0) {
            close(fd);
            if (err == ETIMEDOUT) {
                result = HoldResult::Busy;
            } else {
                why = failureText(shown, path, "takes no record lock", err);
                std::lock_guard<std::mutex> lk(g_tableGuard);
                reportOnce(shown, why);
            }
            return nullptr;
        }
        const bool abandoned = takeMark(fd, nullptr);
        NamedHold* hold = new (std::nothrow) NamedHold;
        if (hold == nullptr) {
            close(fd);
            return nullptr;
        }
        hold->fd = fd;
        result = abandoned ? HoldResult::Abandoned : HoldResult::Held;
        return hold;
    } catch (...) {
        return nullptr;
    }
}

void namedHoldRelease(NamedHold* hold) {
    if (hold == nullptr)
        return;
    clearMark(hold->fd, nullptr);
    // The hold belongs to this description: closing it releases it.
    unlockFile(hold->fd);
    close(hold->fd);
    delete hold;
}

std::vector<std::string> namedMutexTakeReports() {
    std::vector<std::string> out;
    std::lock_guard<std::mutex> lk(g_tableGuard);
    {
        std::lock_guard<std::mutex> dirLock(g_dirGuard);
        if (g_dirChoice != nullptr)
            out.swap(g_dirChoice->pending);
    }
    if (g_tables != nullptr)
        out.insert(out.end(), g_tables->pending.begin(), g_tables->pending.end());
    if (g_tables != nullptr)
        g_tables->pending.clear();
    return out;
}

bool namedMutexInUse(const char* name) {
    if (name == nullptr)
        return false;
    {
        // A handle of this process, of either scope, whether or not its
        // lock file could be had.
        std::lock_guard<std::mutex> lk(g_tableGuard);
        if (g_tables != nullptr) {
            const std::string system = "S:" + std::to_string(static_cast<unsigned long>(geteuid())) + ":" + name;
            for (const std::string& key : {std::string("P:") + name, system}) {
                auto it = g_tables->entries.find(key);
                if (it != g_tables->entries.end() && it->second->refs.load() > 0)
                    return true;
            }
        }
    }
    const int fd = open(namedMutexPath(name).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    struct flock fl = byteLock(F_WRLCK, kOpenByte);
    // Only a lock file of the user's own tells.
    const bool inUse = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                       fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    close(fd);
    return inUse;
}

}  // namespace pv
