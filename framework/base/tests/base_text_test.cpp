/*
 * Checks the text helpers of GStringUtils against exact bytes, and the lending of a GKeptText to
 * its users. Most tests walk a table whose rows pair an input with its expected output, so a new
 * case is usually one more row. Text results go through EXPECT_BYTES, which compares them as
 * std::string and prints both sides in hex when they differ, because blanks, line ends and bytes
 * above 0x7F are hard to tell apart in plain output. The last two tests depend on the order in
 * which leases begin and end.
 */
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "framework/base/GKeptText.h"
#include "framework/base/GStringUtils.h"

using basalt::base::GStringUtils;
using String = GStringUtils::String;

namespace {

// Writes each byte as two hex digits and a blank, so "\r\n" becomes "0D 0A ".
std::string hex(const std::string& s)
{
    static const char d[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: where char is signed, 0xA0 would be negative and its shifted
    // value would index outside the digit table.
    for (unsigned char c : s) {
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
        out.push_back(' ');
    }
    return out;
}

::testing::AssertionResult bytesEqual(const char* ee, const char* ae, const std::string& e,
                                      const std::string& a)
{
    // Comparing std::string objects takes in the length and zero bytes as well, where a C string
    // comparison would stop at the first zero.
    if (e == a)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << ae << " differs from " << ee << "\n  expected " << hex(e)
                                         << "\n    actual " << hex(a);
}

// Both sides are turned into std::string, so literals and the framework's own strings can be
// mixed. The expected value comes first, as the failure text relies on that order. A null pointer
// must not be passed.
#define EXPECT_BYTES(expected, actual) EXPECT_PRED_FORMAT2(bytesEqual, std::string(expected), std::string(actual))

} // namespace

TEST(TextTrim, ByCharacter)
{
    // Every character matches here, so the scan has to stop at the end of the text and leave
    // nothing.
    EXPECT_BYTES("", GStringUtils::trim("***", '*'));
    EXPECT_BYTES("a*b", GStringUtils::trim("**a*b*", '*'));
    EXPECT_BYTES("a*b*", GStringUtils::trimLeft("**a*b*", '*'));
    EXPECT_BYTES("**a*b", GStringUtils::trimRight("**a*b*", '*'));
    // A null text counts as empty in all three variants.
    EXPECT_BYTES("", GStringUtils::trimLeft(nullptr, '*'));
    EXPECT_BYTES("", GStringUtils::trimRight(nullptr, ' '));
    EXPECT_BYTES("", GStringUtils::trim(nullptr, ' '));
}

TEST(TextTrim, WhiteSpace)
{
    // One input with its result for trimming both ends, the left end and the right end.
    struct Case {
        const char* in;
        const char* both;
        const char* left;
        const char* right;
    } cases[] = {
        {"\t a \r\n", "a", "a \r\n", "\t a"},
        {" \t\n\v\f\r", "", "", ""},
        {"", "", "", ""},
        {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"}, // 0xA0 is no white space
        {"a b", "a b", "a b", "a b"},
    };
    for (const Case& c : cases) {
        const String in(c.in);
        EXPECT_BYTES(c.both, GStringUtils::trimSpacesCopy(in)) << hex(c.in);
        EXPECT_BYTES(c.left, GStringUtils::trimLeftSpacesCopy(in)) << hex(c.in);
        EXPECT_BYTES(c.right, GStringUtils::trimRightSpacesCopy(in)) << hex(c.in);
        EXPECT_BYTES(c.in, in); // copies leave the argument alone

        // Each in-place variant changes its argument, so each gets a copy of its own.
        String a(c.in), b(c.in), d(c.in);
        // The in-place variants return the very string they were given, which the address shows,
        // so calls can be chained without a copy.
        EXPECT_EQ(&a, &GStringUtils::trimSpaces(a));
        EXPECT_EQ(&b, &GStringUtils::trimLeftSpaces(b));
        EXPECT_EQ(&d, &GStringUtils::trimRightSpaces(d));
        EXPECT_BYTES(c.both, a);
        EXPECT_BYTES(c.left, b);
        EXPECT_BYTES(c.right, d);
    }
}

TEST(TextTests, IsNumber)
{
    // Blanks around the digits are allowed, but not tabs, signs or points. Blanks alone also count
    // as a number while the empty text does not, so a true answer does not promise a digit.
    struct Case {
        const char* text;
        bool number;
    } cases[] = {
        {"   ", true},   {" 12 ", true}, {"12", true},    {"0", true},      {"", false},
        {"1 2", false},  {"12a", false}, {"-5", false},   {"1.5", false},   {"\t1", false},
        {"12 \t", false}, {"\xB3", false}, {" 7  ", true}, {"a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.number, GStringUtils::isNumber(c.text)) << '"' << c.text << '"';
    EXPECT_FALSE(GStringUtils::isNumber(nullptr));
}

TEST(TextTests, RemoveLineEnd)
{
    // A CR in the last place but one takes the final character with it, whatever that is: "ab\rx"
    // becomes "ab". Otherwise one closing LF is removed, so "a\n\n" keeps its first LF, and a CR
    // at the very end stays.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"ab\r\n", "ab"}, {"ab\rx", "ab"}, {"ab\n", "ab"}, {"\n", ""},   {"", ""},
        {"ab", "ab"},     {"\r", "\r"},    {"a\n\n", "a\n"}, {"\r\n", ""}, {"ab\r", "ab\r"},
    };
    for (const Case& c : cases)
        EXPECT_BYTES(c.out, GStringUtils::removeLineEnd(c.in)) << hex(c.in);
    EXPECT_BYTES("", GStringUtils::removeLineEnd(nullptr));
}

TEST(TextTests, PrefixSuffixAndLineEnds)
{
    EXPECT_TRUE(GStringUtils::startsWith("abc", ""));
    EXPECT_TRUE(GStringUtils::startsWith("abc", "ab"));
    // A text shorter than the prefix is simply no match.
    EXPECT_FALSE(GStringUtils::startsWith("ab", "abc"));
    EXPECT_FALSE(GStringUtils::startsWith("abc", "b"));
    EXPECT_TRUE(GStringUtils::endsWith("abc", ""));
    EXPECT_TRUE(GStringUtils::endsWith("abc", "bc"));
    EXPECT_FALSE(GStringUtils::endsWith("ab", "abc"));
    EXPECT_FALSE(GStringUtils::endsWith("abc", "b"));

    EXPECT_TRUE(GStringUtils::hasCrLf("a\r\nb"));
    // The two bytes must stand in the order CR, LF; the reverse order does not count.
    EXPECT_FALSE(GStringUtils::hasCrLf("a\n\rb"));
    EXPECT_FALSE(GStringUtils::hasCrLf(""));
    EXPECT_FALSE(GStringUtils::hasCrLf(nullptr));
    EXPECT_TRUE(GStringUtils::hasLfOnly("a\nb"));
    // The LF here belongs to a CR LF pair, so it is not a bare one.
    EXPECT_FALSE(GStringUtils::hasLfOnly("a\r\nb"));
    EXPECT_FALSE(GStringUtils::hasLfOnly("ab"));
    EXPECT_FALSE(GStringUtils::hasLfOnly(nullptr));
}

TEST(TextBuilding, RepeatPadBool)
{
    EXPECT_BYTES("---", GStringUtils::repeatChar('-', 3));
    // A count of zero or less gives an empty text.
    EXPECT_BYTES("", GStringUtils::repeatChar('-', 0));
    EXPECT_BYTES("", GStringUtils::repeatChar('-', -4));
    EXPECT_BYTES("ababab", GStringUtils::repeatString("ab", 3));
    EXPECT_BYTES("", GStringUtils::repeatString("ab", -1));

    String s("42");
    // The number is the full width, not the count of added characters: "42" gets three zeros to
    // reach 5.
    EXPECT_EQ(&s, &GStringUtils::padLeft(s, 5, '0'));
    EXPECT_BYTES("00042", s);
    // The text is already longer than 3 and stays as it is; padding never shortens it.
    GStringUtils::padLeft(s, 3, '0');
    EXPECT_BYTES("00042", s);

    bool t = true, f = false;
    EXPECT_BYTES("true", GStringUtils::boolToString(t));
    EXPECT_BYTES("false", GStringUtils::boolToString(f));
}

TEST(TextAmounts, CentsAndDecimals)
{
    // The last two digits go behind the point, and short values are filled with zeros, so "5"
    // gives "0.05". Reading stops at the first character that is no digit: "12x" counts as 12
    // cents and "abc" as 0.
    struct Cents {
        const char* in;
        const char* out;
    } cents[] = {{"98765", "987.65"}, {"5", "0.05"}, {"", "0.00"}, {"-5", "-0.05"}, {"abc", "0.00"},
                 {"12x", "0.12"}};
    for (const Cents& c : cents)
        EXPECT_BYTES(c.out, GStringUtils::centsToAmount(c.in)) << c.in;

    // The second argument says how many digits stand behind the point: 98765 with 2 is 987.65.
    EXPECT_BYTES("987.65", GStringUtils::amountToString(98765, 2));
    EXPECT_BYTES("5", GStringUtils::amountToString(5.0, 0));
    EXPECT_BYTES("0.000000001", GStringUtils::amountToString(1, 9));
    // The count of places may run from 0 to 9; outside that range the answer is "0" and the amount
    // is lost.
    EXPECT_BYTES("0", GStringUtils::amountToString(5.0, -1));
    EXPECT_BYTES("0", GStringUtils::amountToString(5.0, 10));

    // Surplus digits are cut, not rounded: "7.5" with 0 gives "7.", not "8.". The point stays even
    // when no digits follow it, missing digits are filled with zeros, and a negative count acts
    // like 0.
    struct Dec {
        const char* in;
        int count;
        const char* out;
    } decs[] = {{"7", 2, "7.00"}, {"7.5", 0, "7."}, {"12", 0, "12."}, {"12.345", 2, "12.34"},
                {"12.5", 0, "12."}, {"12.5", 3, "12.500"}, {"12.5", -3, "12."}};
    for (const Dec& d : decs) {
        String s(d.in);
        EXPECT_EQ(&s, &GStringUtils::setDecimals(d.count, s));
        EXPECT_BYTES(d.out, s) << d.in << " " << d.count;
    }
}

TEST(TextMasking, CardNumbers)
{
    // Of 16 digits the first 6 and the last 4 stay, which leaves 6 to mask.
    EXPECT_BYTES("411111******1111", GStringUtils::maskString("4111111111111111", 6, 4, '*'));
    // Head and tail together cover all 10 characters, so nothing is masked.
    EXPECT_BYTES("9876543210", GStringUtils::maskString("9876543210", 6, 4, '*'));
    EXPECT_BYTES("12345*7890A", GStringUtils::maskString("1234567890A", 5, 5, '*'));
    EXPECT_BYTES("", GStringUtils::maskString(nullptr, 6, 4, '*'));

    // Only the first 256 characters are considered; the rest is kept.
    const std::string longText(300, '9');
    // The tail is taken from the first 256 characters: 0 to 5 stay, 6 to 251 are masked, which is
    // 246, and 252 to 255 are the visible tail. With the 44 characters beyond the limit, 48 nines
    // end the result.
    const String masked = GStringUtils::maskString(longText.c_str(), 6, 4, '#');
    ASSERT_EQ(300u, masked.size());
    EXPECT_EQ(std::string(6, '9'), masked.substr(0, 6));
    EXPECT_EQ(std::string(246, '#'), masked.substr(6, 246));
    EXPECT_EQ(std::string(48, '9'), masked.substr(252));

    EXPECT_BYTES("41****", GStringUtils::maskAllButHead("411111", 2));
    // A count beyond the length leaves the whole text readable.
    EXPECT_BYTES("abc", GStringUtils::maskAllButHead("abc", 9));
    EXPECT_BYTES("***", GStringUtils::maskAllButHead("abc", 0));
    EXPECT_BYTES("****11", GStringUtils::maskAllButTail("411111", 2));
    EXPECT_BYTES("abc", GStringUtils::maskAllButTail("abc", 9));
    EXPECT_BYTES("", GStringUtils::maskAllButTail(nullptr, 2));
}

TEST(TextReceipt, AlignString)
{
    // Mode 1 aligns left, 2 right and 3 centres; other modes and widths below 1 give an empty
    // text. Only centring adds blanks: "ab" in 5 has 3 to spare, 1 on the left and 2 on the right.
    // The line feed comes on top of the width.
    struct Case {
        const char* text;
        int width;
        int mode;
        bool lf;
        const char* out;
    } cases[] = {
        {"ab", 5, 2, false, "ab"},       // right: not padded
        {"ab   ", 5, 2, false, "   ab"}, // trailing blanks move to the front
        {"ab", 5, 3, false, " ab  "},    // odd surplus: the extra blank on the right
        {"  ab", 5, 1, false, "ab"},
        {"abcdef", 4, 1, false, "abcd"}, // cut to the width
        {"abcdef", 4, 3, true, "abcd\n"},
        {"", 3, 3, false, "   "},
        {"ab", 5, 0, false, ""},
        {"ab", 5, 4, false, ""},
        {"ab", 5, 1, true, "ab\n"},
        {"ab", 0, 3, false, ""},
        {"ab", -3, 1, false, ""},
    };
    for (const Case& c : cases)
        EXPECT_BYTES(c.out, GStringUtils::alignString(c.text, c.width, c.mode, c.lf))
            << '"' << c.text << "\" w=" << c.width << " mode=" << c.mode;
}

TEST(TextReceipt, ColumnsAndPairs)
{
    // Key and value take 5 characters each, so 10 blanks fill the line to 20.
    EXPECT_BYTES("Total" + std::string(10, ' ') + "12.34",
                 GStringUtils::formatTwoColumns("Total", "12.34", 20, false));
    // Key and value are trimmed before the gap is worked out, and the line feed is not part of the
    // 20.
    EXPECT_BYTES("Total" + std::string(10, ' ') + "12.34\n",
                 GStringUtils::formatTwoColumns("  Total ", " 12.34  ", 20, true));
    // An empty key puts the value at the left edge.
    EXPECT_BYTES("12.34     ", GStringUtils::formatTwoColumns("", "12.34", 10, false));
    // The pair is joined by one blank and centred: "A B" leaves 6 of 9, so 3 go on each side.
    EXPECT_BYTES("   A B   \n", GStringUtils::formatPair("A", "B", 9, true));
    EXPECT_BYTES(" A B ", GStringUtils::formatPair(" A ", "B ", 5, false));
    EXPECT_BYTES("A BC", GStringUtils::formatPair("A", "BCD", 4, false)); // a pair is cut at the width
    // The first two texts are joined as the left column and the last two as the right one, with 5
    // blanks between them to reach 9.
    EXPECT_BYTES("ab" + std::string(5, ' ') + "cd", GStringUtils::formatColumns("a", "b", "c", "d", 9, false));
}

// Key and value that exactly fill the width keep every character; an
// over-long value goes whole onto a line of its own.
TEST(TextReceipt, ColumnsNeverCutTheValue)
{
    // 5 and 5 fill the 10 exactly, so the two touch without a blank and no second line is needed.
    EXPECT_BYTES("Total12.34", GStringUtils::formatTwoColumns("Total", "12.34", 10, false));
    EXPECT_BYTES("Total12.34\n", GStringUtils::formatTwoColumns("Total", "12.34", 10, true));
    EXPECT_BYTES("1234567890", GStringUtils::formatTwoColumns("", "1234567890", 10, false));

    // 10 characters do not fit into 6, so the value moves to a second line and is aligned right
    // there, with one blank before it.
    EXPECT_BYTES("Total\n 12.34", GStringUtils::formatTwoColumns("Total", "12.34", 6, false));
    EXPECT_BYTES("Total\n 12.34\n", GStringUtils::formatTwoColumns("Total", "12.34", 6, true));
    // The key is cut to 3, but the value keeps its 5 characters although its line becomes too
    // wide.
    EXPECT_BYTES("Tot\n12.34", GStringUtils::formatTwoColumns("Total", "12.34", 3, false));
    // Without a key no line is started for it, so the value does not follow an empty line.
    EXPECT_BYTES("123456789012", GStringUtils::formatTwoColumns("", "123456789012", 10, false));
    // Nothing to move: an over-long key alone is cut as before.
    EXPECT_BYTES("Total", GStringUtils::formatTwoColumns("Totalsum", "", 5, false));

    EXPECT_BYTES("ab12cd34", GStringUtils::formatColumns("ab", "12", "cd", "34", 8, false));
    EXPECT_BYTES("ab12\n cd34\n", GStringUtils::formatColumns("ab", "12", "cd", "34", 5, true));

    // Every value survives whole, whatever the width.
    for (int w = 1; w <= 20; ++w) {
        // The widths run from less than the 7 characters of the value, through the exact fit of
        // both at 10, to lines with room to spare.
        const String line = GStringUtils::formatTwoColumns("Key", "9876.54", w, false);
        EXPECT_NE(std::string::npos, line.find("9876.54")) << w << ": " << line;
    }
}

TEST(TextLines, Normalize)
{
    // The same input is checked with both line ends. A line with nothing in it is dropped, so
    // "\n\n" gives an empty text, but a line holding just a CR is kept and becomes an empty line.
    struct Case {
        const char* sep;
        const char* in;
        const char* lf;
        const char* crlf;
    } cases[] = {
        {"\n", "a\r\n\nb\n", "a\nb\n", "a\r\nb\r\n"},
        {"\n", "a\n", "a\n", "a\r\n"},
        {"\n", "a\nb", "a\nb\n", "a\r\nb\r\n"}, // the unterminated last line is kept
        {"\n", "abc", "abc\n", "abc\r\n"},
        {"\n", "a\n\r\nb\n", "a\n\nb\n", "a\r\n\r\nb\r\n"}, // a line of only CR stays empty
        {"\n", "", "", ""},
        {"\n", "\n\n", "", ""},
        {"\n", "\r\ra\r\r\n\rb", "a\nb\n", "a\r\nb\r\n"}, // CRs around a line go
        {"\r\n", "a\r\nb\r\n", "a\nb\n", "a\r\nb\r\n"},
        {"\r\n", "a\r\nb", "a\nb\n", "a\r\nb\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_BYTES(c.lf, GStringUtils::normalizeLinesLf(c.sep, c.in)) << hex(c.in);
        EXPECT_BYTES(c.crlf, GStringUtils::normalizeLinesCrLf(c.sep, c.in)) << hex(c.in);
    }
    EXPECT_BYTES("", GStringUtils::normalizeLinesLf("\n", nullptr));
    // A null separator is accepted, and the text still gets its line end.
    EXPECT_BYTES("a\n", GStringUtils::normalizeLinesLf(nullptr, "a"));
}

TEST(TextSplitReplace, Split)
{
    // Each separator found adds one part, so empty parts are kept at the start, in the middle and
    // at the end. An empty text gives one empty part, and an empty separator leaves the text
    // whole. Half of a longer separator is ordinary text: "1^^2^" ends in the part "2^".
    struct Case {
        const char* text;
        const char* sep;
        std::vector<std::string> parts;
    } cases[] = {
        {"a,,b", ",", {"a", "", "b"}},
        {"a,b", ",", {"a", "b"}},
        {"a,b,", ",", {"a", "b", ""}},
        {"", ",", {""}},
        {",a", ",", {"", "a"}},
        {"1^^2^", "^^", {"1", "2^"}},
        {"abc", "", {"abc"}},
    };
    for (const Case& c : cases) {
        const auto parts = GStringUtils::split(c.text, c.sep);
        // The sizes must agree before the loop, because the index also reads the expected parts.
        ASSERT_EQ(c.parts.size(), parts.size()) << c.text;
        for (size_t i = 0; i < parts.size(); ++i)
            EXPECT_BYTES(c.parts[i], parts[i]) << c.text << " #" << i;
    }
}

TEST(TextSplitReplace, ReplaceAndBlanks)
{
    // Inserted text is not searched again: three letters become six, and the replacement, which
    // contains the searched letter, causes no endless loop.
    EXPECT_BYTES("aaaaaa", GStringUtils::replaceAll("aaa", "a", "aa"));
    EXPECT_BYTES("x-y-z", GStringUtils::replaceAll("x, y, z", ", ", "-"));
    // An empty search text matches nothing, so the text comes back unchanged.
    EXPECT_BYTES("xyz", GStringUtils::replaceAll("xyz", "", "-"));
    EXPECT_BYTES("", GStringUtils::replaceAll("aaa", "a", ""));

    EXPECT_BYTES("1-2-3-4", GStringUtils::replaceCharByDash("1.2:3:4", '.', ':'));
    EXPECT_BYTES("a-b-c", GStringUtils::replaceCharByDash("a/b/c", '/', '/'));
    // Only the first slash is replaced here, whereas passing the slash as both characters, as
    // above, replaces both.
    EXPECT_BYTES("a-b/c", GStringUtils::replaceCharByDash("a/b/c", '/', '-'));

    // Each run of blanks shrinks to one, at the ends too. Tabs are left alone.
    EXPECT_BYTES(" a b ", GStringUtils::collapseBlanks("  a   b "));
    EXPECT_BYTES("a\t\tb", GStringUtils::collapseBlanks("a\t\tb"));
    // A blank follows each word, the last one included, while leading blanks vanish. Tabs and line
    // ends separate words as well.
    EXPECT_BYTES("a b ", GStringUtils::joinWords("  a   b "));
    EXPECT_BYTES("a b c ", GStringUtils::joinWords("a\tb\r\nc"));
    EXPECT_BYTES("", GStringUtils::joinWords(" \t "));
}

TEST(TextHex, Bytes)
{
    const unsigned char b[] = {0x0A, 0x1B, 0xFF};
    EXPECT_BYTES("0A1BFF", GStringUtils::bytesToString(b, 3));
    // Blanks stand only between the bytes, with none at the end, unlike hex() above.
    EXPECT_BYTES("0A 1B FF", GStringUtils::bytesToStringSpaced(b, 3));
    // A null pointer gives an empty text even when the length says 3.
    EXPECT_BYTES("", GStringUtils::bytesToString(nullptr, 3));
    EXPECT_BYTES("", GStringUtils::bytesToString(b, 0));
    EXPECT_BYTES("", GStringUtils::bytesToStringSpaced(b, -2));
    // Of 0x1B the low half is B and the high half is 1.
    EXPECT_EQ('B', GStringUtils::nibbleToHexChar(0x1B));
    EXPECT_EQ('1', GStringUtils::highNibbleToHexChar(0x1B));
    EXPECT_EQ('F', GStringUtils::highNibbleToHexChar(0xF0));
}

TEST(KeptText, LentToOneUserAtATimeAndKeptForItsRoom) {
    static basalt::base::GKeptText kept;
    const void* room = nullptr;
    {
        basalt::base::GKeptText::Lease first(kept);
        // 5000 characters are too many for a small buffer inside the string object, so the text
        // needs allocated room whose address can be recognised later.
        first.text().assign(5000, 'k');
        room = first.text().data();
        // A nested user works in a text of its own.
        basalt::base::GKeptText::Lease nested(kept);
        // The first lease still holds the kept text, so the nested one must neither see its
        // content nor share its room.
        EXPECT_TRUE(nested.text().empty());
        EXPECT_NE(static_cast<const void*>(nested.text().data()), room);
    }
    // Both earlier leases ended with the block, so the kept text is free again. The same address
    // shows that its room was kept and not allocated anew.
    basalt::base::GKeptText::Lease again(kept);
    EXPECT_EQ(static_cast<const void*>(again.text().data()), room);
    EXPECT_GE(again.text().capacity(), 5000u);
}

TEST(KeptText, UseAfterItsEndGetsATextOfItsOwn) {
    // As a destructor running at exit after the kept text ended would.
    alignas(basalt::base::GKeptText) unsigned char storage[sizeof(basalt::base::GKeptText)];
    // Built in place so that its destructor can be called by hand while the storage itself remains
    // until the test ends.
    auto* kept = new (storage) basalt::base::GKeptText();
    kept->~GKeptText();
    basalt::base::GKeptText::Lease late(*kept);
    late.text() = "own";
    EXPECT_EQ(late.text(), "own");
}
