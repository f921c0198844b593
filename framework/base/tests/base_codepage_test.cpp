/*
 * Checks conversion between the Windows (cp1251) and DOS (cp866) code pages, case changes, and the
 * logged conversion between named encodings. The first tests need no set-up: they compare whole
 * strings and single bytes with fixed tables, then send text there and back. The ConvertString
 * tests share a fixture whose capture logger is passed into each logged call, so both the returned
 * text and the log lines can be checked. Cyrillic literals here must stay one cp1251 byte per
 * letter, since sizes and indexes are counted on them.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/base/GStringUtils.h"
#include "testing/support/CaptureLogger.h"

using basalt::base::GStringUtils;
using String = basalt::base::string_new<char>;
using pvtest::hexOf;

namespace {

// Takes ints because a braced value such as 0x8F does not fit a signed char, and narrowing it
// inside braces would not compile; the cast is made byte by byte instead.
String byteString(std::initializer_list<int> values) {
    String out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

} // namespace

TEST(CodePage, WinDosMappingOfLetters) {
    // cp866 bytes of "Привет".
    const String dos = byteString({0x8F, 0xE0, 0xA8, 0xA2, 0xA5, 0xE2});
    // Compared as hex so that a failure shows the byte values rather than unreadable cp866
    // characters.
    EXPECT_EQ(hexOf(GStringUtils::winToDos("Привет")), hexOf(dos));
    EXPECT_EQ(GStringUtils::dosToWin(dos), "Привет");

    struct Pair {
        int win;
        int dos;
    };
    // The first six rows are the ends of the three letter runs: 0xC0..0xDF and 0xE0..0xEF move
    // down by 0x40, while 0xF0..0xFF moves down by only 0x10, as 0xF0 becomes 0xE0. A single
    // offset for the whole alphabet would fail here.
    const Pair pairs[] = {
        {0xC0, 0x80}, {0xDF, 0x9F}, {0xE0, 0xA0}, {0xEF, 0xAF}, {0xF0, 0xE0}, {0xFF, 0xEF},
        {0xA8, 0xF0}, {0xB8, 0xF1}, {0xB9, 0xFC},  // Ё, ё, №
        // Є є Ї ї Ў ў, °, ·, ¤ and the no-break space.
        {0xAA, 0xF2}, {0xBA, 0xF3}, {0xAF, 0xF4}, {0xBF, 0xF5}, {0xA1, 0xF6}, {0xA2, 0xF7},
        {0xB0, 0xF8}, {0xB7, 0xFA}, {0xA4, 0xFD}, {0xA0, 0xFF},
        {0x41, 0x41}, {0x00, 0x00}, {0x7E, 0x7E}, {0x7F, 0x7F},
    };
    // Each pair is checked in both directions, so a row may be added only if its two bytes map to
    // each other.
    for (const Pair& p : pairs) {
        EXPECT_EQ(GStringUtils::charWinToDos(static_cast<unsigned char>(p.win)), p.dos) << std::hex << p.win;
        EXPECT_EQ(GStringUtils::charDosToWin(static_cast<unsigned char>(p.dos)), p.win) << std::hex << p.dos;
    }
    for (int c = 0; c <= 0x7F; ++c) {
        EXPECT_EQ(GStringUtils::charWinToDos(static_cast<unsigned char>(c)), c);
        EXPECT_EQ(GStringUtils::charDosToWin(static_cast<unsigned char>(c)), c);
    }
}

TEST(CodePage, EveryLetterRoundTrips) {
    const String letters = "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя№";
    // 33 capitals, 33 small letters and the number sign make 67. A source file saved as UTF-8
    // would give a larger size and stop the test here, before the indexes below are used.
    ASSERT_EQ(letters.size(), 67u);  // one cp1251 byte each
    const String dos = GStringUtils::winToDos(letters);
    EXPECT_EQ(hexOf(GStringUtils::dosToWin(dos)), hexOf(letters));
    // Ё, ё and № land on their own cp866 places, not on box drawing.
    EXPECT_EQ(static_cast<unsigned char>(dos[6]), 0xF0);
    // The small letters start at index 33 and ё is the seventh of them, hence index 39.
    EXPECT_EQ(static_cast<unsigned char>(dos[33 + 6]), 0xF1);
    EXPECT_EQ(static_cast<unsigned char>(dos[66]), 0xFC);
    // The cp866 letters and signs that cp1251 has come back too.
    String dosLetters;
    for (int c = 0x80; c <= 0xAF; ++c)
        dosLetters += static_cast<char>(c);
    // Stops at 0xF8; of the codes above it only the four listed next are included, so 0xF9, 0xFB
    // and 0xFE are left out of the round trip.
    for (int c = 0xE0; c <= 0xF8; ++c)
        dosLetters += static_cast<char>(c);
    for (int c : {0xFA, 0xFC, 0xFD, 0xFF})
        dosLetters += static_cast<char>(c);
    EXPECT_EQ(hexOf(GStringUtils::winToDos(GStringUtils::dosToWin(dosLetters))), hexOf(dosLetters));
}

TEST(CodePage, SignsAndUkrainianAndBelarusianLettersKeepTheirPlaces) {
    // Ў ў Є є Ї ї, the no-break space, ¤, ° and ·: to their cp866 places
    // (none a box-drawing character or a control byte) and back.
    const String win = byteString({0xA1, 0xA2, 0xAA, 0xBA, 0xAF, 0xBF, 0xA0, 0xA4, 0xB0, 0xB7});
    const String dos = byteString({0xF6, 0xF7, 0xF2, 0xF3, 0xF4, 0xF5, 0xFF, 0xFD, 0xF8, 0xFA});
    EXPECT_EQ(hexOf(GStringUtils::winToDos(win)), hexOf(dos));
    EXPECT_EQ(hexOf(GStringUtils::dosToWin(dos)), hexOf(win));
    // No cp1251 byte from 0x80 up becomes a control byte.
    for (int c = 0x80; c <= 0xFF; ++c)
        EXPECT_GE(GStringUtils::charWinToDos(static_cast<unsigned char>(c)), 0x80) << std::hex << c;
}

// Case changes cover ASCII and the Cyrillic letters except Ё and ё, which keep their case; the
// Ascii variants leave Cyrillic alone. equalsIgnoreCase does not match Cyrillic words that differ
// in case, so it can't stand in for comparing toUpper results.
TEST(CodePage, CaseConversion) {
    EXPECT_EQ(GStringUtils::toUpper("abc абв"), "ABC АБВ");
    EXPECT_EQ(GStringUtils::toLower("ABC АБВ xyz"), "abc абв xyz");
    EXPECT_EQ(GStringUtils::toUpper("яё"), "Яё");  // ё (0xB8) is unchanged
    EXPECT_EQ(GStringUtils::toLower("ЯЁ"), "яЁ");
    EXPECT_EQ(GStringUtils::toUpperAscii("abc абв"), "ABC абв");
    EXPECT_EQ(GStringUtils::toLowerAscii("ABC АБВ"), "abc АБВ");
    EXPECT_TRUE(GStringUtils::equalsIgnoreCase("Unipos", "UNIPOS"));
    EXPECT_FALSE(GStringUtils::equalsIgnoreCase("Касса", "КАССА"));
    EXPECT_FALSE(GStringUtils::equalsIgnoreCase("a", "ab"));
    EXPECT_EQ(GStringUtils::toUpper(""), "");
}

namespace {

// GoogleTest builds a new fixture object for each test, so every test starts with its own logger
// and can compare the full list of lines.
class ConvertString : public ::testing::Test {
protected:
    basalt::base::GRefPtr<pvtest::CaptureLogger> log = pvtest::makeCaptureLogger();
    std::vector<std::string> texts() const { return log->texts(); }
};

}  // namespace

TEST_F(ConvertString, Utf8ToCp1251) {
    const char* utf8 = "\xD0\x94\xD0\xB0";  // "Да"
    const String out = GStringUtils::convertString(log.get(), "UTF-8", "WINDOWS-1251", utf8);
    EXPECT_EQ(hexOf(out), "C4 E0");
    // The whole list is compared, so an added, dropped or reordered log line fails the test.
    // Lengths are in bytes: two Cyrillic letters take 4 in UTF-8 and 2 in cp1251.
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           "[GStringUtils::convertString]:Enter!",
                           "[GStringUtils::convertString]:Encoding from UTF-8 to WINDOWS-1251",
                           "[GStringUtils::convertString]:Input message length:4",
                           "[GStringUtils::convertString]:Output message length:2",
                           "[GStringUtils::convertString]:LHp,Exit,Ok!",
                       }));
    EXPECT_EQ(log->lines()[1].level, 2);
    // And back.
    EXPECT_EQ(hexOf(GStringUtils::convertString(log.get(), "WINDOWS-1251", "UTF-8", "Да")), "D0 94 D0 B0");
}

TEST_F(ConvertString, TextsAreNeverLogged) {
    const char* secret = "4111111111111111=2512";
    // Digits and "=" have the same bytes in both encodings, so the converted text equals the input
    // and one search of the log covers both.
    EXPECT_EQ(GStringUtils::convertString(log.get(), "UTF-8", "WINDOWS-1251", secret), secret);
    EXPECT_FALSE(log->contains("4111111111111111"));
}

TEST_F(ConvertString, EmptyAndNullTexts) {
    EXPECT_EQ(GStringUtils::convertString(log.get(), "UTF-8", "WINDOWS-1251", ""), "");
    EXPECT_EQ(GStringUtils::convertString(nullptr, "UTF-8", "WINDOWS-1251", nullptr), "");
}

TEST_F(ConvertString, UnknownCodePageGivesInputBack) {
    const String out = GStringUtils::convertString(log.get(), "UTF-8", "NO-SUCH-CODE", "abc");
    EXPECT_EQ(out, "abc");
    // An unknown encoding leaves no output length line, and the closing line still says Ok, so the
    // log alone doesn't show that the text came back unconverted.
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           "[GStringUtils::convertString]:Enter!",
                           "[GStringUtils::convertString]:Encoding from UTF-8 to NO-SUCH-CODE",
                           "[GStringUtils::convertString]:Input message length:3",
                           "[GStringUtils::convertString]:LHp,Exit,Ok!",
                       }));
    EXPECT_EQ(GStringUtils::convertString(log.get(), nullptr, nullptr, "x"), "x");
}

TEST_F(ConvertString, ConversionErrorsGiveInputBack) {
    struct Case {
        const char* from;
        const char* to;
        const char* text;
        const char* message;
    };
    // On failure the whole input is returned, not the part converted so far: "ab" followed by 0xD0
    // comes back with all three bytes. The literal after \xFF is split because c and d would
    // otherwise be read as more hex digits of the escape.
    const Case cases[] = {
        {"UTF-8", "WINDOWS-1251", "ab\xD0", "incomplete multibyte sequence"},
        {"UTF-8", "WINDOWS-1251", "ab\xFF" "cd", "invalid multibyte sequence"},
        // A character the target cannot hold.
        {"UTF-8", "WINDOWS-1251", "\xE4\xB8\xAD", "invalid multibyte sequence"},
        // Four bytes per character and a byte-order mark need more room.
        {"WINDOWS-1251", "UTF-32", "abc", "no more room"},
    };
    for (const Case& c : cases) {
        // The cases share one logger; without clearing it, the line count and index 3 below would
        // refer to earlier cases.
        log->clear();
        EXPECT_EQ(GStringUtils::convertString(log.get(), c.from, c.to, c.text), c.text) << c.message;
        const auto lines = log->lines();
        // Stops the test if the count differs, so that lines[3] is never read past the end.
        ASSERT_EQ(lines.size(), 5u) << c.message;
        EXPECT_EQ(lines[3].text, std::string("[GStringUtils::convertString]:") + c.message);
        EXPECT_EQ(lines[3].level, 6);
    }
}
