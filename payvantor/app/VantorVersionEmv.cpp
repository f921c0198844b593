#include "payvantor/app/VantorVersionEmv.h"

#include <cstring>
#include <mutex>
#include <string>

#include "framework/base/string_new.h"

namespace vantor::impl::emv::app {

using String = basalt::base::string_new<char>;

namespace {

// The build tags, assembled from their pieces.
std::string buildTags() {
    std::string tags;
    for (const char* piece : {"vc8", ",stdcall", ",ssl+", ",rel", ",m0", ",", "x32", ","})
        tags += piece;
    return tags;
}

constinit std::mutex g_extraLock;
char g_extraBuffer[512];

}  // namespace

VantorVersionEmv::VantorVersionEmv() : basalt::base::Version(VERSION, SUFFIX) {}

VantorVersionEmv::VantorVersionEmv(const VantorVersionEmv& other) = default;

VantorVersionEmv& VantorVersionEmv::operator=(const VantorVersionEmv& other) = default;

VantorVersionEmv::~VantorVersionEmv() = default;

// The texts of the library's one version value are fixed: each is made once.
const char* VantorVersionEmv::getVersionStr() const {
    if (getVersion() == VERSION && getSuffix() == SUFFIX) {
        static const std::string text = String::format("%d.%d.%d.%d%C", getVersionPart(1), getVersionPart(2),
                                                       getVersionPart(3), getVersionPart(4), getSuffix())
                                            .c_str();
        return text.c_str();
    }
    return basalt::base::Version::getVersionStr();
}

const char* VantorVersionEmv::getVerPrefix() const {
    if (getVersion() == VERSION && getSuffix() == SUFFIX) {
        static const std::string text =
            String::format("payvantor ver.%s %s", getVersionStr(), buildTags().c_str()).c_str();
        return text.c_str();
    }
    return basalt::base::Version::getVerPrefix();
}

const char* VantorVersionEmv::getDescription() const {
    return getVerPrefix();
}

const char* VantorVersionEmv::getDescription(const char* extra) const {
    if (extra == nullptr)
        return getDescription();
    const String text = String::format("%s,%s", getVerPrefix(), extra);
    std::lock_guard<std::mutex> guard(g_extraLock);
    const size_t n = text.size() < sizeof g_extraBuffer - 1 ? text.size() : sizeof g_extraBuffer - 1;
    std::memcpy(g_extraBuffer, text.data(), n);
    g_extraBuffer[n] = '\0';
    return g_extraBuffer;
}

int32_t VantorVersionEmv::getPackedDecimal() const {
    return getVersionPart(1) * 1000000 + getVersionPart(2) * 10000 + getVersionPart(3) * 100 + getVersionPart(4);
}

} // namespace vantor::impl::emv::app
