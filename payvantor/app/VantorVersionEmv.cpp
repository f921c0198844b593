/*
 * Builds the texts and the packed number of a version value. Objects equal to the library's own
 * version and suffix share two static buffers, filled together on the first request for either;
 * other values get their texts from the base class. The descriptions build on the prefix text, and
 * the one with an extra part goes into a third buffer, filled under a mutex.
 */
#include "payvantor/app/VantorVersionEmv.h"

#include <cstdio>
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

// The texts of the library's one version value are fixed: each is made once,
// into a plain buffer (nothing to destroy at exit or unload).
namespace {
char g_versionStr[40];
char g_verPrefix[128];
std::once_flag g_textsOnce;

// Works from the version parts, because calling getVersionStr in here would enter g_textsOnce
// again while it is still running. The version string is filled first, as the prefix reads it.
void makeTexts(const VantorVersionEmv& v) {
    const String str = String::format("%d.%d.%d.%d%C", v.getVersionPart(1), v.getVersionPart(2),
                                      v.getVersionPart(3), v.getVersionPart(4), v.getSuffix());
    std::snprintf(g_versionStr, sizeof g_versionStr, "%s", str.c_str());
    const String prefix = String::format("payvantor ver.%s %s", g_versionStr, buildTags().c_str());
    std::snprintf(g_verPrefix, sizeof g_verPrefix, "%s", prefix.c_str());
}
}  // namespace

const char* VantorVersionEmv::getVersionStr() const {
    if (getVersion() == VERSION && getSuffix() == SUFFIX) {
        // Only values equal to the constants get here, so whichever object comes first fills the
        // buffers with the same texts.
        std::call_once(g_textsOnce, makeTexts, *this);
        return g_versionStr;
    }
    return basalt::base::Version::getVersionStr();
}

const char* VantorVersionEmv::getVerPrefix() const {
    if (getVersion() == VERSION && getSuffix() == SUFFIX) {
        std::call_once(g_textsOnce, makeTexts, *this);
        return g_verPrefix;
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
    // Keeps at most 511 characters, leaving one byte for the terminator; longer text is cut.
    const size_t n = text.size() < sizeof g_extraBuffer - 1 ? text.size() : sizeof g_extraBuffer - 1;
    std::memcpy(g_extraBuffer, text.data(), n);
    g_extraBuffer[n] = '\0';
    return g_extraBuffer;
}

int32_t VantorVersionEmv::getPackedDecimal() const {
    // Parts two to four take two decimal digits each: 4000000 + 80000 + 200 + 7. A part of 100 or
    // more would run into the next higher one.
    return getVersionPart(1) * 1000000 + getVersionPart(2) * 10000 + getVersionPart(3) * 100 + getVersionPart(4);
}

} // namespace vantor::impl::emv::app
