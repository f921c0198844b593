// The framework string: construction, null handling, formatting, numbers.
#include <cstdarg>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "framework/base/string_new.h"
#include "platform/pv_printf.h"

using basalt::base::string_new;
using S = string_new<char>;

namespace {

// What appendFormatDop adds to head.
S appended(const char* head, const char* fmt, ...) {
    S out(head);
    va_list ap;
    va_start(ap, fmt);
    S::appendFormatDop(out, fmt, ap);
    va_end(ap);
    return out;
}

} // namespace

TEST(SpineString, ConstructionAndNullPointers) {
    EXPECT_TRUE(S().empty());
    EXPECT_TRUE(S(static_cast<const char*>(nullptr)).empty());
    S a("abc");
    S b(a);
    EXPECT_EQ(b, "abc");
    std::string std = "hello world";
    EXPECT_EQ(S(std), "hello world");
    EXPECT_EQ(S(std, 6), "world");
    EXPECT_EQ(S(std, 0, 5), "hello");
    EXPECT_EQ(S(std, 50), "");  // past the end: empty, no throw

    S c("x");
    S& r = (c = static_cast<const char*>(nullptr));
    EXPECT_EQ(&r, &c);
    EXPECT_TRUE(c.empty());
    S& r2 = (c = a);
    EXPECT_EQ(&r2, &c);
    EXPECT_EQ(c, "abc");
    // Same layout as the standard string.
    static_assert(sizeof(S) == sizeof(std::string));
}

TEST(SpineString, ZeroFlagPadsStringsWithZeros) {
    EXPECT_EQ(S::format("%08s", "42"), "00000042");
    EXPECT_EQ(S::format("%012s", "123"), "000000000123");
    EXPECT_EQ(S::format("%0*s", 5, "7"), "00007");
    EXPECT_EQ(S::format("%05.2s", "abcdef"), "000ab");
    EXPECT_EQ(S::format("%02s", "long"), "long");
    // Without the '0' flag, or left-aligned, blanks as usual.
    EXPECT_EQ(S::format("%8s|%-8s|%-08s", "42", "42", "42"), "      42|42      |42      ");
    EXPECT_EQ(S::format("%0*s", -4, "ab"), "ab  ");
}

TEST(SpineString, UpperCaseCPrintsTheByte) {
    EXPECT_EQ(S::format("%d.%d%C", 4, 8, 'd'), "4.8d");
    EXPECT_EQ(S::format("[%C]", '\xC0'), "[\xC0]");
    EXPECT_EQ(S::format("[%3C][%-3C]", 'x', 'y'), "[  x][y  ]");
}

TEST(SpineString, CompatPathConsumesArgumentsLikeTheCLibrary) {
    // Each row: a format with a "%C" at the end forces our own walk; the part
    // before it must equal the C library's text.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%d|%5i|%-4u|%x|%#X|%lld|%ld|%hd|%zu|%.3f|%10.2e|%g|%p|%c|%s|%.2s|%%|%*d|%-*.*f",
                  -7, 42, 3u, 255u, 255u, -1234567890123LL, 77L, static_cast<short>(-3), static_cast<size_t>(99),
                  3.14159, 12345.678, 0.5, static_cast<void*>(buf), 'q', "str", "xyz", 6, 12, 8, 2, 1.005);
    S got = S::format(
        "%d|%5i|%-4u|%x|%#X|%lld|%ld|%hd|%zu|%.3f|%10.2e|%g|%p|%c|%s|%.2s|%%|%*d|%-*.*f%C", -7, 42, 3u, 255u, 255u,
        -1234567890123LL, 77L, static_cast<short>(-3), static_cast<size_t>(99), 3.14159, 12345.678, 0.5,
        static_cast<void*>(buf), 'q', "str", "xyz", 6, 12, 8, 2, 1.005, '!');
    EXPECT_EQ(got, std::string(buf) + "!");
    EXPECT_EQ(S::format("%Lf%C", 2.5L, 'z'), "2.500000z");
}

TEST(SpineString, FormatLimitsAndFailures) {
    // A null format is caught by formatDop.
    EXPECT_EQ(S::format(nullptr), "Warning!!! formatDop(), error!");
    // Long results are cut to the limit, on both paths.
    std::string big(200000, 'a');
    S r = S::format("%s", big.c_str());
    EXPECT_EQ(r.size(), 165499u);
    EXPECT_EQ(r, big.substr(0, 165499));
    S z = S::format("%0200000s%C", "b", 'c');
    ASSERT_EQ(z.size(), 165499u);
    EXPECT_EQ(z.find_first_not_of('0'), std::string::npos);
    S w = S::format("x%200000d", 5);
    EXPECT_EQ(w.size(), 165499u);
    EXPECT_EQ(w.substr(0, 3), "x  ");
    // The text ends at the first zero byte; an empty result is empty.
    EXPECT_EQ(S::format("ab%cd", 0), "ab");
    EXPECT_EQ(S::format("%s", ""), "");
    // "%n" is refused (as the Windows runtime does), with the warning text.
    int n = 0;
    EXPECT_EQ(S::format("abc%n", &n), "Warning!!! formatDop(), error!");
    EXPECT_EQ(n, 0);
    // Cyrillic bytes pass unchanged.
    EXPECT_EQ(S::format("%s-%08s", "\xCF\xF0\xE8", "\xE2"), "\xCF\xF0\xE8-0000000\xE2");
}

TEST(SpineString, FormatCompatAppendsAndCounts) {
    std::string out = "pre:";
    EXPECT_EQ(pv::formatCompat(out, 5, "%08s", "1"), 8);
    EXPECT_EQ(out, "pre:00000");
    out.clear();
    EXPECT_EQ(pv::formatCompat(out, 3, "%s", "abcdef"), 6);
    EXPECT_EQ(out, "abc");
    EXPECT_EQ(pv::formatCompat(out, 10, nullptr), -1);
}

TEST(SpineString, FormatIntoAStringWithRoomGivesTheSameTextAndCount) {
    // A string kept between calls has room already: the text, the limit and
    // the count are those of a string without room.
    const std::string longText(3000, 'q');
    const struct {
        size_t maxLen;
        const char* text;
    } cases[] = {{100000, "short"}, {100000, longText.c_str()}, {1000, longText.c_str()}, {600, longText.c_str()}};
    for (const auto& c : cases) {
        const std::string whole = std::string("<").append(c.text).append(">42");
        for (size_t room : {size_t(0), size_t(700), size_t(5000)}) {
            std::string out;
            out.reserve(room);
            out = "p:";
            EXPECT_EQ(pv::formatCompat(out, c.maxLen, "<%s>%d", c.text, 42), static_cast<long>(whole.size()))
                << c.maxLen << " " << room;
            EXPECT_EQ(out, "p:" + whole.substr(0, c.maxLen)) << c.maxLen << " " << room;
        }
    }
}

TEST(SpineString, AppendFormatKeepsWhatIsThereAndCutsOnlyTheAddedText) {
    const std::string big(200000, 'a');
    EXPECT_EQ(appended("head:", "%s", big.c_str()), "head:" + big.substr(0, S::kFormatMax));
    EXPECT_EQ(appended("head:", "%s", nullptr), "head:(null)");
    EXPECT_EQ(appended("head:", "ab%cd", 0), "head:ab");
    EXPECT_EQ(appended("head:", nullptr), "head:Warning!!! formatDop(), error!");
    int n = 0;
    EXPECT_EQ(appended("head:", "abc%n", &n), "head:Warning!!! formatDop(), error!");
}

TEST(SpineString, Numbers) {
    EXPECT_EQ(S::setInt(-42), "-42");
    EXPECT_EQ(S::setInt(0), "0");
    EXPECT_EQ(S::setInt(2147483647), "2147483647");
    EXPECT_EQ(S::setInt(-2147483647 - 1), "-2147483648");
    struct {
        const char* text;
        int value;
    } rows[] = {{"12abc", 12}, {"abc", 0}, {"  -17x", -17}, {"+5", 5}, {"", 0}, {"\t\n 8", 8}, {"1 2", 1}};
    for (const auto& row : rows)
        EXPECT_EQ(S::toInt(S(row.text)), row.value) << row.text;
}
