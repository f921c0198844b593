/*
 * Wraps POSIX file calls for paths, listings, removal, private files, locks and notes about
 * temporary files. openOwnFile opens first and judges the descriptor afterwards through
 * takeOwnFile, so the file checked is the file used; ownFileRefusal turns the errno of a refusal
 * into words. FindWalk holds an open directory between first, next and close. writeTempNote and
 * removeNotedTemp form a pair: one records a temporary file's name, the other deletes what the
 * record names.
 */
#include "platform/pv_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pv {
namespace {

FileKind kindOf(mode_t mode) {
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Directory;
    if (S_ISLNK(mode))
        return FileKind::Link;
    return FileKind::Other;
}

void fillInfo(const struct stat& st, FileInfo* info) {
    info->kind = kindOf(st.st_mode);
    info->size = static_cast<int64_t>(st.st_size);
    info->accessTime = static_cast<int64_t>(st.st_atime);
    info->modifyTime = static_cast<int64_t>(st.st_mtime);
    info->device = static_cast<uint64_t>(st.st_dev);
    info->inode = static_cast<uint64_t>(st.st_ino);
    info->links = static_cast<uint64_t>(st.st_nlink);
}

bool isDots(const char* n) {
    return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0));
}

// Deepest level removeTree descends to (one descriptor is open per level).
constexpr int kMaxTreeDepth = 256;

// Empties the directory open at 'fd' (which this function closes).
void emptyDir(int fd, int depth) {
    // On success the stream owns fd: the calls below may still use it, but closedir is what closes
    // it.
    DIR* d = fdopendir(fd);
    if (d == nullptr) {
        ::close(fd);
        return;
    }
    // Names are gathered before anything is deleted, since removing entries while readdir runs may
    // upset the listing.
    std::vector<std::string> names;
    while (struct dirent* e = readdir(d)) {
        if (!isDots(e->d_name))
            names.emplace_back(e->d_name);
    }
    for (const auto& n : names) {
        struct stat st;
        if (fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            // removeTree starts at depth 1. A directory met at depth 256 is not entered, and
            // unlinkat then removes it only if it is empty.
            if (depth < kMaxTreeDepth) {
                // O_NOFOLLOW makes the open fail if the name became a symbolic link after fstatat,
                // so the descent does not go through it.
                int sub = openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0)
                    emptyDir(sub, depth + 1);
            }
            unlinkat(fd, n.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(fd, n.c_str(), 0);
        }
    }
    closedir(d);
}

}  // namespace

std::string nativePath(const char* path) {
    std::string s(path ? path : "");
    for (char& c : s)
        if (c == '\\')
            c = '/';
    return s;
}

bool fileInfo(const std::string& path, FileInfo* info, bool followLinks) {
    if (path.empty())
        return false;
    struct stat st;
    int r = followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
    if (r != 0)
        return false;
    if (info)
        fillInfo(st, info);
    return true;
}

bool sameFile(const std::string& a, const std::string& b) {
    FileInfo fa, fb;
    // Inode numbers are unique only within one device, so both must agree. A path whose status
    // cannot be read equals nothing.
    return fileInfo(a, &fa) && fileInfo(b, &fb) && fa.device == fb.device && fa.inode == fb.inode;
}

bool readDir(const std::string& dir, std::vector<std::string>* names) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr)
        return false;
    while (struct dirent* e = readdir(d)) {
        if (!isDots(e->d_name) && names)
            names->emplace_back(e->d_name);
    }
    closedir(d);
    return true;
}

bool removeIfPresent(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool removeTree(const std::string& dir) {
    if (dir.empty())
        return false;
    struct stat st;
    // Uses lstat, so that a symbolic link to a directory is refused rather than its target
    // emptied.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    emptyDir(fd, 1);
    // emptyDir reports no errors; anything it could not delete makes this rmdir fail, which is how
    // the caller learns of it.
    return rmdir(dir.c_str()) == 0;
}

// Matches with one remembered star instead of recursion: on a mismatch the last '*' takes one more
// byte and matching resumes after it. With "*ab" and "aab", the first 'a' matches, 'b' fails
// against the second 'a', resume moves on by one and "ab" then fits. Bytes are compared with case;
// '?' takes exactly one.
bool wildcardMatch(const char* pattern, const char* name) {
    if (pattern == nullptr || name == nullptr)
        return false;
    // Accepts names without a dot too, which the loop below would reject.
    if (strcmp(pattern, "*.*") == 0)
        return true;
    const char* p = pattern;
    const char* n = name;
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*n) {
        if (*p == '*') {
            star = p++;
            resume = n;
        } else if (*p == '?' || *p == *n) {
            ++p;
            ++n;
        } else if (star) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*')
        ++p;
    return *p == 0;
}

FindWalk::~FindWalk() {
    close();
}

void FindWalk::close() {
    if (m_dir != nullptr) {
        closedir(static_cast<DIR*>(m_dir));
        m_dir = nullptr;
    }
}

bool FindWalk::first(const std::string& dir, const std::string& pattern, std::string* name) {
    close();
    m_pattern = pattern;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr)
        return false;
    // Stays open even when nothing matches, until close, another call of first or the destructor.
    m_dir = d;
    return next(name);
}

bool FindWalk::next(std::string* name) {
    if (m_dir == nullptr)
        return false;
    DIR* d = static_cast<DIR*>(m_dir);
    while (struct dirent* e = readdir(d)) {
        // "." and ".." are tested like other names here, unlike in readDir, so the pattern "*"
        // returns them.
        if (wildcardMatch(m_pattern.c_str(), e->d_name)) {
            if (name)
                name->assign(e->d_name);
            return true;
        }
    }
    return false;
}

namespace {

// 0 when what the status tells of is a regular file of the calling user;
// otherwise the errno it is refused with.
int ownFileRefused(const struct stat& st) {
    if (S_ISLNK(st.st_mode))
        return ELOOP;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (!S_ISREG(st.st_mode))
        return ENXIO;
    if (st.st_uid != geteuid())
        return EPERM;
    return 0;
}

// 0 when the descriptor is a regular file of the calling user, now without
// group and other bits, blocking again and, with empty, emptied; otherwise the
// errno it is refused with.
int takeOwnFile(int fd, bool empty) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return errno;
    if (const int refused = ownFileRefused(st))
        return refused;
    // Permission bits of group and others are dropped: 0644 becomes 0600.
    if ((st.st_mode & 077) != 0 && fchmod(fd, st.st_mode & 07700) != 0)
        return errno;
    const int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0)
        return errno;
    // Comes last, so a file refused above keeps its content.
    if (empty && ftruncate(fd, 0) != 0)
        return errno;
    return 0;
}

}  // namespace

FILE* openOwnFile(const std::string& path, const char* mode) {
    if (path.empty() || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    int flags = 0;
    switch (mode[0]) {
    case 'r': flags = 0; break;
    case 'w': flags = O_CREAT; break;  // emptied once it is known to be ours
    case 'a': flags = O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
    }
    bool update = false;
    // 'x' is accepted only with 'w'; 'b' and 'e' change nothing, as O_CLOEXEC is set for every
    // open.
    for (const char* m = mode + 1; *m != 0; ++m) {
        if (*m == '+')
            update = true;
        else if (*m == 'x' && mode[0] == 'w')
            flags |= O_EXCL;
        else if (*m != 'b' && *m != 'e') {
            errno = EINVAL;
            return nullptr;
        }
    }
    flags |= update ? O_RDWR : (mode[0] == 'r' ? O_RDONLY : O_WRONLY);
    // Without blocking, so that a FIFO at the name cannot hold the open; a
    // terminal at the name is refused without becoming the process's own.
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) {
        // The system may refuse what stands there before it is seen here
        // (another user's file of mode 0600): it is refused as such.
        const int error = errno;
        struct stat st;
        const int refused = error == EACCES && lstat(path.c_str(), &st) == 0 ? ownFileRefused(st) : 0;
        errno = refused != 0 ? refused : error;
        return nullptr;
    }
    const int refused = takeOwnFile(fd, mode[0] == 'w');
    if (refused != 0) {
        ::close(fd);
        errno = refused;
        return nullptr;
    }
    // The stream keeps the access of the descriptor; 'x' and 'e' are done.
    const char* how = update ? (mode[0] == 'r' ? "r+" : (mode[0] == 'w' ? "w+" : "a+"))
                             : (mode[0] == 'r' ? "r" : (mode[0] == 'w' ? "w" : "a"));
    FILE* f = fdopen(fd, how);
    if (f == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return f;
}

// The codes are those of ownFileRefused; open itself also gives ELOOP for a link under O_NOFOLLOW.
// Other errors give null.
const char* ownFileRefusal(int error) {
    switch (error) {
    case ELOOP: return "a symbolic link";
    case EISDIR: return "a directory";
    case ENXIO: return "not a regular file";
    case EPERM: return "another user's file";
    default: return nullptr;
    }
}

// Continues after short writes and interruptions. Another error ends the loop, so a result below
// length means the data is incomplete.
size_t writeFully(int fd, const char* data, size_t length) {
    size_t written = 0;
    while (written < length) {
        const ssize_t n = ::write(fd, data + written, length - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    return written;
}

bool tryLockFile(int fd, FileLock how) {
    // With LOCK_NB a conflicting lock held elsewhere gives false at once, with errno EWOULDBLOCK.
    const int op = (how == FileLock::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    int r;
    do {
        r = flock(fd, op);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

namespace {

// Sets (F_WRLCK) or clears (F_UNLCK) the record lock of the open file on the
// whole file without waiting; the fcntl result.
int setRecordLock(int fd, short type) {
    // Zero start and length cover the whole file, however far it grows; F_OFD_SETLK also needs
    // l_pid to be zero.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    int r;
    do {
        // The lock belongs to the open file description, so closing another descriptor of the same
        // file does not drop it, as it would a classic record lock.
        r = fcntl(fd, F_OFD_SETLK, &lock);
    } while (r != 0 && errno == EINTR);
    return r;
}

}  // namespace

bool tryLockRecord(int fd) {
    if (setRecordLock(fd, F_WRLCK) == 0)
        return true;
    // Both codes mean that a conflicting lock is held; the caller sees a single one, the same as
    // from tryLockFile.
    if (errno == EACCES || errno == EAGAIN)
        errno = EWOULDBLOCK;
    return false;
}

void unlockRecord(int fd) {
    (void)setRecordLock(fd, F_UNLCK);
}

bool descriptorInfo(int fd, FileInfo* info) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    if (info)
        fillInfo(st, info);
    return true;
}

int openToProbe(const std::string& path) {
    if (path.empty())
        return -1;
    // Non-blocking, so a FIFO without a writer does not hold the open; a symbolic link as the last
    // component is refused. The caller closes the descriptor.
    return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

void closeDescriptor(int fd) {
    if (fd >= 0)
        ::close(fd);
}

bool renamePath(const std::string& from, const std::string& to) {
    return !from.empty() && !to.empty() && ::rename(from.c_str(), to.c_str()) == 0;
}

std::string currentDir() {
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf) == nullptr)
        return std::string();
    return std::string(buf);
}

// Works on the text alone, so ".." drops the preceding name even where that is a symbolic link.
// "/a/./b/../c/" gives "/a/c/", "/../a" gives "/a", and an empty path gives the current directory.
std::string absolutePath(const std::string& path) {
    std::string p = nativePath(path.c_str());
    if (p.empty() || p[0] != '/') {
        std::string cwd = currentDir();
        if (cwd.empty())
            return std::string();
        p = p.empty() ? cwd : cwd + "/" + p;
    }
    const bool trailing = p.size() > 1 && p.back() == '/';
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos)
            j = p.size();
        std::string part = p.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& part : parts) {
        out += '/';
        out += part;
    }
    if (out.empty())
        return "/";
    if (trailing)
        out += '/';
    return out;
}

bool writeTempNote(const std::string& note, const std::string& tempName) {
    const std::string aside = note + ".new";
    const std::string text = tempName + "\n";
    // The text goes to a side file and reaches the real name by rename, so a reader finds the old
    // note or the whole new one.
    const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = writeFully(fd, text.data(), text.size()) == text.size();
    // close stands first in the condition so that it runs even after a failed write; its own error
    // counts too.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(aside.c_str(), note.c_str()) == 0;
    if (!ok)
        ::unlink(aside.c_str());
    return ok;
}

std::string removeNotedTemp(const std::string& note) {
    std::string removed;
    const int fd = ::open(note.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        ::close(fd);
        // A note that is not whole names nothing.
        if (n > 1 && buf[n - 1] == '\n') {
            const std::string left(buf, static_cast<size_t>(n - 1));
            struct stat st;
            // Only a regular file of the calling user is deleted; lstat keeps a symbolic link from
            // passing as its target.
            if (::lstat(left.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                ::unlink(left.c_str()) == 0)
                removed = left;
        }
    }
    ::unlink(note.c_str());
    // Empty when no temporary file was deleted; the note itself is unlinked either way.
    return removed;
}

}  // namespace pv
