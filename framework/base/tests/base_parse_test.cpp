/*
 * Checks a cursor buffer, the field parser that reads through it, a money type and a growing byte
 * buffer. The parser moves one shared cursor, so successive reads continue where the last one
 * ended, unless a true second argument restarts at the first byte. Text reads return 0 or a
 * negative code and leave the characters in getLastField; binary reads return a buffer or a null
 * reference; tagged reads fill a record and return a number from the matching row. Within a test
 * most expectations depend on the position left by the one before, so their order matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/base/GParseBuffer.h"
#include "framework/base/GParser.h"

using basalt::base::GCharBuffer;
using basalt::base::GCharBufferGrowing;
using basalt::base::GMoney;
using basalt::base::GParseBuffer;
using basalt::base::GRefPtr;
using basalt::utils::GParser;
using basalt::utils::GTagDescr;
using basalt::utils::GTagMap;
using basalt::utils::GTagRecord;

namespace {

// A null reference becomes a visible marker, so a failed read shows up as a mismatch instead of a
// null access. The size is passed on, so zero bytes inside the data are kept.
std::string text(const GRefPtr<GCharBuffer>& b) {
    return b.isNull() ? std::string("<null>")
                      : std::string(reinterpret_cast<const char*>(b->getData()), b->getSize());
}

} // namespace

TEST(ParseBuffer, CursorMoves) {
    const unsigned char data[] = {10, 20, 30, 40};
    GParseBuffer buf(data, 4);
    EXPECT_EQ(buf.nextByte(false), 20) << "without restart the first byte is skipped";
    EXPECT_EQ(buf.nextByte(true), 10);
    // The cursor is on index 0 of 4 and the count still includes that byte. On the last byte the
    // result is 0, not 1.
    EXPECT_EQ(buf.remaining(), 4);
    EXPECT_EQ(buf.nextByte(), 20);
    EXPECT_EQ(buf.currentByte(), 20);
    EXPECT_EQ(*buf.getCurrent(), 20);
    EXPECT_EQ(buf.prevByte(), 10);
    EXPECT_EQ(buf.prevByte(), 10) << "not below 0";
    // A negative step means all the way: advance goes to the last index, here 3, and moveBack
    // further down goes to 0. Steps that are too large stop at the same ends.
    EXPECT_EQ(buf.advance(-1), 3);
    EXPECT_EQ(buf.remaining(), 0) << "on the last byte";
    EXPECT_EQ(buf.nextByte(), -1);
    EXPECT_EQ(buf.getPosition(), 3);
    EXPECT_EQ(buf.advance(100), 3);
    EXPECT_EQ(buf.moveBack(2), 1);
    EXPECT_EQ(buf.moveBack(9), 0);
    EXPECT_EQ(buf.advance(2), 2);
    EXPECT_EQ(buf.moveBack(-1), 0);
    // Positions are clamped to 0 through length - 1, so 99 becomes 3 and -4 becomes 0.
    buf.setPosition(99);
    EXPECT_EQ(buf.getPosition(), 3);
    buf.setPosition(-4);
    EXPECT_EQ(buf.getPosition(), 0);

    unsigned char out = 0;
    // The return value is a status and the byte goes through the pointer. A null pointer gives -1
    // and leaves the cursor alone, which is why the copy below starts at 1.
    EXPECT_EQ(buf.nextByteTo(&out, false), 0);
    EXPECT_EQ(out, 20);
    EXPECT_EQ(buf.nextByteTo(nullptr, false), -1);

    GParseBuffer copy(&buf);
    EXPECT_EQ(copy.getPosition(), 1);
    EXPECT_EQ(copy.getData(), data) << "bytes are shared";
}

TEST(ParseBuffer, EmptyAndTinyBuffers) {
    GParseBuffer empty;
    EXPECT_EQ(empty.nextByte(true), -1);
    EXPECT_EQ(empty.currentByte(), -1);
    EXPECT_EQ(empty.prevByte(), -1);
    EXPECT_EQ(empty.remaining(), 0);
    // Reading from an empty buffer yields a real buffer of size 0, not a null reference, so the
    // result can be dereferenced.
    EXPECT_EQ(empty.read(5, true)->getSize(), 0);
    const unsigned char one = 7;
    GParseBuffer single(&one, 1);
    EXPECT_EQ(single.remaining(), 0);
    EXPECT_EQ(single.nextByte(true), 7);
    EXPECT_EQ(single.nextByte(), -1);
    GParseBuffer negative(&one, -3);
    EXPECT_EQ(negative.getLength(), 0);
    // setData reports a zero length or null data as false; the constructor has no result, and
    // turns a negative length into 0.
    EXPECT_FALSE(negative.setData(&one, 0));
    EXPECT_FALSE(negative.setData(nullptr, 5));
    EXPECT_TRUE(negative.setData(&one, 1));
}

TEST(ParseBuffer, ReadCopiesAndNeverPassesTheEnd) {
    const char data[] = "abcdef";
    GParseBuffer buf(data, 6);
    EXPECT_EQ(text(buf.read(2, true)), "ab");
    EXPECT_EQ(buf.getPosition(), 2);
    EXPECT_EQ(text(buf.read(0)), "c") << "one byte when n < 1";
    // The cursor stops on the last byte, index 5, and not past it. A further read therefore
    // returns "f" again, so an empty result cannot serve as the end condition of a loop.
    EXPECT_EQ(text(buf.read(100)), "def");
    EXPECT_EQ(buf.getPosition(), 5);
    EXPECT_EQ(text(buf.read(100)), "f");
}

TEST(Parser, QuotedThenNumber) {
    const char input[] = "  \"abc\" 75";
    GParser p(input, static_cast<int>(std::strlen(input)));
    EXPECT_EQ(p.readByType(12, true), 0);
    EXPECT_EQ(p.getLastField(), "abc");
    // Without restart the number is read from where the quoted field ended; the blank between them
    // is skipped.
    EXPECT_EQ(p.readByType(1, false), 0);
    EXPECT_EQ(p.getLastField(), "75");
    EXPECT_EQ(p.readByType(1, false), -6) << "nothing left";
}

namespace {

// One row of the table: the text, the reader type, the expected code and the expected field. The
// field is checked on failure too, since the characters collected before the error stay available.
struct ReadCase {
    const char* input;
    int type;
    int result;
    const char* field;
};

class ParserCases : public ::testing::TestWithParam<ReadCase> {};

}  // namespace

TEST_P(ParserCases, ResultAndField) {
    const ReadCase& c = GetParam();
    GParser p(c.input, static_cast<int>(std::strlen(c.input)));
    EXPECT_EQ(p.readByType(c.type, true), c.result) << c.input;
    EXPECT_EQ(p.getLastField(), c.field) << c.input;
}

// Type 12 reads a quoted text and type 1 a run of digits. In "a""b" the quote after a is followed
// by another, so the pair gives one quote and the field goes on; the quote after b stands alone
// and closes it, leaving a"b. An empty quoted field is -6, not a success.
INSTANTIATE_TEST_SUITE_P(
    Readers, ParserCases,
    ::testing::Values(ReadCase{"\"a\"\"b\"", 12, 0, "a\"b"},    // a doubled quote is one quote
                      ReadCase{"\"\" x", 12, -6, ""},           // empty field
                      ReadCase{"\"\"", 12, -6, ""},
                      ReadCase{"\"abc", 12, -8, "abc"},         // no closing quote
                      ReadCase{"   ", 12, -7, ""},              // no opening quote
                      ReadCase{"x\"abc\"", 12, -9, ""},         // letter before the quote
                      ReadCase{"\"abc\"x", 12, -9, "abc"},      // letter after the quote
                      ReadCase{"\"abc\"", 12, 0, "abc"},        // closed by the end
                      ReadCase{"\"a b\" ", 12, 0, "a b"},
                      ReadCase{"12a", 1, -10, "12"},
                      ReadCase{"  123", 1, 0, "123"},           // runs to the end
                      ReadCase{"4 5", 1, 0, "4"},
                      ReadCase{"  ", 1, -6, ""},
                      ReadCase{"1\xB9", 1, -10, "1"},           // bytes above 0x7F are no digits
                      ReadCase{"123", 3, -1, ""},               // the default row
                      ReadCase{"123", 13, -1, ""},
                      ReadCase{"123", 0, -1, ""},
                      ReadCase{"123", 2, -1, ""},
                      ReadCase{"123", 11, -1, ""}));

TEST(Parser, BufferErrorsAndDelimiters) {
    // Null data is told apart from no data: -4 even with a length of 5, and -5 for a valid pointer
    // with length 0.
    GParser none(nullptr, 5);
    EXPECT_EQ(none.readByType(1, true), -4);
    EXPECT_EQ(none.readByType(12, true), -4);
    const char data[] = "1";
    GParser empty(data, 0);
    EXPECT_EQ(empty.readByType(1, true), -5);
    EXPECT_EQ(empty.readByType(12, true), -5);

    const char csv[] = "\"x\";12;";
    // The third argument replaces the default delimiters, so a blank no longer separates. Byte 0
    // must not match either, although a plain strchr over the set would find its terminator.
    GParser p(csv, 7, ";");
    EXPECT_TRUE(p.isDelimiter(';'));
    EXPECT_FALSE(p.isDelimiter(' '));
    EXPECT_FALSE(p.isDelimiter(0));
    EXPECT_EQ(p.readByType(12, true), 0);
    EXPECT_EQ(p.readByType(1), 0);
    EXPECT_EQ(p.getLastField(), "12");
}

TEST(Parser, StartsAtTheSourcePosition) {
    const char data[] = "9 \"q\"";
    GParseBuffer src(data, 5);
    src.nextByte(true);  // "9" was read
    // The parser takes over the source position and counts the 9 as consumed. Had it started at
    // the 9, the character before the quote would give -9.
    GParser p(src);
    EXPECT_EQ(p.readByType(12, false), 0);
    EXPECT_EQ(p.getLastField(), "q");
    EXPECT_EQ(src.getPosition(), 0) << "the source cursor stays";
}

TEST(Parser, BinaryFields) {
    // Kind 10: digit count 0x10 (16 digits) and 8 BCD bytes.
    const unsigned char pan[] = {0x16, 0x41, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1D, 0x25, 0xFF};
    // The count byte 0x16 reads as decimal 16, so 8 packed bytes follow and 9 are consumed. The
    // count is part of the text, and the nibble D comes out as '='.
    GParser p10(pan, sizeof pan);
    EXPECT_EQ(text(p10.readBinary(10)), "16411111111111111=");
    EXPECT_EQ(p10.getBuffer()->getPosition(), 9);
    const unsigned char shortPan[] = {0x16, 0x41, 0x11};
    GParser cut(shortPan, sizeof shortPan);
    // A field that does not fit is refused whole: null result, cursor unmoved.
    EXPECT_TRUE(cut.readBinary(10).isNull()) << "the field is longer than the data";
    EXPECT_EQ(cut.getBuffer()->getPosition(), 0);

    const unsigned char block[] = {0x00, 0x03, 0xAA, 0xBB, 0xCC, 0xDD};
    GParser p11(block, sizeof block);
    GRefPtr<GCharBuffer> f = p11.readBinary(11);
    ASSERT_FALSE(f.isNull());
    // The first two bytes are a big-endian length, here 3, and are returned with the data: 2 + 3 =
    // 5 bytes, leaving 0xDD unread.
    ASSERT_EQ(f->getSize(), 5);
    EXPECT_EQ(0, std::memcmp(f->getData(), block, 5));
    EXPECT_EQ(p11.getBuffer()->getPosition(), 5);
    const unsigned char bad[] = {0x00, 0x09, 0xAA};
    GParser p11b(bad, sizeof bad);
    EXPECT_TRUE(p11b.readBinary(11).isNull());
    EXPECT_TRUE(p11.readBinary(12).isNull());
    GParser none(nullptr, 0);
    EXPECT_TRUE(none.readBinary(10).isNull());
}

TEST(Parser, TaggedItems) {
    static const GTagDescr rows[] = {{5, "5A", "Pan", 'b', 10}, {9, "9F02", "Amount", 'b', 6}};
    const GTagMap map = basalt::utils::makeTagMap(rows, 2);
    const unsigned char data[] = {0x5A, 0x02, 0x12, 0x34, 0x9F, 0x02, 0x01, 0x99, 0x77, 0x01};
    GParser p(data, sizeof data);
    GTagRecord rec;
    // Tag 5A, length 2 and two value bytes move the cursor to 4. The next item has a two-byte tag,
    // so 2 + 1 + 1 more bytes lead to 8. The length comes from the data, not from the 10 or 6 in
    // the rows, and the value is hex text.
    EXPECT_EQ(p.readTagged(map, rec), 5);
    EXPECT_EQ(rec.tag, "5A");
    EXPECT_EQ(rec.name, "Pan");
    EXPECT_EQ(rec.length, 2);
    EXPECT_EQ(rec.value, "1234");
    EXPECT_EQ(p.getBuffer()->getPosition(), 4);
    EXPECT_EQ(p.readTagged(map, rec), 9);
    EXPECT_EQ(rec.value, "99");
    EXPECT_EQ(p.getBuffer()->getPosition(), 8);
    EXPECT_EQ(p.readTagged(map, rec), -1) << "tag not in the map";

    const unsigned char truncated[] = {0x5A, 0x09, 0x12};
    GParser t(truncated, sizeof truncated);
    EXPECT_EQ(t.readTagged(map, rec), -1) << "length beyond the data";
    EXPECT_EQ(t.getBuffer()->getPosition(), 0);
}

TEST(Money, ParsesDecimalText) {
    EXPECT_DOUBLE_EQ(GMoney("12.50").getAmount(), 12.5);
    // Null and non-numeric text both give 0, so a caller cannot tell them from a real zero amount.
    EXPECT_DOUBLE_EQ(GMoney(nullptr).getAmount(), 0.0);
    EXPECT_DOUBLE_EQ(GMoney("abc").getAmount(), 0.0);
}

TEST(GrowingBuffer, GrowsIn256ByteSteps) {
    GCharBufferGrowing buf;
    EXPECT_EQ(buf.getCapacity(), 256);
    EXPECT_EQ(buf.getCount(), 0);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(buf.append(static_cast<unsigned char>(i)), i + 1);
    }
    EXPECT_EQ(buf.getCapacity(), 256);
    // The 256th byte still fits; the 257th makes the buffer grow. The checks below cover both
    // sides of the old end, so a growth that lost the earlier bytes would show.
    EXPECT_EQ(buf.append(0xAB), 257);
    EXPECT_EQ(buf.getCapacity(), 512);
    EXPECT_EQ(buf.getData()[255], 255);
    EXPECT_EQ(buf.getData()[256], 0xAB);
    EXPECT_EQ(buf.getData()[0], 0);
}
