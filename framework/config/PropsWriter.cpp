#include "framework/config/PropsWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "framework/config/GPropertiesSimple.h"

namespace basalt::impl::simple::utils::prop {

namespace {

constexpr char LINE_END[] = "\r\n";

}  // namespace

PropsWriter::PropsWriter(const String& fileName, GPropertiesSimple* source, bool appendMissing)
    : m_sFileName(fileName),
      m_sTempName(fileName + ".tmp"),
      m_iSuppress(0),
      m_pOut(nullptr),
      m_bFailed(false),
      m_cLast(0),
      m_pSource(source),
      m_bAppendMissing(appendMissing) {
    // Private until commit gives it the permissions of the file it replaces.
    // A stale one (or a link planted in its place) is removed first, and the
    // new one is made afresh: a link is never followed.
    if (::unlink(m_sTempName.c_str()) != 0 && errno != ENOENT)
        return;
    const int fd = ::open(m_sTempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        m_bCreated = true;
        m_pOut = ::fdopen(fd, "wb");
        if (m_pOut == nullptr)
            ::close(fd);
    }
}

PropsWriter::~PropsWriter() {
    if (m_pOut != nullptr)
        std::fclose(m_pOut);
    // Not committed: the temporary file (which may hold secrets) goes.
    removeTemp();
}

void PropsWriter::removeTemp() {
    if (m_bCreated)
        (void)::unlink(m_sTempName.c_str());
    m_bCreated = false;
}

bool PropsWriter::isGood() const {
    return m_pOut != nullptr && !m_bFailed && std::ferror(m_pOut) == 0;
}

void PropsWriter::put(const char* data, size_t length) {
    if (!isGood() || length == 0)
        return;
    if (std::fwrite(data, 1, length, m_pOut) != length)
        m_bFailed = true;
}

void PropsWriter::onChar(char c) {
    m_cLast = c;
    if (m_iSuppress == 0)
        put(&c, 1);
}

void PropsWriter::onKey(const String& key) {
    m_iSuppress = 1;
    if (!isGood())
        return;
    String value;
    if (m_pSource != nullptr && m_pSource->findValue(key, &value)) {
        // Back over the value's first character, which onChar has just copied.
        if (std::fseek(m_pOut, -1, SEEK_CUR) != 0) {
            m_bFailed = true;
            return;
        }
        put(escapeValue(value));
        if (m_bAppendMissing)
            m_written.insert(key);
    } else {
        m_iSuppress = 0;
    }
}

void PropsWriter::onEntryEnd(const String& key) {
    if (m_iSuppress != 0 && (m_cLast == '\r' || m_cLast == '\n'))
        put(&m_cLast, 1);
    // The last entry of a file without a line end, ending at its separator
    // ("k =" with no value yet): the store's value is written after it.
    String value;
    const bool atSeparator = m_cLast == ' ' || m_cLast == '\t' || m_cLast == ':' || m_cLast == '=';
    if (m_iSuppress == 0 && !key.empty() && atSeparator && isGood() && m_pSource != nullptr &&
        m_pSource->findValue(key, &value)) {
        put(escapeValue(value));
        if (m_bAppendMissing)
            m_written.insert(key);
    }
    m_iSuppress = 0;
}

bool PropsWriter::commit() {
    if (!isGood()) {
        if (m_pOut != nullptr)
            std::fclose(m_pOut);
        m_pOut = nullptr;
        removeTemp();
        return false;
    }
    if (m_bAppendMissing && m_pSource != nullptr) {
        bool first = true;
        for (const auto& entry : m_pSource->entries()) {
            if (m_written.count(entry.first) != 0)
                continue;
            if (first) {
                if (std::fseek(m_pOut, 0, SEEK_END) != 0) {
                    m_bFailed = true;
                    break;
                }
                put(LINE_END, 2);
                first = false;
            }
            put(escapeKey(entry.first));
            put("=", 1);
            put(escapeValue(entry.second));
            put(LINE_END, 2);
        }
    }
    // The new file keeps the permissions of the one it replaces.
    struct stat st;
    if (::stat(m_sFileName.c_str(), &st) == 0)
        (void)::fchmod(fileno(m_pOut), st.st_mode & 07777);
    bool ok = isGood() && std::fflush(m_pOut) == 0 && ::fsync(fileno(m_pOut)) == 0;
    if (std::fclose(m_pOut) != 0)
        ok = false;
    m_pOut = nullptr;
    if (!ok || std::rename(m_sTempName.c_str(), m_sFileName.c_str()) != 0) {
        removeTemp();
        return false;
    }
    m_bCreated = false;
    return true;
}

PropsWriter::String PropsWriter::escapeValue(const String& value) {
    String out;
    out.reserve(value.size() + 2);
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        const bool leadingSeparator = i == 0 && (c == '\t' || c == ' ' || c == ':' || c == '=');
        if (c == '\\' || c == '\r' || c == '\n' || leadingSeparator)
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

PropsWriter::String PropsWriter::escapeKey(const String& key) {
    String out;
    out.reserve(key.size() + 2);
    for (size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        const bool leadingComment = i == 0 && (c == '#' || c == '!');
        if (c == '\\' || c == '\r' || c == '\n' || c == '\t' || c == ' ' || c == ':' || c == '=' ||
            leadingComment)
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace basalt::impl::simple::utils::prop
