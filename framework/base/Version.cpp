#include "framework/base/Version.h"

#include <mutex>
#include <string>
#include <unordered_set>

#include "framework/base/string_new.h"

namespace basalt {
namespace base {

namespace {

// The texts handed out: each distinct text is kept once, for the life of the
// process, so a pointer given to a caller (also through an exported function,
// also to another thread) never dies. Texts are cut to N - 1 bytes.
template <size_t N>
const char* keep(const string_new<char>& text) {
    static std::mutex* guard = new std::mutex;
    static std::unordered_set<std::string>* texts = new std::unordered_set<std::string>;
    const std::string cut(text.data(), text.size() < N - 1 ? text.size() : N - 1);
    std::lock_guard<std::mutex> lock(*guard);
    return texts->insert(cut).first->c_str();
}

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
    return keep<36>(string_new<char>::format("%d.%d.%d.%d%C", getVersionPart(1), getVersionPart(2),
                                                       getVersionPart(3), getVersionPart(4), m_cSuffix));
}

const char* Version::getVerPrefix() const {
    return keep<64>(string_new<char>::format("basalt Ver.%s VcNew", getVersionStr()));
}

const char* Version::getDescription() const {
    return keep<64>(string_new<char>::format("%s", getVerPrefix()));
}

const char* Version::getDescription(const char* extra) const {
    if (extra == nullptr)
        return keep<64>(string_new<char>::format("%s", getVerPrefix()));
    return keep<64>(string_new<char>::format("%s,%s", getVerPrefix(), extra));
}

}  // namespace base
}  // namespace basalt
