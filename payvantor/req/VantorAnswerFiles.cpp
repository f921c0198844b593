/*
 * Clears the three answer files before a request and writes them again once it has answered. The
 * constructor turns the configured value into fixed paths, which prepare() and write() then share;
 * with an empty value both only log and return. prepare() has to run before the request, since its
 * false result is the caller's chance to refuse it. write() passes each text through removeFile()
 * and writeFile(), and errno carries the reason of a failure back to its log line.
 */
#include "payvantor/req/VantorAnswerFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "framework/logger/LogHelper.h"
#include "framework/sys/IGSystem.h"
#include "platform/pv_fs.h"

namespace vantor::req {

namespace {

// The configured path with '/' as the separator.
basalt::base::string_new<char> slashed(const basalt::base::string_new<char>& path) {
    basalt::base::string_new<char> out = path;
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

} // namespace

VantorAnswerFiles::VantorAnswerFiles(basalt::sys::IGSystem* sys, basalt::logger::ILogger* logger,
                                     const String& recPath)
    : m_pSys(sys), m_pLogger(logger), m_sRecPath(slashed(recPath)) {
    // The value is joined to the names with no separator added: "C:\rec\" gives
    // "C:/rec/aresult.txt", so a directory needs its final slash.
    if (!m_sRecPath.empty()) {
        m_sResult = m_sRecPath + FILE_RESULT;
        m_sImage = m_sRecPath + FILE_RECIMG;
        m_sParams = m_sRecPath + FILE_RECPAR;
    }
}

bool VantorAnswerFiles::isDirectory() const {
    return isSet() && m_pSys != nullptr && m_pSys->isDirectory(m_sRecPath.c_str());
}

int VantorAnswerFiles::removeFile(basalt::sys::IGSystem* sys, const char* path) {
    try {
        if (sys == nullptr || path == nullptr || !sys->isFile(path))
            return -1;
        // Any nonzero code of the system call becomes 1, so callers can tell a failed deletion
        // from an absent file (-1).
        return sys->deleteFile(path) == 0 ? 0 : 1;
    } catch (...) {
        return -1;
    }
}

bool VantorAnswerFiles::writeFile(const char* path, const String& text) {
    if (path == nullptr || *path == '\0')
        return false;
    const String temp = String(path) + ".tmp";
    // A stale temporary (or anything planted under its name) goes first; the
    // exclusive open then refuses whatever could not be removed.
    std::remove(temp.c_str());
    std::FILE* f = pv::openOwnFile(temp, "wbx");
    if (f == nullptr)
        return false;
    // An empty text skips fwrite and still yields an empty file.
    bool ok = text.empty() || std::fwrite(text.data(), 1, text.size(), f) == text.size();
    int error = ok ? 0 : errno;
    // Buffered bytes may reach the disk only at fclose, so a full disk can show up here first; an
    // earlier write error keeps its own errno.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(temp.c_str(), path) == 0)
        return true;
    // Still ok here means that the rename itself failed.
    if (ok)
        error = errno;
    std::remove(temp.c_str());
    // The caller tells why.
    errno = error;
    return false;
}

bool VantorAnswerFiles::prepare() {
    basalt::logger::LogHelper lh(m_pLogger, "AnswerFiles::prepare", false, false);
    if (!isSet()) {
        lh.trace(5, "1. The vantor.rec.path parameter is not set!");
        return true;
    }
    lh.trace(4, "The parameter <vantor.rec.path>=%s", m_sRecPath.c_str());
    lh.trace(4, "Working with files:%s, %s, %s", m_sResult.c_str(), m_sImage.c_str(), m_sParams.c_str());
    bool removed = true;
    // The loop goes on after a failure, so the other files are still removed and each stuck one is
    // logged.
    for (const String* path : {&m_sResult, &m_sImage, &m_sParams}) {
        // A file that stays would read as this request's answer.
        if (!pv::removeIfPresent(path->c_str())) {
            char buf[128];
            lh.trace(6, "The answer file %s cannot be removed (%s)!", path->c_str(), strerror_r(errno, buf, sizeof buf));
            removed = false;
        }
    }
    return removed;
}

void VantorAnswerFiles::write(const String& answer, const String& receipt, const String& params) {
    basalt::logger::LogHelper lh(m_pLogger, "AnswerFiles::write", false, false);
    if (!isSet()) {
        lh.trace(5, "2. The vantor.rec.path parameter is not set!");
        return;
    }
    if (!isDirectory()) {
        lh.trace(5, "The directory %s does not exist, no answer files!", m_sRecPath.c_str());
        return;
    }
    struct Item {
        const char* step;
        const String* path;
        const String* text;
    };
    const Item items[] = {{"2.1.", &m_sResult, &answer}, {"2.2.", &m_sImage, &receipt}, {"2.3.", &m_sParams, &params}};
    // Each file stands alone: a failure of one does not stop the next.
    for (const Item& item : items) {
        removeFile(m_pSys, item.path->c_str());
        // A failure that sets no errno would otherwise be logged with a stale reason.
        errno = 0;
        if (writeFile(item.path->c_str(), *item.text)) {
            lh.trace(4, "%sCreating the  %s file ", item.step, item.path->c_str());
        } else {
            const int error = errno;
            char buf[128];
            lh.trace(6, "%sThe file %s cannot be written (%s)!", item.step, item.path->c_str(),
                     error != 0 ? strerror_r(error, buf, sizeof buf) : "a failed write");
        }
    }
}

} // namespace vantor::req
