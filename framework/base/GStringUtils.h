#pragma once

#include <vector>

#include "framework/base/string_new.h"

namespace basalt::logger {
class ILogger;
}

namespace basalt::base {

// Static text operations on byte strings (code page 1251). A null C string
// counts as the empty text. Operations return new strings unless they are
// said to work in place.
// Alignment codes: 1 left, 2 right, 3 centre.
class GStringUtils {
public:
    using String = string_new<char>;
    using StringList = std::vector<string_new<char>>;

    GStringUtils() = delete;

    // Trimming by character
    static String trimLeft(const char* text, char c);
    static String trimRight(const char* text, char c);
    static String trim(const char* text, char c);

    // Trimming white space ("C" locale isspace; bytes >= 0x80 are never space)
    static String trimLeftSpacesCopy(const String& text);
    static String trimRightSpacesCopy(const String& text);
    static String trimSpacesCopy(const String& text);
    static String& trimLeftSpaces(String& text);
    static String& trimRightSpaces(String& text);
    static String& trimSpaces(String& text);

    // Line end: drops a final CR LF (CR and any one byte) or a final LF.
    static String removeLineEnd(const char* text);

    // Tests
    static bool isNumber(const char* text);
    static bool startsWith(const String& text, const String& prefix);
    static bool endsWith(const String& text, const String& suffix);
    static bool hasCrLf(const char* text);
    static bool hasLfOnly(const char* text);

    // Building
    static String repeatChar(char c, int count);
    static String repeatString(const String& text, int count);
    static String& padLeft(String& text, unsigned width, char c);
    static String boolToString(const bool& value);

    // Amounts
    static String centsToAmount(const String& minorUnits);
    static String amountToString(double value, int decimals);
    static String& setDecimals(int count, String& text);

    // Masking
    static String maskString(const char* text, unsigned head, int tail, char mask);
    static String maskAllButHead(const char* text, int count);
    static String maskAllButTail(const char* text, int count);

    // Receipt lines (the line feed is a single LF)
    static String alignString(String text, int width, int alignment, bool addLineFeed);
    static String formatTwoColumns(String key, String value, int width, bool addLineFeed);
    static String formatColumns(String key1, String value1, String key2, String value2, int width,
                                bool addLineFeed);
    static String formatPair(String key, String value, int width, bool addLineFeed);

    // Line ends
    static String normalizeLinesLf(const char* separator, const char* text);
    static String normalizeLinesCrLf(const char* separator, const char* text);

    // Splitting and replacing
    static StringList split(const String& text, const String& separator);
    static String replaceAll(const String& text, const String& what, const String& by);
    static String replaceCharByDash(const String& text, char first, char next);
    static String collapseBlanks(const String& text);
    static String joinWords(const String& text);

    // Hex text of bytes
    static String bytesToString(const void* data, int length);
    static String bytesToStringSpaced(const void* data, int length);
    static char nibbleToHexChar(unsigned char b);
    static char highNibbleToHexChar(unsigned char b);

    // Code pages and case
    static unsigned char charWinToDos(unsigned char c);
    static unsigned char charDosToWin(unsigned char c);
    static String winToDos(const String& text);
    static String dosToWin(const String& text);
    static String toUpper(const String& text);
    static String toLower(const String& text);
    static String toUpperAscii(const String& text);
    static String toLowerAscii(const String& text);
    static bool equalsIgnoreCase(const String& a, const String& b);
    static String convertString(basalt::logger::ILogger* logger, const char* from, const char* to,
                                const char* text);
    // End of code pages and case
};

} // namespace basalt::base
