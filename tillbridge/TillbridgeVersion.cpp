/*
 * Unpacks one packed constant into byte-sized parts and builds the texts from them, each text made
 * from the one before. The texts live in static buffers, rewritten at each call and not the
 * caller's to free.
 */
#include "tillbridge/TillbridgeVersion.h"

#include <cstdio>

namespace {
constexpr int kPacked = (4 << 24) | (1 << 16) | (0 << 8) | 2;  // 67174402
constexpr char kLetter = 'b';
}  // namespace

int TillbridgeVersion::getVersion() const { return kPacked; }

int TillbridgeVersion::getVersionPart(int n) const {
    if (n < 1 || n > 4)
        return 0;
    // For n = 2 the shift is 16: 67174402 >> 16 = 1025, and 1025 & 0xFF = 1.
    return (static_cast<unsigned>(kPacked) >> (8 * (4 - n))) & 0xFF;
}

const char* TillbridgeVersion::getVersionText() const {
    static char text[32];
    snprintf(text, sizeof text, "%d.%d.%d.%d%c", getVersionPart(1), getVersionPart(2),
             getVersionPart(3), getVersionPart(4), kLetter);
    return text;
}

const char* TillbridgeVersion::getDescription() const {
    static char text[64];
    snprintf(text, sizeof text, "%s", getTitle());
    return text;
}

const char* TillbridgeVersion::getTitle() const {
    static char text[64];
    snprintf(text, sizeof text, "tillbridge ver.%s", getVersionText());
    return text;
}
