// File-system layer: separators, file tests, directory listing, the wildcard
// walk, tree removal that never follows links, and lexical absolute paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pv {

// '\' and '/' both separate on input; the native separator is '/'.
inline bool isSeparator(char c) { return c == '/' || c == '\\'; }
// The text with every '\' replaced by '/'; null gives an empty text.
std::string nativePath(const char* path);

enum class FileKind { None, Regular, Directory, Link, Other };

struct FileInfo {
    FileKind kind = FileKind::None;
    int64_t size = 0;
    int64_t accessTime = 0;  // seconds since 1970
    int64_t modifyTime = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t links = 0;  // names of the file (0: removed from every directory)
};

// stat (follows links) or lstat of a native path. False when it fails.
bool fileInfo(const std::string& path, FileInfo* info, bool followLinks = true);
// True when the two paths name one existing file.
bool sameFile(const std::string& a, const std::string& b);

// Entry names of a directory ("." and ".." left out), in the order the system
// gives them. False when the directory cannot be read.
bool readDir(const std::string& dir, std::vector<std::string>* names);

// Removes a directory tree. Links and other non-directories are unlinked,
// never followed; the walk works relative to directory descriptors opened with
// O_NOFOLLOW. A 'dir' that is itself a link is refused. True when 'dir' is gone.
bool removeTree(const std::string& dir);
// Removes what stands at the path (not a directory): true when nothing is
// there afterwards; false, with errno, when something there cannot be
// removed.
bool removeIfPresent(const std::string& path);

// Windows-style wildcard match of a name: '*' any run, '?' one character,
// "*.*" everything; case-sensitive.
bool wildcardMatch(const char* pattern, const char* name);

// A walk over the entries of one directory that match a wildcard pattern.
class FindWalk {
public:
    FindWalk() = default;
    ~FindWalk();
    FindWalk(const FindWalk&) = delete;
    FindWalk& operator=(const FindWalk&) = delete;

    // Opens 'dir' (empty: the current directory) and finds the first entry
    // matching 'pattern' ("." and ".." included). False when none.
    bool first(const std::string& dir, const std::string& pattern, std::string* name);
    bool next(std::string* name);
    void close();
    bool isOpen() const { return m_dir != nullptr; }

private:
    void* m_dir = nullptr;  // DIR*
    std::string m_pattern;
};

// Opens a file that the program keeps for itself (a log, a transaction or
// counter file, an answer file, a journal) as fopen does for 'mode': "r", "w",
// "a", "r+", "w+" or "a+", with 'b' and 'e' allowed (no effect), and 'x' after
// a "w" mode: the file must not exist yet. A file it creates gets mode 0600
// (less the umask); the descriptor is closed on exec, and a terminal at the
// name never becomes the process's controlling terminal. What stands at the name
// is used only when it is a regular file of the calling user (effective id),
// which then loses its group and other bits ("w" empties it only then).
// Anything else is refused, untouched, with errno:
//   ELOOP   a symbolic link (never followed);
//   EISDIR  a directory;
//   ENXIO   a FIFO, socket or device (opened without blocking, so that a
//           FIFO cannot hold the open, and closed at once);
//   EPERM   another user's file (also when the system refuses to open it).
// Null when the file is refused, cannot be opened or the mode is not one of
// these (EINVAL), with errno set. ownFileRefusal turns errno into a text for
// the caller's log line.
FILE* openOwnFile(const std::string& path, const char* mode);
// Why a failed openOwnFile refused what stands at the name, for a log line
// ("<path> is <text>"): "a symbolic link", "a directory", "not a regular
// file", "another user's file"; null when errno means another failure.
const char* ownFileRefusal(int error);
// Writes the bytes to a descriptor, going on after a write the system cut
// short or a signal interrupted; the count written, less than length when a
// write failed (errno then tells why).
size_t writeFully(int fd, const char* data, size_t length);

// Descriptors for locks and identities. Locks are the system's advisory
// whole-file locks (flock): held by the open file, so two opens of one file
// are two holders even in one process, and released when the holder's last
// descriptor closes (or its process ends).
enum class FileLock { Shared, Exclusive };
// Takes the lock without waiting. False when another holder's lock is in
// the way (errno EWOULDBLOCK) or the call fails (errno as it says).
bool tryLockFile(int fd, FileLock how);
// The identity and size of an open descriptor. False when it fails.
bool descriptorInfo(int fd, FileInfo* info);
// A second lock of an open file, which the flock locks above do not meet:
// an exclusive record lock of the whole file, held by the open file (not the
// process) and released when it is unlocked or the open file's last
// descriptor closes. Only a process that may open the file for writing can
// take it; the descriptor must be open for writing. Taken without waiting:
// false when another holder has it (errno EWOULDBLOCK) or the call fails
// (errno as it says).
bool tryLockRecord(int fd);
void unlockRecord(int fd);
// Opens what stands at a path for reading only, to learn its identity or to
// lock it: never through a symbolic link, never waiting for a FIFO's other
// end, never as the controlling terminal. -1 when it cannot be opened.
int openToProbe(const std::string& path);
void closeDescriptor(int fd);
// Renames a file, replacing what stands at 'to' (not a directory). False
// when it fails, with errno.
bool renamePath(const std::string& from, const std::string& to);

// The note of a temporary file that a writer makes beside the file it
// replaces (one name a note), so that a writer after a kill removes what the
// killed one left, by the name it recorded and never by a pattern. The note
// is written aside and renamed, so it is read whole or not at all. False
// when it cannot be written.
bool writeTempNote(const std::string& note, const std::string& tempName);
// Removes the file the note names when it is a regular file of the calling
// user (a link is never followed), then the note: the name removed, empty
// when nothing was.
std::string removeNotedTemp(const std::string& note);

// Current working directory; empty when it cannot be read.
std::string currentDir();

// Absolute form of a path without touching the file system beyond the current
// directory: relative paths are taken from it, "." and ".." and repeated
// separators are resolved lexically, '\' becomes '/', a final separator stays.
// Empty when the current directory is unknown.
std::string absolutePath(const std::string& path);

}  // namespace pv
