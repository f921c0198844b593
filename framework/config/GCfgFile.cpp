/*
 * Changes one setting of a configuration file by writing a complete new copy and renaming it over
 * the old one. updateProp and delProp both end in rewrite, which resolves links, takes the
 * EditLock, copies the old text to the .sav file, then reads that copy line by line into a TempOut
 * and commits it. EditLock and TempOut work as a pair: TempOut has the lock note the temporary
 * file's name before the file is made, and clears the note once the file is gone.
 */
#include "framework/config/GCfgFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "framework/base/GStringUtils.h"
#include "framework/config/AProperties.h"
#include "framework/logger/LogHelper.h"
#include "framework/sys/AFile.h"
#include "framework/sys/IGSystem.h"
#include "framework/sys/SysUtils.h"
#include "platform/pv_fs.h"
#include "platform/pv_named_mutex.h"

namespace basalt::config {

using basalt::base::GRefPtr;
using basalt::base::GStringUtils;
using basalt::io::file::AFile;
using basalt::io::file::IFileConst;
using basalt::logger::LogHelper;
using String = GCfgFile::String;

namespace {

// Lines go out with CR LF whatever end they had, because withoutLineEnd strips the old one first.
constexpr char LINE_END[] = "\r\n";

// A break inside a key or value would turn one setting into two lines, so rewrite refuses such
// text before it changes anything.
bool hasLineBreak(const String& text) {
    return text.find('\r') != String::npos || text.find('\n') != String::npos;
}

// Strips one line end: "a=1\r\n" and "a=1\n" both give "a=1". A "\r" with no "\n" after it stays.
String withoutLineEnd(String line) {
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
    }
    return line;
}

// Reads one whole line (line end kept) however long it is; false at the end.
bool readWholeLine(AFile* file, String* line) {
    line->clear();
    char buffer[2048];
    for (;;) {
        const int32_t n = file->readLine(buffer, sizeof buffer);
        // A last line without "\n" is still handed out; the call after it finds nothing, leaves
        // the string empty and returns false.
        if (n <= 0)
            return !line->empty();
        line->append(buffer, static_cast<size_t>(n));
        if (buffer[n - 1] == '\n')
            return true;
    }
}

bool writeAll(int fd, const char* data, size_t length) {
    return pv::writeFully(fd, data, length) == length;
}

// Copies the file to a new target that gets the source's permissions.
bool copyKeepingMode(const String& source, const String& target) {
    struct stat st;
    if (::stat(source.c_str(), &st) != 0)
        return false;
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const mode_t mode = st.st_mode & 07777;
    // Made with owner rights at most, so a 0644 source gives a 0600 copy while it is being filled.
    // O_EXCL makes an existing target a failure, which is why rewrite deletes the old .sav first.
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        // A read broken off by a signal is tried again; other errors end the copy.
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (!writeAll(out, buffer, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    // fchmod sets the full mode, which the umask would have cut down at open. The sync comes
    // before success is reported, because rewrite goes on to replace the original with this copy
    // as the only old text.
    ok = ok && ::fchmod(out, mode) == 0 && ::fsync(out) == 0;
    if (::close(out) != 0)
        ok = false;
    ::close(in);
    if (!ok)
        ::unlink(target.c_str());
    return ok;
}

// The output of an edit: "<file>.tmp." with a suffix of its own (made
// 0600, then given the file's mode), renamed over the file by commit. Its
// name is recorded with the edit's lock before the file is made.
class TempOut {
public:
    TempOut(const String& path, GCfgFile::EditLock& lock) : m_path(path), m_lock(lock) {
        struct stat st;
        const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
        static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device random;
        int fd = -1;
        // Only a name already taken (EEXIST) leads to another try, up to 100. Other errors, such
        // as a directory without write permission, would most likely repeat, so they end the loop.
        for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
            std::string name = std::string(path.c_str()) + ".tmp.";
            for (int i = 0; i < 6; ++i)
                name.push_back(letters[random() % (sizeof letters - 1)]);
            // Set before the open, so that name() can tell rewrite's error message which file
            // failed.
            m_temp = name.c_str();
            // Without its note a file an edit's kill leaves stays there.
            (void)m_lock.recordTemp(name);
            fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd >= 0) {
            (void)::fchmod(fd, mode);
            m_file = ::fdopen(fd, "wb");
            if (m_file == nullptr) {
                ::close(fd);
                ::unlink(m_temp.c_str());
            }
        }
        // No temporary file of this edit remains at this point. A note left behind could name a
        // file that belongs to someone else, and the next edit would remove it.
        if (m_file == nullptr)
            m_lock.clearTemp();
    }
    // Covers an edit given up before commit, by an early return or an exception: the output is
    // removed and the target stays untouched. After commit m_file is null and nothing happens
    // here.
    ~TempOut() {
        if (m_file != nullptr) {
            std::fclose(m_file);
            ::unlink(m_temp.c_str());
            m_lock.clearTemp();
        }
    }
    TempOut(const TempOut&) = delete;
    TempOut& operator=(const TempOut&) = delete;

    bool isOpen() const { return m_file != nullptr; }
    const String& name() const { return m_temp; }
    // A short write is only remembered in m_failed; commit checks it, so rewrite can emit lines
    // without testing each one.
    void line(const String& text) {
        if (m_file == nullptr)
            return;
        if (std::fwrite(text.data(), 1, text.size(), m_file) != text.size() ||
            std::fwrite(LINE_END, 1, 2, m_file) != 2)
            m_failed = true;
    }
    bool commit() {
        if (m_file == nullptr)
            return false;
        // The data has to reach the disk before the rename, or a crash could leave the file's name
        // on contents that were never written. After an earlier failure the flush and sync are
        // skipped, but the stream is still closed.
        bool ok = !m_failed && std::fflush(m_file) == 0 && ::fsync(fileno(m_file)) == 0;
        if (std::fclose(m_file) != 0)
            ok = false;
        m_file = nullptr;
        ok = ok && std::rename(m_temp.c_str(), m_path.c_str()) == 0;
        if (!ok)
            ::unlink(m_temp.c_str());
        // Cleared last: until the rename or unlink has run, the note must still name the file for
        // the next edit to clean up.
        m_lock.clearTemp();
        return ok;
    }

private:
    String m_path;
    // Must outlive this object, whose destructor calls clearTemp.
    GCfgFile::EditLock& m_lock;
    String m_temp;
    FILE* m_file = nullptr;
    bool m_failed = false;
};

}  // namespace

// Ends in one of three states: not held, held in this process alone with m_sNote empty, or held
// and shared with m_sNote set. Callers must test isHeld before they edit.
GCfgFile::EditLock::EditLock(const String& path, LogHelper& log) {
    const String name = editLockName(path);
    if (name.empty()) {
        log.setError(-1);
        log.trace(6, "Error, the directory of %s cannot be read: no edit", path.c_str());
        return;
    }
    m_pMutex = std::make_unique<basalt::base::GMutex>(name.c_str(), basalt::base::GMutex::Scope::System);
    if (m_pMutex->lock(EDIT_LOCK_WAIT_MS) == basalt::base::GMutex::LOCK_TIMEOUT) {
        log.setError(-1);
        log.trace(6, "Error, another edit of %s holds it past %u ms: no edit", path.c_str(),
                  static_cast<unsigned>(EDIT_LOCK_WAIT_MS));
        return;
    }
    m_bHeld = true;
    if (!m_pMutex->isShared()) {
        // No lock file at all: the edit still runs (written aside and
        // renamed), without keeping other processes' edits out.
        static std::atomic<bool> s_told{false};
        // exchange returns the old value, so of several threads arriving together just one writes
        // the message.
        if (!s_told.exchange(true)) {
            for (const std::string& text : pv::namedMutexTakeReports())
                log.trace(6, "%s", text.c_str());
            log.trace(5, "No lock file can be had: configuration files are edited without keeping other "
                         "processes' edits out (%s the first)", path.c_str());
        }
        return;
    }
    // From here on m_sNote is not empty, which makes isShared true and lets recordTemp and
    // clearTemp act on a real file.
    m_sNote = pv::namedMutexPath(name.c_str()) + "%edit";
    // An edit that ended with its process left the file old or new (the
    // rename is one step), and perhaps the temporary file it recorded.
    const std::string left = pv::removeNotedTemp(m_sNote);
    if (!left.empty())
        log.trace(5, "The last edit of %s ended with its process: %s removed", path.c_str(), left.c_str());
}

bool GCfgFile::EditLock::recordTemp(const std::string& name) {
    return m_sNote.empty() || pv::writeTempNote(m_sNote, name);
}

void GCfgFile::EditLock::clearTemp() {
    if (!m_sNote.empty())
        ::unlink(m_sNote.c_str());
}

// A lock that timed out was never acquired, so it must not be released.
GCfgFile::EditLock::~EditLock() {
    if (m_bHeld)
        m_pMutex->unlock();
}

namespace {

// The key of a line that may be commented out: leading blanks and comment
// marks are passed over.
String commentedLineKey(const String& line) {
    // " # port = 80", "!#port=80" and "port = 80" all give "port": after the leading blanks, marks
    // and blanks may come in any mix.
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    while (i < line.size() && (line[i] == '#' || line[i] == '!' || line[i] == ' ' || line[i] == '\t'))
        ++i;
    return GCfgFile::lineKey(line.substr(i));
}

}  // namespace

GCfgFile::GCfgFile(const LoggerRef& logger, const char* path)
    : m_sPath(basalt::utils::normalizePath(path)), m_rpLogger(logger) {}

GCfgFile::~GCfgFile() = default;

const char* GCfgFile::getClassName() const {
    return CLASS_NAME;
}

// "/etc/app.cfg" gives "/etc/app.sav". A dot in a directory name or at the start of the file name
// is no extension: "/a.b/conf" gives "/a.b/conf.sav" and ".cfg" gives ".cfg.sav".
String GCfgFile::savName(const String& path) {
    const String native = basalt::utils::normalizePath(path.c_str());
    const size_t slash = native.rfind('/');
    const size_t nameStart = slash == String::npos ? 0 : slash + 1;
    const size_t dot = native.rfind('.');
    String stem = native;
    if (dot != String::npos && dot > nameStart)
        stem.resize(dot);
    return stem + ".sav";
}

String GCfgFile::editTarget(const String& path) {
    const String native = basalt::utils::normalizePath(path.c_str());
    struct stat st;
    // lstat looks at the last path component itself, so a link among the parent directories is not
    // resolved here; editLockName copes with that by using the directory's identity, not its
    // spelling.
    if (::lstat(native.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return native;
    char* real = ::realpath(native.c_str(), nullptr);
    if (real == nullptr)
        return native;
    const String target(real);
    std::free(real);
    return target;
}

// For "/etc/app.cfg" the name is "GCfgFile:", the identity of "/etc", then "/app.cfg". Links are
// resolved first, so an edit through a link and one of the file itself take the same lock.
String GCfgFile::editLockName(const String& path) {
    const String full = basalt::utils::getFullPathName(editTarget(path).c_str());
    const size_t slash = full.find_last_of('/');
    if (full.empty() || slash == String::npos || slash + 1 == full.size())
        return String();
    const String dir = slash == 0 ? String("/") : String(full.substr(0, slash));
    const std::string id = pv::namedMutexIdentity(dir.c_str());
    if (id.empty())
        return String();
    String name("GCfgFile:");
    name += id.c_str();
    name += full.substr(slash);
    return name;
}

String GCfgFile::lineKey(const String& line) {
    String key;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\') {
            if (i + 1 < line.size())
                key.push_back(line[++i]);
            continue;
        }
        if (c == ' ' || c == '\t' || c == ':' || c == '=' || c == '\r' || c == '\n')
            break;
        key.push_back(c);
    }
    return key;
}

bool GCfgFile::updateProp(const String& key, const String& value, bool keepOld) {
    return rewrite(key, &value, keepOld);
}

bool GCfgFile::delProp(const String& key) {
    return rewrite(key, nullptr, false);
}

// A null value selects deletion, which comments lines out. Up to the commit a failure leaves the
// target as it was, though the .sav copy may already be gone or new.
bool GCfgFile::rewrite(const String& key, const String* value, bool keepOld) {
    LogHelper log(m_rpLogger.get(), value != nullptr ? "GCfgFile::updateProp" : "GCfgFile::delProp");
    try {
        basalt::sys::AGSystem* system = basalt::sys::getSystem();
        if (system == nullptr)
            return false;
        if (value != nullptr) {
            const String exe = system->getModulePath();
            const String cur = basalt::utils::getCurrentDir();
            log.trace(5, "WARNING!!! sPathExe = %s, sCurrDir= %s", exe.c_str(), cur.c_str());
        }
        if (key.empty() || hasLineBreak(key) || (value != nullptr && hasLineBreak(*value))) {
            log.setError(-1);
            log.trace(6, "Error, bad key or value for %s", m_sPath.c_str());
            return false;
        }
        if (!system->isFile(m_sPath.c_str())) {
            log.setError(-1);
            log.trace(6, "Error, no file %s", m_sPath.c_str());
            return false;
        }
        // A link is edited where it points, so that every path to the file
        // keeps naming it.
        const String target = editTarget(m_sPath);
        // The whole edit (read, change, write aside, rename) under the file's
        // lock: another writer's edit comes before or after it, never inside.
        EditLock lock(target, log);
        if (!lock.isHeld())
            return false;
        const String sav = savName(target);
        if (system->isFile(sav.c_str()) && system->deleteFile(sav.c_str()) != 0) {
            log.setError(-1);
            log.trace(6, "Error, delete %s", sav.c_str());
            return false;
        }
        log.trace(4, "Copy %s to %s", target.c_str(), sav.c_str());
        if (!copyKeepingMode(target, sav)) {
            log.setError(-1);
            log.trace(6, "Error, copy %s to %s", target.c_str(), sav.c_str());
            return false;
        }
        log.trace(3, "Get data from %s", sav.c_str());
        GRefPtr<AFile> in = basalt::io::file::createFile();
        if (in.isNull() || in->open(sav.c_str(), IFileConst::enRead, 0) != IFileConst::enOk) {
            log.setError(-1);
            log.trace(6, "Error, Open file %s", sav.c_str());
            return false;
        }
        log.trace(3, "Save data to %s", target.c_str());
        // Declared after the lock and so destroyed before it: on every exit the temporary file is
        // dealt with while other edits are still kept out.
        TempOut out(target, lock);
        if (!out.isOpen()) {
            in->close();
            log.setError(-1);
            log.trace(6, "Error, Open file %s", out.name().c_str());
            return false;
        }

        bool found = false;
        String raw;
        for (int lineNo = 0; readWholeLine(in.get(), &raw); ++lineNo) {
            String line = withoutLineEnd(raw);
            // Deletion keeps the line's leading blanks and puts the mark in front of them. Lines
            // that do not match pass through, and finding no match at all is still a success.
            if (value == nullptr) {
                if (commentedLineKey(line) == key)
                    line = "#" + line;
                out.line(line);
                continue;
            }
            // The trimmed text is also what gets written back, even for lines that do not match.
            line = GStringUtils::trim(line.c_str(), ' ');
            if (!line.empty() && line[0] != '#') {
                const String lineKeyText = lineKey(line);
                if (basalt::utils::prop::isSecretKey(lineKeyText.c_str()))
                    log.trace(3, "IdLn=%d,LenLn=%d,%s=***", lineNo, static_cast<int>(line.size()),
                              lineKeyText.c_str());
                else
                    log.trace(3, "IdLn=%d,LenLn=%d,%s", lineNo, static_cast<int>(line.size()), line.c_str());
                // For key "port" and value "81", "port = 80" becomes "port = 81", with "#port =
                // 80" before it if keepOld is set. The loop goes on after a match, so duplicates
                // are all replaced.
                if (lineKeyText == key) {
                    if (keepOld)
                        out.line("#" + line);
                    line = key + " = " + *value;
                    found = true;
                }
            }
            out.line(line);
        }
        if (value != nullptr && !found)
            out.line(key + " = " + *value);
        in->close();
        if (!out.commit()) {
            log.setError(-1);
            log.trace(6, "Error, write %s", target.c_str());
            return false;
        }
        return true;
    } catch (...) {
        log.setError(-1);
        log.trace(7, "Unhandled exception!");
        return false;
    }
}

}  // namespace basalt::config
