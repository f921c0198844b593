/*
 * Checks the byte buffer GCharBuffer, the field view CharBufferHelper, the short copy and the hex
 * parsers, mostly at their edges: null sources, negative sizes, positions past the end, sources
 * inside the buffer itself. Buffer tests compare the content and then its zero tail, because an
 * operation can get one right and spoil the other. View tests let the view write into a plain
 * array and then look at that array. Steps within a test build on each other, so an expectation
 * often depends on the calls above it. The last test drops exact results and checks only
 * invariants under random arguments.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "framework/base/GCharBuffer.h"
#include "framework/base/ShortCopy.h"

using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::utils::CharBufferHelper;

namespace {

// Bytes are read as unsigned char because a signed one from 0x80 up would give a negative table
// index. Each byte becomes two digits and a blank, so 0A 1B prints as "0A 1B " with the blank at
// the end.
std::string hex(const void* p, size_t n)
{
    static const char d[] = "0123456789ABCDEF";
    std::string out;
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(d[b[i] >> 4]);
        out.push_back(d[b[i] & 15]);
        out.push_back(' ');
    }
    return out;
}

std::string hex(const std::string& s)
{
    return hex(s.data(), s.size());
}

// Takes getSize() bytes and does not stop at a zero byte, so zeros inside the content take part in
// the comparison.
std::string content(const GCharBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.getData()), static_cast<size_t>(b.getSize()));
}

// The content is always followed by three zero bytes.
::testing::AssertionResult zeroTail(const GCharBuffer& b)
{
    // Reads three bytes past the content, so the buffer must own at least getSize() + 3 bytes,
    // also when it is empty.
    const unsigned char* p = b.getData() + b.getSize();
    if (p[0] == 0 && p[1] == 0 && p[2] == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "tail " << hex(p, 3);
}

::testing::AssertionResult bytesEqual(const char* ee, const char* ae, const std::string& e,
                                      const std::string& a)
{
    // gtest passes the source text of both arguments in ee and ae. The values are printed in hex,
    // since many of them hold control bytes that would not show in a log.
    if (e == a)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << ae << " differs from " << ee << "\n  expected " << hex(e)
                                         << "\n    actual " << hex(a);
}

// A literal given here ends at its first zero byte, because it is converted from a C string.
// Expected values that hold zeros have to come from bytes().
#define EXPECT_BYTES(expected, actual) EXPECT_PRED_FORMAT2(bytesEqual, std::string(expected), std::string(actual))

// Takes ints so that values such as 0xFF can stand in the braces without a narrowing error where
// char is signed.
std::string bytes(std::initializer_list<int> v)
{
    std::string s;
    for (int b : v)
        s.push_back(static_cast<char>(b));
    return s;
}

} // namespace

TEST(BufferBasics, ConstructionAndAssignment)
{
    GCharBuffer empty;
    EXPECT_EQ(0, empty.getSize());
    ASSERT_NE(nullptr, empty.getData());
    EXPECT_EQ(0, empty.getData()[0]);
    EXPECT_TRUE(zeroTail(empty));

    GCharBuffer blanks(3, 0x20);
    EXPECT_BYTES("   ", content(blanks));
    EXPECT_TRUE(zeroTail(blanks));
    EXPECT_EQ(0x20, blanks.getFillByte());
    // The setter returns the byte it replaces, here still the blank from the constructor.
    EXPECT_EQ(0x20, blanks.setFillByte('*'));
    EXPECT_BYTES("   ", content(blanks)); // setFillByte changes no byte
    blanks.fill();
    EXPECT_BYTES("***", content(blanks));

    GCharBuffer copied("abc", 3, '-');
    // A null source with a size is a request for that many fill bytes, not an error: size 2 and
    // 'x' give "xx".
    GCharBuffer fromNull(nullptr, 2, 'x');
    EXPECT_BYTES("xx", content(fromNull));
    GCharBuffer byPtr(&copied);
    GCharBuffer byRef(copied);
    GCharBuffer byNullPtr(static_cast<const GCharBuffer*>(nullptr));
    EXPECT_BYTES("abc", content(byPtr));
    EXPECT_BYTES("abc", content(byRef));
    EXPECT_EQ('-', byRef.getFillByte());
    EXPECT_EQ(0, byNullPtr.getSize());

    GCharBuffer a("zz", 2, 0);
    // A negative size counts as zero and the call still succeeds, leaving an empty buffer with its
    // tail in place.
    EXPECT_TRUE(a.assign("hello", -5, 'q'));
    EXPECT_EQ(0, a.getSize());
    EXPECT_TRUE(zeroTail(a));
    EXPECT_TRUE(a.assign(nullptr, 4, '#'));
    EXPECT_BYTES("####", content(a));
    EXPECT_TRUE(a.assign(&copied));
    EXPECT_BYTES("abc", content(a));
    // A null buffer pointer is the refused case, yet it is not without effect: the old content and
    // the fill byte are both cleared.
    EXPECT_FALSE(a.assign(static_cast<const GCharBuffer*>(nullptr)));
    EXPECT_EQ(0, a.getSize());
    EXPECT_EQ(0, a.getFillByte());

    // Assigns of the size the buffer has: new bytes, the fill byte, a zero tail.
    GCharBuffer same("abcd", 4, 0);
    EXPECT_TRUE(same.assign("wxyz", 4, '-'));
    EXPECT_BYTES("wxyz", content(same));
    EXPECT_EQ('-', same.getFillByte());
    // Spoils the first tail byte on purpose. An assign that keeps the size must still write the
    // tail again, or this 'T' would stay behind the content.
    same.getData()[4] = 'T'; // a stray write into the tail
    EXPECT_TRUE(same.assign(nullptr, 4, '*'));
    EXPECT_BYTES("****", content(same));
    EXPECT_TRUE(zeroTail(same));
    EXPECT_TRUE(same.assign(same.getData(), 4, 0)); // its own bytes
    EXPECT_BYTES("****", content(same));

    // A counted buffer dies with its last reference.
    GRefPtr<GCharBuffer> ref(new GCharBuffer("x", 1, 0));
    EXPECT_EQ(1, ref->getRefCount());
}

TEST(BufferBasics, ResizeAppendCopyIn)
{
    GCharBuffer b("abc", 3, '-');
    // Growing pads with the fill byte, so "abc" at size 5 becomes "abc--". Shrinking has to put a
    // new zero tail behind the shorter content, and a negative size empties the buffer.
    b.resize(5);
    EXPECT_BYTES("abc--", content(b));
    EXPECT_TRUE(zeroTail(b));
    b.resize(2);
    EXPECT_BYTES("ab", content(b));
    EXPECT_TRUE(zeroTail(b));
    b.resize(-1);
    EXPECT_EQ(0, b.getSize());

    b.assign("ab", 2, '-');
    b.append("cd", 2);
    // Here null adds nothing, unlike in assign() and the constructor, where a null source with a
    // size yields fill bytes.
    b.append(nullptr, 3);
    b.append("zz", 0);
    EXPECT_BYTES("abcd", content(b));
    EXPECT_EQ('-', b.getFillByte());
    GCharBuffer other("ef", 2, 0);
    b.append(&other);
    b.append(static_cast<const GCharBuffer*>(nullptr));
    EXPECT_BYTES("abcdef", content(b));
    // Source and target are the same object, so the length to add must be the six bytes from
    // before the growth. Reading the size again afterwards would copy too much.
    b.append(&b);
    EXPECT_BYTES("abcdefabcdef", content(b));
    EXPECT_TRUE(zeroTail(b));

    b.assign("abc", 3, 0);
    b.insert(1, "XY", 2);
    EXPECT_BYTES("aXYbc", content(b));
    // Position 5 equals the size and is the last one accepted; it appends. With six bytes in the
    // buffer, 7 and -1 are then ignored and the content stays.
    b.insert(5, "!", 1);
    EXPECT_BYTES("aXYbc!", content(b));
    b.insert(7, "?", 1);
    b.insert(-1, "?", 1);
    EXPECT_BYTES("aXYbc!", content(b));

    GCharBuffer ten(10, '.');
    // copyIn() overwrites and does not grow the buffer: from position 8 of 10 only two of the five
    // bytes fit, and the return value is that count. A position at the end, a negative position or
    // a negative length copies nothing.
    EXPECT_EQ(2, ten.copyIn(8, "12345", 5));
    EXPECT_BYTES("........12", content(ten));
    EXPECT_EQ(0, ten.copyIn(10, "12345", 5));
    EXPECT_EQ(0, ten.copyIn(-1, "12345", 5));
    EXPECT_EQ(0, ten.copyIn(0, "12345", -5));
    EXPECT_EQ(3, ten.copyIn(0, "123", 3));
    EXPECT_BYTES("123.....12", content(ten));
    EXPECT_EQ(10, ten.getSize());
    EXPECT_TRUE(zeroTail(ten));
}

// Content that moves between the object's own area and the heap as it
// grows and shrinks, also when the new bytes are the buffer's own.
TEST(BufferBasics, ContentAcrossTheInlineLimit)
{
    // The largest content kept inside the object. One byte more is the smallest that needs the
    // heap, so the two strings stand on either side of the switch.
    const int limit = GCharBuffer::INLINE_BYTES;
    const std::string small(static_cast<size_t>(limit), 's');
    const std::string large(static_cast<size_t>(limit) + 1, 'L');
    struct Step {
        const char* what;
        std::string from, to;
    };
    const Step steps[] = {
        {"small to large", small, large},
        {"large to small", large, small},
        {"empty to large", "", large},
        {"large to empty", large, ""},
        {"small to shorter", small, "ab"},
    };
    for (const Step& st : steps) {
        // The constructor sets up the first storage and assign() then has to change over to the
        // other. The copy made afterwards shows that copying works from either kind.
        GCharBuffer b(st.from.data(), static_cast<int>(st.from.size()), '-');
        b.assign(st.to.data(), static_cast<int>(st.to.size()), '-');
        EXPECT_BYTES(st.to, content(b)) << st.what;
        EXPECT_TRUE(zeroTail(b)) << st.what;
        const GCharBuffer copy(b);
        EXPECT_BYTES(st.to, content(copy)) << st.what;
        EXPECT_TRUE(zeroTail(copy)) << st.what;
    }

    // Growing by resize and append over the limit and back.
    GCharBuffer g("abc", 3, '.');
    g.resize(limit);
    EXPECT_BYTES(std::string("abc").append(static_cast<size_t>(limit) - 3, '.'), content(g));
    g.resize(limit + 5);
    EXPECT_EQ(limit + 5, g.getSize());
    EXPECT_TRUE(zeroTail(g));
    g.resize(2);
    EXPECT_BYTES("ab", content(g));
    g.append("cd", 2);
    EXPECT_BYTES("abcd", content(g));
    EXPECT_TRUE(zeroTail(g));

    // The buffer's own bytes as the new content or as inserted bytes.
    GCharBuffer own("0123456789", 10, 0);
    // Source and destination overlap: five bytes from offset 2 of "0123456789" move to the front
    // and must arrive as "23456".
    own.assign(own.getData() + 2, 5);
    EXPECT_BYTES("23456", content(own));
    // The inserted bytes "56" lie behind the insert position, in the part that moves to make room.
    // They must be the bytes from before the move: "2", then "56", then "3456".
    own.insert(1, own.getData() + 3, 2);
    EXPECT_BYTES("2563456", content(own));
    own.append(&own);
    EXPECT_BYTES("25634562563456", content(own));
    EXPECT_TRUE(zeroTail(own));
    GCharBuffer big(large.data(), static_cast<int>(large.size()), 0);
    // The three bytes come from the large block that the shorter content no longer needs, so they
    // must be read before that block is given up.
    big.assign(big.getData() + 1, 3);
    EXPECT_BYTES("LLL", content(big));
    EXPECT_TRUE(zeroTail(big));
}

TEST(ShortCopy, EverySizeAndOverlapGiveWhatMemmoveGives)
{
    // Every size through each branch and past it, to an area apart and to
    // areas overlapping the source from either side.
    std::vector<unsigned char> pattern(160);
    // Since 7 is odd, i * 7 + 1 does not repeat modulo 256 within 160 positions. Every byte is
    // unique, and one copied from the wrong place shows.
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<unsigned char>(i * 7 + 1);
    for (size_t n = 0; n <= 40; ++n) {
        // With the source at 30 and at most 40 bytes, shift 60 writes to 90 up to 129, clear of
        // the source and inside the 160 bytes. The small shifts overlap it from below and above,
        // and 0 copies onto itself.
        for (int shift : {-5, -1, 0, 1, 3, 9, 60}) {
            std::vector<unsigned char> got = pattern;
            std::vector<unsigned char> want = pattern;
            const size_t from = 30;
            const size_t to = static_cast<size_t>(static_cast<int>(from) + shift);
            basalt::base::copyShort(got.data() + to, got.data() + from, n);
            std::memmove(want.data() + to, want.data() + from, n);
            // Compares the whole arrays, not just the n copied bytes, so a write before or behind
            // the target is caught too.
            EXPECT_EQ(hex(want.data(), want.size()), hex(got.data(), got.size())) << "size " << n << " shift " << shift;
        }
    }
}

TEST(BufferBasics, FindAndCompare)
{
    GCharBuffer b("abcb", 4, 0);
    EXPECT_EQ(1, b.find('b', 1, 0));
    EXPECT_EQ(3, b.find('b', 1, 2));
    // With 0 as second argument the search runs from the end, and the start counts back from the
    // last byte. In "abcb" start 0 finds index 3; start 1 begins at the 'c' and finds index 1.
    EXPECT_EQ(3, b.find('b', 0, 0));
    EXPECT_EQ(1, b.find('b', 0, 1));
    EXPECT_EQ(0, b.find('a', -1, 0));
    EXPECT_EQ(-1, b.find('z', 1, 0));
    EXPECT_EQ(-1, b.find('b', 1, 4));
    EXPECT_EQ(-1, b.find('b', 0, 4));
    EXPECT_EQ(-1, b.find('b', 0, -1));
    EXPECT_EQ(-1, b.find('b', 1, INT_MIN));

    GCharBuffer abcd("abcd", 4, 0);
    GCharBuffer empty;
    // Only as many bytes as the argument has are compared, so a prefix counts as equal. An
    // argument longer than the buffer gives 1, which is not the order strcmp would give for "abcd"
    // and "abcde".
    EXPECT_EQ(0, abcd.compare("ab", 2));
    EXPECT_EQ(0, abcd.compare("abcd", 4));
    EXPECT_EQ(1, abcd.compare("abcde", 5));
    EXPECT_EQ(-1, abcd.compare("b", 1));
    EXPECT_EQ(1, abcd.compare("aa", 2));
    EXPECT_EQ(-1, abcd.compare("\xFF", 1)); // unsigned bytes
    // The length decides before the null pointer does: three bytes are more than the empty buffer
    // holds, hence 1, while the four-byte buffer gets as far as the null and returns -1.
    EXPECT_EQ(1, empty.compare(nullptr, 3));
    EXPECT_EQ(-1, abcd.compare(nullptr, 3));
    EXPECT_EQ(-1, abcd.compare("ab", 0));
    EXPECT_EQ(-1, abcd.compare("ab", -2));
    EXPECT_EQ(-1, abcd.compare(static_cast<const GCharBuffer*>(nullptr)));
    GCharBuffer ab("ab", 2, 0);
    EXPECT_EQ(0, abcd.compare(&ab));
    EXPECT_EQ(1, ab.compare(&abcd));
}

TEST(BufferReading, ReadByteAndRead)
{
    GCharBuffer b("\x41\xFF", 2, 0);
    EXPECT_EQ(65, b.readByte());
    // This overload returns -1 both for a stored 0xFF and at the end. Callers that must tell them
    // apart need remaining() or the overload that returns a status and stores the byte separately.
    EXPECT_EQ(-1, b.readByte()); // the byte 0xFF
    EXPECT_EQ(-1, b.readByte()); // the end
    EXPECT_EQ(0, b.remaining());
    // The flag true moves the read position back to the start before reading.
    EXPECT_EQ(65, b.readByte(true));

    unsigned char out = 0;
    EXPECT_EQ(0, b.readByte(&out, false));
    EXPECT_EQ(0xFF, out);
    EXPECT_EQ(-1, b.readByte(&out, false));
    // A null target still rewinds when asked to, but takes no byte, so both bytes remain
    // afterwards.
    EXPECT_EQ(0, b.readByte(nullptr, true)); // reads nothing
    EXPECT_EQ(2, b.remaining());

    GCharBuffer four("wxyz", 4, '-');
    // Asking for more than is left returns what there is, and the part does not inherit the '-'
    // fill byte. At the end the result is an empty buffer, not a null pointer.
    GRefPtr<GCharBuffer> part = four.read(10, false);
    ASSERT_FALSE(part.isNull());
    EXPECT_BYTES("wxyz", content(*part));
    EXPECT_EQ(0, part->getFillByte());
    EXPECT_EQ(0, four.read(10, false)->getSize());
    EXPECT_BYTES("wx", content(*four.read(2, true)));
    EXPECT_BYTES("y", content(*four.read(1)));
    EXPECT_EQ(1, four.remaining());

    // Replacing the content keeps the read position.
    four.assign("ab", 2, 0);
    // The position is still 3 while the content is now two bytes long. remaining() must report 0
    // here and not the difference of -1.
    EXPECT_EQ(0, four.remaining());
    EXPECT_EQ(-1, four.readByte());
    EXPECT_EQ(0, four.read(5)->getSize());
}

TEST(BufferBits, RotateLeft)
{
    GCharBuffer one("\x81", 1, 0);
    // The second argument is the bit that enters on the right, and the result is the last bit that
    // left on the left: 0x81 becomes 0x02 and 1 comes out.
    EXPECT_EQ(1, one.rotateLeftBits(1, 0));
    EXPECT_EQ(0x02, one.getData()[0]);

    GCharBuffer two("\x81", 1, 0);
    // Only the first step takes the given bit. Step one turns 0x81 into 0x02 and pushes out a 1;
    // step two brings that 1 back in, giving 0x05 and pushing out a 0.
    EXPECT_EQ(0, two.rotateLeftBits(2, 0)); // the bit that left re-enters
    EXPECT_EQ(0x05, two.getData()[0]);

    GCharBuffer fill("\x00", 1, 0);
    EXPECT_EQ(0, fill.rotateLeftBits(1, 1));
    EXPECT_EQ(0x01, fill.getData()[0]);
    EXPECT_EQ(-1, fill.rotateLeftBits(0, 0));

    GCharBuffer wide("\x80\x01", 2, 0);
    // The bits run through the bytes as one number with the first byte highest: 80 01 becomes 00
    // 02 and the top bit is returned.
    EXPECT_EQ(1, wide.rotateLeftBits(1, 0));
    EXPECT_EQ(0x00, wide.getData()[0]);
    EXPECT_EQ(0x02, wide.getData()[1]);

    // At most eight times the size plus one steps over the buffer's life.
    GCharBuffer life("\xA5", 1, 0);
    // One byte allows 8 * 1 + 1 = 9 steps in total. They are used up here, so the single step that
    // follows is refused, just as ten steps at once are on a new buffer.
    EXPECT_NE(-1, life.rotateLeftBits(9, 0));
    EXPECT_EQ(-1, life.rotateLeftBits(1, 0));
    GCharBuffer life2("\xA5", 1, 0);
    EXPECT_EQ(-1, life2.rotateLeftBits(10, 0));
}

TEST(HelperView, AttachAndBytes)
{
    CharBufferHelper none;
    EXPECT_EQ(0, none.getLength());
    // Positions outside the area read as 0xFF, which a stored 0xFF cannot be told from. setAt() is
    // clearer: it returns the old byte, or -1 if nothing was written.
    EXPECT_EQ(0xFF, none.getAt(0));
    EXPECT_BYTES("", none.toString());

    // A view given null falls back to two zero bytes of its own, so it has length 2, whereas a
    // default one has length 0.
    CharBufferHelper own(nullptr, 0);
    EXPECT_EQ(2, own.getLength());
    EXPECT_EQ(0, own.getAt(0));
    EXPECT_EQ(0, own.getAt(1));
    CharBufferHelper ownCopy(own);
    EXPECT_EQ(0, ownCopy.setAt('x', 1));
    EXPECT_EQ(0, own.getAt(1)); // the copy has its own two bytes

    unsigned char area[4] = {1, 2, 3, 4};
    CharBufferHelper h(area, 4);
    EXPECT_EQ(4, h.getLength());
    EXPECT_EQ(3, h.getAt(2));
    EXPECT_EQ(0xFF, h.getAt(4));
    EXPECT_EQ(0xFF, h.getAt(-1));
    EXPECT_EQ(3, h.setAt(9, 2));
    EXPECT_EQ(9, area[2]);
    EXPECT_EQ(-1, h.setAt(9, 4));
    EXPECT_EQ(-1, h.setAt(9, -1));

    unsigned char small[3] = {'a', 'b', 'c'};
    CharBufferHelper f(small, 3);
    // Index 0 is ignored by both fills. Otherwise fillFrom() runs from the index to the end, and
    // fillHead() includes its index, so 1 covers two bytes: "axx" becomes "**x".
    f.fillFrom(0, 'x');
    EXPECT_BYTES("abc", std::string(reinterpret_cast<char*>(small), 3));
    f.fillFrom(1, 'x');
    EXPECT_BYTES("axx", std::string(reinterpret_cast<char*>(small), 3));
    f.fillFrom(5, 'y');
    f.fillHead(1, '*');
    EXPECT_BYTES("**x", std::string(reinterpret_cast<char*>(small), 3));
    f.fillHead(0, '#');
    f.fillHead(7, '#');
    EXPECT_BYTES("**x", std::string(reinterpret_cast<char*>(small), 3));
    // The content moves by one place even though 5 is passed: "**x" loses its first byte and takes
    // '<' at the end.
    f.shiftLeft(5, '<');
    EXPECT_BYTES("*x<", std::string(reinterpret_cast<char*>(small), 3));
    f.shiftRight(5, '>');
    EXPECT_BYTES(">*x", std::string(reinterpret_cast<char*>(small), 3));
    EXPECT_EQ(small, f.fillAll('0'));
    EXPECT_BYTES("000", std::string(reinterpret_cast<char*>(small), 3));
}

TEST(HelperFields, Strings)
{
    char five[5];
    CharBufferHelper h(five, 5);
    // The array has no terminator, so the text must be built with its length.
    auto text = [&] { return std::string(five, 5); };

    // Pad characters around the text are stripped before it is placed: 1 puts "AB" left, 2 right
    // and 3 in the middle. An odd rest goes to the right, so three stars split into one and two.
    h.setString("**AB**", '*', 2);
    EXPECT_BYTES("***AB", text());
    h.setString("**AB**", '*', 3);
    EXPECT_BYTES("*AB**", text());
    h.setString("**AB**", '*', 1);
    EXPECT_BYTES("AB***", text());
    h.setString("ABCDEFG", ' ', 1);
    EXPECT_BYTES("ABCDE", text());
    h.setString(nullptr, '.', 2);
    EXPECT_BYTES(".....", text());

    // This variant strips blanks, not the pad character. Mode 3 places no text here and leaves
    // only padding.
    h.setStringTrimmed(" AB ", '*', 3);
    EXPECT_BYTES("*****", text());
    h.setStringTrimmed(" AB ", '*', 1);
    EXPECT_BYTES("AB***", text());
    h.setStringTrimmed(" AB ", '*', 2);
    EXPECT_BYTES("***AB", text());
    h.setStringTrimmed("ABCDEFG", ' ', 2);
    EXPECT_BYTES("ABCDE", text());
    h.setInt(42, '0', 2);
    EXPECT_BYTES("00042", text());
    h.setInt(-7, ' ', 1, 10);
    EXPECT_BYTES("-7   ", text());

    char ten[10];
    CharBufferHelper d(ten, 10);
    d.setDouble(1.5, ' ', 1);
    EXPECT_BYTES("1.500000  ", std::string(ten, 10));

    // The conversions have to stop at the view's length, as no zero byte follows the digits. A
    // zero inside the area ends toString() earlier.
    char num[3] = {'1', '2', '7'}; // no terminator
    CharBufferHelper n(num, 3);
    EXPECT_EQ(127, n.toInt());
    EXPECT_DOUBLE_EQ(127.0, n.toDouble());
    EXPECT_BYTES("127", n.toString());
    char mid[4] = {'1', '\0', '3', '4'};
    EXPECT_BYTES("1", CharBufferHelper(mid, 4).toString());

    char pad[6] = {'.', '.', 'a', 'b', '.', '.'};
    CharBufferHelper p(pad, 6);
    p.alignLeft('.');
    EXPECT_BYTES("ab....", std::string(pad, 6));
    p.alignRight('.');
    EXPECT_BYTES("....ab", std::string(pad, 6));
    p.alignCenter('.');
    EXPECT_BYTES("..ab..", std::string(pad, 6));
    // With nothing but padding there is no text to move, and the search for its first character
    // must stop at the end of the area.
    char dots[3] = {'.', '.', '.'};
    CharBufferHelper allPad(dots, 3);
    allPad.alignLeft('.');
    allPad.alignRight('.');
    EXPECT_BYTES("...", std::string(dots, 3));
}

TEST(HelperIntegers, ByteOrders)
{
    unsigned char four[4];
    CharBufferHelper h(four, 4);
    h.putIntBE(0x0102, 0);
    EXPECT_BYTES(bytes({0, 0, 1, 2}), std::string(reinterpret_cast<char*>(four), 4));
    h.putIntLE(0x0102, 0);
    EXPECT_BYTES(bytes({2, 1, 0, 0}), std::string(reinterpret_cast<char*>(four), 4));
    // The second argument fills the bytes the value does not need: in front of it for big endian,
    // behind it for little endian. The value 0 needs none, so the whole area becomes fill.
    h.putIntBE(0x0102, 0x20);
    EXPECT_BYTES(bytes({0x20, 0x20, 1, 2}), std::string(reinterpret_cast<char*>(four), 4));
    h.putIntLE(0x0102, 0x20);
    EXPECT_BYTES(bytes({2, 1, 0x20, 0x20}), std::string(reinterpret_cast<char*>(four), 4));
    h.putIntBE(0, 0x20);
    EXPECT_BYTES("    ", std::string(reinterpret_cast<char*>(four), 4));

    unsigned char two[2];
    CharBufferHelper t(two, 2);
    t.putIntBE(0x0102, 0);
    // The area holds 01 02, which reads as 1 * 256 + 2 = 258 in one order and 2 * 256 + 1 = 513 in
    // the other.
    EXPECT_EQ(258, t.getIntBE());
    EXPECT_EQ(513, t.getIntLE());
    EXPECT_EQ(513u, t.getUIntLE());
    t.putIntBE(0x030201, 0); // bytes beyond the area are dropped
    EXPECT_EQ(0x0201, t.getIntBE());

    unsigned char le[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(0xFFFFFFFFu, CharBufferHelper(le, 4).getUIntLE());
    EXPECT_EQ(-1, CharBufferHelper(le, 4).getIntLE());
    // Shifts are taken modulo 32: a fifth byte adds to the lowest one.
    unsigned char five[5] = {1, 0, 0, 0, 2};
    EXPECT_EQ(3, CharBufferHelper(five, 5).getIntLE());
    EXPECT_EQ(0, CharBufferHelper(le, 0).getIntBE());
}

TEST(HelperIntegers, Bcd)
{
    unsigned char three[3];
    CharBufferHelper h(three, 3);
    h.putBcd(54321, false);
    EXPECT_BYTES(bytes({0x05, 0x43, 0x21}), std::string(reinterpret_cast<char*>(three), 3));
    EXPECT_EQ(54321, h.getBcd(false));
    // With true the digits are stored lowest first: 54321 becomes 1 2 3 4 5 and a zero to fill six
    // places. Reading needs the same flag to get the number back.
    h.putBcd(54321, true);
    EXPECT_BYTES(bytes({0x12, 0x34, 0x50}), std::string(reinterpret_cast<char*>(three), 3));
    EXPECT_EQ(54321, h.getBcd(true));
    h.putBcd(12345678, false); // digits beyond the area are dropped
    EXPECT_BYTES(bytes({0x34, 0x56, 0x78}), std::string(reinterpret_cast<char*>(three), 3));

    unsigned char two[2];
    CharBufferHelper t(two, 2);
    t.putBcd(7, false);
    EXPECT_BYTES(bytes({0x00, 0x07}), std::string(reinterpret_cast<char*>(two), 2));
    EXPECT_EQ(7, t.getBcd(false));
    t.putBcd(7, true);
    EXPECT_BYTES(bytes({0x70, 0x00}), std::string(reinterpret_cast<char*>(two), 2));
    EXPECT_EQ(7, t.getBcd(true));
}

TEST(HelperTexts, HexAndDigits)
{
    unsigned char card[] = {0x41, 0x11, 0x11, 0x1D, 0x25, 0xFF};
    CharBufferHelper c(card, 6);
    // Works on half bytes: D becomes the given separator and the closing F digits are left out,
    // whereas toHexNibbles() keeps both as letters.
    EXPECT_BYTES("4111111=25", c.toDigitString('='));
    EXPECT_BYTES("4111111=25", c.toHexDigitsTrimmed());
    EXPECT_BYTES("4111111D25FF", c.toHexNibbles());
    EXPECT_BYTES("4111111D25FF", c.toHexString());

    unsigned char b1f[] = {0x1F};
    // Each half byte is written as a decimal number, so 1 and F give "1" and "15".
    EXPECT_BYTES("115", CharBufferHelper(b1f, 1).toBcdString());

    unsigned char ab[] = {0x0A, 0x1B};
    CharBufferHelper h(ab, 2);
    EXPECT_BYTES("0A:1B", h.toHexStringSep(":"));
    EXPECT_BYTES("0A1B", h.toHexStringSep(nullptr));
    EXPECT_BYTES("0A1B", h.toHexStringSep(""));
    EXPECT_BYTES("0A, 1B", h.toHexStringSep(", "));
    EXPECT_BYTES("", CharBufferHelper(ab, 0).toHexStringSep(":"));
    EXPECT_BYTES("\\x0A\\x1B", h.toEscapedHex());
    EXPECT_BYTES("0x0A,0x1B,", h.toCArrayText());
    unsigned char a[] = {0x0A};
    EXPECT_BYTES("\\x0A", CharBufferHelper(a, 1).toEscapedHex());
    EXPECT_BYTES("0x0A,", CharBufferHelper(a, 1).toCArrayText());
}

TEST(HelperTexts, HexLinesAndDump)
{
    unsigned char three[] = {1, 2, 3};
    EXPECT_BYTES(">01,02,\r\n>03,\r\n", CharBufferHelper(three, 3).hexLines(">", 2));
    EXPECT_BYTES("01,02,03,\r\n", CharBufferHelper(three, 3).hexLines(nullptr, 8));
    // An empty area still yields one line end, so the result is not an empty string.
    EXPECT_BYTES("\r\n", CharBufferHelper(three, 0).hexLines(nullptr, 8));

    unsigned char ab[] = {0x41, 0x42};
    // Each missing cell is filled with three blanks in the hex column and one in the text column,
    // so the columns line up. Two bytes at width 4 leave 2 * 3 = 6 and 2 blanks.
    EXPECT_BYTES("41,42," + std::string(6, ' ') + " : AB  \r\n", CharBufferHelper(ab, 2).hexDump(nullptr, 4));

    unsigned char row[] = {0x30, 0x0F, 0x10, 0x7F, 0x80, 0xFF};
    // In the text column 0x0F, 0x80 and 0xFF turn into dots, while 0x10 and 0x7F go through
    // unchanged.
    EXPECT_BYTES(std::string("> 30,0F,10,7F, : 0.\x10\x7F\r\n"
                             "> 80,FF,").append(6, ' ').append(" : ..  \r\n"),
                 CharBufferHelper(row, 6).hexDump("> ", 4));
    EXPECT_BYTES(std::string("P").append(9, ' ').append(" : ").append(3, ' ').append("\r\n"),
                 CharBufferHelper(row, 0).hexDump("P", 3));
    unsigned char full[] = {'a', 'b'};
    EXPECT_BYTES("61,62, : ab\r\n", CharBufferHelper(full, 2).hexDump(nullptr, 2));
}

TEST(HelperTexts, FromHexString)
{
    unsigned char two[2] = {0, 0};
    CharBufferHelper h(two, 2);
    struct Case {
        const char* text;
        const char* sep;
        int result;
    } cases[] = {
        {"0A1", nullptr, -1},  {"0a1b", nullptr, 2}, {"0A1B\r\n", nullptr, 2}, {"0A1B2C", nullptr, -1},
        {"0A:1B", ":", 2},     {"0A::1B", ":", -1},  {"0G", nullptr, -1},      {"", nullptr, 0},
        {"0A", "", 1},         {"0A 1B", nullptr, -1}, {"0A:", ":", -1},        {"0A1B:", ":", -1},
    };
    // Line ends after the last pair are accepted. A doubled, missing or trailing separator, an odd
    // digit or a third byte for the two-byte area gives -1.
    for (const Case& c : cases)
        EXPECT_EQ(c.result, h.fromHexString(c.text, c.sep)) << c.text;
    EXPECT_EQ(-1, h.fromHexString(nullptr, nullptr));

    h.fromHexString("0a1b", nullptr);
    EXPECT_EQ(0x0A, two[0]);
    EXPECT_EQ(0x1B, two[1]);
    h.fromHexString("C1D2E3", nullptr); // too long: -1, the area holds the first bytes
    EXPECT_EQ(0xC1, two[0]);
    EXPECT_EQ(0xD2, two[1]);
}

TEST(HelperTexts, HexStringToBytes)
{
    unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    int limit = 4;
    EXPECT_EQ(-1, basalt::utils::hexStringToBytes("0A1", out, &limit));
    // The '-' stops the parse with -2 after 0A has been written. Letters outside the hex range are
    // not refused: "GZ" counts as one byte of value 0.
    EXPECT_EQ(-2, basalt::utils::hexStringToBytes("0A-1", out, &limit));
    EXPECT_EQ(0x0A, out[0]); // bytes already written stay
    EXPECT_EQ(1, basalt::utils::hexStringToBytes("GZ", out, &limit));
    EXPECT_EQ(0x00, out[0]);
    // Five bytes against a limit of 4 are cut and the count written is returned, whereas
    // fromHexString() answers -1 to a text that is too long.
    EXPECT_EQ(4, basalt::utils::hexStringToBytes("0102030405", out, &limit));
    EXPECT_EQ(4, limit);
    EXPECT_EQ(0x04, out[3]);
    EXPECT_EQ(2, basalt::utils::hexStringToBytes("aBcD", out, &limit));
    EXPECT_EQ(0xAB, out[0]);
    EXPECT_EQ(0xCD, out[1]);
    EXPECT_EQ(0, basalt::utils::hexStringToBytes("", out, &limit));
    EXPECT_EQ(0, basalt::utils::hexStringToBytes("0A", out, nullptr));

    EXPECT_EQ(10, basalt::utils::hexDigitValue('a'));
    EXPECT_EQ(15, basalt::utils::hexDigitValue('F'));
    EXPECT_EQ(9, basalt::utils::hexDigitValue('9'));
    EXPECT_EQ(0, basalt::utils::hexDigitValue('g'));
}

// Random arguments never make an operation read or write outside the data
// (ASan watches), and the content stays zero-terminated.
TEST(BufferRobustness, RandomArguments)
{
    // The fixed seed repeats the same steps, so the step number in a failure message can be
    // reached again.
    std::mt19937 rng(12345);
    auto arg = [&]() -> int {
        switch (rng() % 6) {
        // Half of the draws are ordinary values from 0 to 39. The others are small negatives or
        // lie within two of INT_MIN or INT_MAX, where adding a position to a length would
        // overflow.
        case 0: return -static_cast<int>(rng() % 40);
        case 1: return INT_MIN + static_cast<int>(rng() % 3);
        case 2: return INT_MAX - static_cast<int>(rng() % 3);
        default: return static_cast<int>(rng() % 40);
        }
    };
    const unsigned char src[64] = {0x41, 0xFF, 0x12, 0x80};
    GCharBuffer b("seed", 4, '.');
    for (int i = 0; i < 20000; ++i) {
        const int x = arg();
        const int y = arg();
        // Stays below the 64 bytes of src. Lengths drawn from y are replaced by it when they
        // exceed 64, so a read past src cannot come from the test itself.
        const int small = static_cast<int>(rng() % 64);
        switch (rng() % 12) {
        case 0: b.assign(src, small, '#'); break;
        // Extreme values are swapped for a small size, as a resize near INT_MAX would ask for
        // gigabytes.
        case 1: b.resize(x > 200 || x < -200 ? small : x); break;
        case 2: b.append(src, small); break;
        case 3: b.copyIn(x, src, y > 64 ? small : y); break;
        case 4: b.find(static_cast<unsigned char>(y), x % 2, y); break;
        case 5: b.compare(src, y > 64 ? small : y); break;
        case 6: b.readByte(rng() % 2 == 0); break;
        case 7: b.read(x, rng() % 2 == 0); break;
        case 8: b.rotateLeftBits(x % 50, y); break;
        case 9: b.insert(x, src, y > 64 ? small : y); break;
        case 10: {
            unsigned char v = 0;
            b.readByte(&v, rng() % 3 == 0);
            break;
        }
        // Appends and inserts make the content grow over the 20000 steps; this cuts it back once
        // it passes 512 bytes.
        default: if (b.getSize() > 512) b.resize(small); break;
        }
        ASSERT_GE(b.getSize(), 0);
        ASSERT_GE(b.remaining(), 0);
        ASSERT_TRUE(zeroTail(b)) << "step " << i;
    }

    unsigned char area[8];
    CharBufferHelper h(area, 8);
    for (int i = 0; i < 5000; ++i) {
        const int x = arg();
        // Runs from -1 to 3, which covers the placement modes 1 to 3 and also line widths of zero
        // and below.
        const int w = static_cast<int>(rng() % 5) - 1;
        switch (rng() % 10) {
        case 0: h.getAt(x); break;
        case 1: h.setAt(static_cast<unsigned char>(x), x); break;
        case 2: h.fillFrom(x, '.'); break;
        case 3: h.fillHead(x, '*'); break;
        case 4: h.putBcd(x, x % 2 == 0); h.getBcd(x % 3 == 0); break;
        case 5: h.putIntBE(x, ' '); h.putIntLE(x, 0); h.getIntBE(); break;
        case 6: h.hexDump(nullptr, w); h.hexLines(">", w); break;
        case 7: h.fromHexString("0A1B2C3D4E5F60718293", rng() % 2 ? ":" : nullptr); break;
        case 8: h.setString("**AB**", '*', w); h.setStringTrimmed(" A ", '-', w); break;
        // Changes the area during the run, so the later calls also meet null, empty and shorter
        // views. The length drawn is at most 8, the real size of the array.
        default: h.attach(rng() % 4 == 0 ? nullptr : area, rng() % 4 == 0 ? 0 : static_cast<int>(rng() % 9)); break;
        }
        ASSERT_LE(h.getLength(), 8);
    }
}
