/*
 * Splits path texts into directory, file name and extension, keeps the parts in m_parts and joins
 * them again on request. setPath and setFullPath both clear first and then go through split, which
 * fills the parts with the same setters callers use; setFullPath makes the path absolute before
 * that. The getters build their answer from the parts at each call, so a replaced part shows in
 * the next join. The free functions work on plain C texts and share nothing with the class.
 */
#include <cstring>

#include "framework/base/GStringUtils.h"
#include "framework/sys/ASysPath.h"
#include "framework/sys/IGSystem.h"
#include "framework/sys/SysUtils.h"
#include "platform/pv_fs.h"

namespace basalt {
namespace sys {

using Text = ASysPath::Text;

void ASysPath::clear() {
    m_parts.drive.clear();
    m_parts.dir.clear();
    m_parts.fname.clear();
    m_parts.ext.clear();
    m_sFullPath.clear();
    m_bFlag = false;
}

Text ASysPath::setDrive(const Text& drive) {
    m_parts.drive = basalt::base::GStringUtils::toLower(drive);
    return m_parts.drive;
}

Text ASysPath::setDir(const Text& dir) {
    m_parts.dir = basalt::utils::normalizePath(dir.c_str());
    return m_parts.dir;
}

Text ASysPath::setFileName(const Text& name) {
    m_parts.fname = name;
    return m_parts.fname;
}

Text ASysPath::setExt(const Text& ext) {
    size_t i = 0;
    while (i < ext.size() && ext[i] == '.')
        ++i;
    // With nothing after the dots a lone "." remains, which getFileName and getFullPath take as no
    // extension: "..txt" gives ".txt", "" gives ".".
    m_parts.ext = Text(".") + ext.substr(i);
    return m_parts.ext;
}

Text ASysPath::getDirPath() const {
    return Text(m_parts.drive + m_parts.dir);
}

Text ASysPath::getFileName() const {
    if (m_parts.ext == ".")
        return m_parts.fname;
    return Text(m_parts.fname + m_parts.ext);
}

Text ASysPath::getFullPath() const {
    Text out(m_parts.drive + m_parts.dir + m_parts.fname);
    if (m_parts.ext != ".")
        out += m_parts.ext;
    return out;
}

const char* afterLast(const char* text, char c) {
    if (text == nullptr)
        return "";
    const char* p = strrchr(text, c);
    return p ? p + 1 : text;
}

const char* dirPart(const char* text, char c) {
    static char buffer[257];
    if (text == nullptr)
        text = "";
    const char* p = strrchr(text, c);
    if (p == nullptr) {
        buffer[0] = '.';
        buffer[1] = 0;
        return buffer;
    }
    // Counts the separator in: "a/b/c" has its last '/' at index 3, so the 4 characters "a/b/" are
    // copied. The cap of 256 leaves the last byte for the end mark.
    size_t n = static_cast<size_t>(p - text) + 1;
    if (n > 256)
        n = 256;
    memcpy(buffer, text, n);
    buffer[n] = 0;
    return buffer;
}

const char* baseName(const char* text) {
    if (text == nullptr)
        return "";
    size_t end = strlen(text);
    if (end == 0)
        return text;
    // A trailing run of '/' stays with the last component.
    size_t e = end;
    // For "a/b//" e stops at 3, after the 'b'; start then goes back to 2 and the answer "b//"
    // points into the caller's text.
    while (e > 0 && text[e - 1] == '/')
        --e;
    if (e == 0)
        return text + end - 1;  // only separators: "/"
    size_t start = e;
    while (start > 0 && text[start - 1] != '/')
        --start;
    return text + start;
}

char* stripExt(char* dest, size_t destSize, const char* text) {
    if (dest == nullptr || destSize == 0)
        return dest;
    const char* b = baseName(text);
    size_t n = strlen(b);
    if (n > destSize - 1)
        n = destSize - 1;
    memcpy(dest, b, n);
    dest[n] = 0;
    // Looks for the dot in the copy, after any shortening: "ab.txt" with destSize 4 is copied as
    // "ab." and ends as "ab".
    char* dot = strrchr(dest, '.');
    if (dot != nullptr && n >= 2)
        *dot = 0;
    return dest;
}

}  // namespace sys

namespace impl {
namespace simple {
namespace sys {

namespace {
// Longest parts a path may have: a directory of a path of PATH_MAX, a file
// name and an extension of NAME_MAX.
constexpr size_t kMaxDir = 4095;
constexpr size_t kMaxName = 255;
}  // namespace

GSysPathSymple::GSysPathSymple() : m_pSystem(basalt::sys::getSystem()) {}

GSysPathSymple::GSysPathSymple(const char* path) : m_pSystem(basalt::sys::getSystem()) {
    setFullPath(path);
}

void GSysPathSymple::split(const Text& path) {
    try {
        size_t sep = path.find_last_of("/\\");
        Text dir = sep == Text::npos ? Text() : Text(path.substr(0, sep + 1));
        Text rest = sep == Text::npos ? path : Text(path.substr(sep + 1));
        Text name = rest, ext;
        // "." and ".." name directories and stay whole; in other names the last dot cuts:
        // "b.tar.gz" gives "b.tar" and ".gz".
        if (rest != "." && rest != "..") {
            size_t dot = rest.find_last_of('.');
            if (dot != Text::npos) {
                name = rest.substr(0, dot);
                ext = rest.substr(dot);
            }
        }
        // Checked before the first setter, so a path with too long a part leaves the object as the
        // caller cleared it, with empty parts.
        if (dir.size() > kMaxDir || name.size() > kMaxName || ext.size() > kMaxName)
            return;
        setDrive(Text());
        setDir(dir);
        setFileName(name);
        setExt(ext);
    } catch (...) {
    }
}

void GSysPathSymple::setPath(const Text& path) {
    clear();
    if (!path.empty())
        split(path);
}

GSysPathSymple::Text GSysPathSymple::setFullPath(const char* path) {
    clear();
    if (path != nullptr && *path != 0)
        split(basalt::utils::getFullPathName(path));
    return getFullPath();
}

}  // namespace sys
}  // namespace simple
}  // namespace impl
}  // namespace basalt
