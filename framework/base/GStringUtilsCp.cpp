// Code pages 1251 and 866, case conversion and iconv conversion.
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "framework/base/GStringUtils.h"
#include "framework/logger/LogHelper.h"

namespace basalt::base {

namespace {

// Letters and signs that both code pages hold outside the arithmetic
// ranges, each at its own place in the other: cp1251 byte, cp866 byte.
struct OwnPlace {
    unsigned char win;
    unsigned char dos;
};
// Both conversions search this table before applying their ranges, because several entries also
// lie inside a range: by the range rule alone 0xA8 would become 0xD8 instead of 0xF0.
constexpr OwnPlace kOwnPlaces[] = {
    {0xA8, 0xF0},  // Ё
    {0xB8, 0xF1},  // ё
    {0xAA, 0xF2},  // Є
    {0xBA, 0xF3},  // є
    {0xAF, 0xF4},  // Ї
    {0xBF, 0xF5},  // ї
    {0xA1, 0xF6},  // Ў
    {0xA2, 0xF7},  // ў
    {0xB0, 0xF8},  // °
    {0xB7, 0xFA},  // ·
    {0xB9, 0xFC},  // №
    {0xA4, 0xFD},  // ¤
    {0xA0, 0xFF},  // the no-break space
};

template <class Map>
GStringUtils::String mapBytes(const GStringUtils::String& text, Map map) {
    GStringUtils::String out(text);
    // The cast to unsigned char matters where char is signed: a byte such as 0xE0 would arrive as
    // a negative number and miss the range tests of the maps.
    for (char& c : out)
        c = static_cast<char>(map(static_cast<unsigned char>(c)));
    return out;
}

// Depends on the GNU strerror_r, which returns a pointer; the POSIX variant returns an int and
// would not compile here.
std::string errnoText(int err) {
    char buf[256];
    buf[0] = '\0';
    // GNU strerror_r may answer a static text instead of filling buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    return text ? text : buf;
}

} // namespace

unsigned char GStringUtils::charWinToDos(unsigned char c) {
    for (const OwnPlace& p : kOwnPlaces) {
        if (p.win == c)
            return p.dos;
    }
    // The letters 0xC0 to 0xEF form one block at 0x80 in cp866. The last sixteen, from 0xF0,
    // follow separately at 0xE0, hence the different offset below.
    if (c >= 0xC0 && c <= 0xEF)
        return static_cast<unsigned char>(c - 0x40);
    // Places these bytes in 0xB0 to 0xDF, the gap between the two letter blocks of cp866, from
    // where charDosToWin brings them back.
    if (c >= 0x80 && c <= 0xAF)
        return static_cast<unsigned char>(c + 0x30);
    if (c >= 0xF0)
        return static_cast<unsigned char>(c - 0x10);
    // ASCII stays as it is, and so do bytes from 0xB0 to 0xBF without a table entry. The latter do
    // not survive a round trip: 0xB1 stays 0xB1 here, but charDosToWin makes it 0x81.
    return c;
}

unsigned char GStringUtils::charDosToWin(unsigned char c) {
    for (const OwnPlace& p : kOwnPlaces) {
        if (p.dos == c)
            return p.win;
    }
    if (c >= 0x80 && c <= 0xAF)
        return static_cast<unsigned char>(c + 0x40);
    if (c >= 0xB0 && c <= 0xDF)
        return static_cast<unsigned char>(c - 0x30);
    if (c >= 0xE0 && c <= 0xEF)
        return static_cast<unsigned char>(c + 0x10);
    return c;
}

GStringUtils::String GStringUtils::winToDos(const String& text) {
    return mapBytes(text, charWinToDos);
}

GStringUtils::String GStringUtils::dosToWin(const String& text) {
    return mapBytes(text, charDosToWin);
}

// Expects cp1251, where the small letters from 0xE0 lie 0x20 above their capitals, just as in
// ASCII. Letters outside that block, such as 0xB8, pass unchanged.
GStringUtils::String GStringUtils::toUpper(const String& text) {
    return mapBytes(text, [](unsigned char c) -> unsigned char {
        if ((c >= 'a' && c <= 'z') || c >= 0xE0)
            return static_cast<unsigned char>(c - 0x20);
        return c;
    });
}

GStringUtils::String GStringUtils::toLower(const String& text) {
    return mapBytes(text, [](unsigned char c) -> unsigned char {
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF))
            return static_cast<unsigned char>(c + 0x20);
        return c;
    });
}

GStringUtils::String GStringUtils::toUpperAscii(const String& text) {
    return mapBytes(text, [](unsigned char c) -> unsigned char {
        return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 0x20) : c;
    });
}

GStringUtils::String GStringUtils::toLowerAscii(const String& text) {
    return mapBytes(text, [](unsigned char c) -> unsigned char {
        return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 0x20) : c;
    });
}

// Ignores case for ASCII letters only; the cp1251 bytes 0xC0 and 0xE0 count as different.
bool GStringUtils::equalsIgnoreCase(const String& a, const String& b) {
    return toLowerAscii(a) == toLowerAscii(b);
}

GStringUtils::String GStringUtils::convertString(basalt::logger::ILogger* logger, const char* from, const char* to,
                                                 const char* text) {
    // Holds the input text until the conversion has fully succeeded, so each failure path returns
    // the text unconverted.
    String result(text);
    try {
        basalt::logger::LogHelper log(logger, "GStringUtils::convertString", true, true);
        const size_t inLength = result.size();
        std::vector<char> input(result.begin(), result.end());
        // Allows four output bytes for each input byte, plus one spare that iconv is not told
        // about: 10 bytes in give 41 here and 40 in outLeft. A longer result ends in E2BIG.
        std::vector<char> output(inLength * 4 + 1, '\0');

        // The texts themselves are not logged: they may carry card holder data.
        log.trace(2, "Encoding from %s to %s", from ? from : "", to ? to : "");
        log.trace(2, "Input message length:%d", static_cast<int>(inLength));

        iconv_t cd = iconv_open(to ? to : "", from ? from : "");
        // iconv_open signals failure by the value -1, not by null, and leaves nothing to close.
        if (cd == reinterpret_cast<iconv_t>(-1))
            return result;

        char* in = input.data();
        size_t inLeft = inLength;
        char* out = output.data();
        size_t outLeft = output.size() - 1;
        size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
        // Saved at once, since later library calls such as those behind the logging may overwrite
        // errno.
        int err = errno;
        if (rc != static_cast<size_t>(-1)) {
            // Ends a shift state of a stateful target encoding.
            rc = iconv(cd, nullptr, nullptr, &out, &outLeft);
            err = errno;
        }
        if (rc != static_cast<size_t>(-1)) {
            // The length comes from how far iconv advanced out, so zero bytes inside the result,
            // as in UTF-16, do not cut it short.
            result.assign(output.data(), static_cast<size_t>(out - output.data()));
            log.trace(2, "Output message length:%d", static_cast<int>(result.size()));
        } else if (err == E2BIG) {
            log.trace(6, "no more room");
        } else if (err == EINVAL) {
            log.trace(6, "incomplete multibyte sequence");
        } else if (err == EILSEQ) {
            log.trace(6, "invalid multibyte sequence");
        } else {
            log.trace(6, "error: %s\n", errnoText(err).c_str());
        }
        iconv_close(cd);
    } catch (...) {
    }
    return result;
}

} // namespace basalt::base
