#include "framework/base/Version.h"

#include <cstring>

#include "framework/base/string_new.h"

namespace basalt {
namespace base {

namespace {

// Copies the text into the buffer, cut to fit.
template <size_t N>
const char* keep(char (&buf)[N], const string_new<char>& text) {
    size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
    return buf;
}

thread_local char t_versionStr[36];
thread_local char t_prefix[64];
thread_local char t_description[64];
thread_local char t_descriptionExtra[64];

}  // namespace

const char* IVersion::getDescription(const char*) const {
    return "";
}

Version::Version() : m_uVersion(DEFAULT_VERSION), m_cSuffix(DEFAULT_SUFFIX) {}

Version::Version(uint32_t packed) : m_uVersion(packed), m_cSuffix('a') {}

Version::Version(uint32_t packed, char suffix) : m_uVersion(packed), m_cSuffix(suffix) {}

Version::~Version() = default;

uint32_t Version::getVersion() const {
    return m_uVersion;
}

int Version::getVersionPart(int n) const {
    if (n < 1 || n > 4)
        return 0;
    return static_cast<int>((m_uVersion >> ((4 - n) * 8)) & 0xFFu);
}

const char* Version::getVersionStr() const {
    return keep(t_versionStr, string_new<char>::format("%d.%d.%d.%d%C", getVersionPart(1), getVersionPart(2),
                                                       getVersionPart(3), getVersionPart(4), m_cSuffix));
}

const char* Version::getVerPrefix() const {
    return keep(t_prefix, string_new<char>::format("basalt Ver.%s VcNew", getVersionStr()));
}

const char* Version::getDescription() const {
    return keep(t_description, string_new<char>::format("%s", getVerPrefix()));
}

const char* Version::getDescription(const char* extra) const {
    if (extra == nullptr)
        return keep(t_descriptionExtra, string_new<char>::format("%s", getVerPrefix()));
    return keep(t_descriptionExtra, string_new<char>::format("%s,%s", getVerPrefix(), extra));
}

}  // namespace base
}  // namespace basalt
