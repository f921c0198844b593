/*
 * Checks a bit map whose bits are numbered from 1, starting at the top bit of the first byte. One
 * test sets bits and reads the bytes behind them, the other loads bytes and reads the bits, so
 * both directions must agree on the same numbering.
 */
#include <gtest/gtest.h>

#include "framework/base/GCharBuffer.h"
#include "framework/io/GBitMap.h"

using basalt::base::GCharBuffer;
using basalt::io::GBitMap;

namespace {

TEST(IoBitMap, SetAndTest)
{
    GBitMap m(8);
    ASSERT_EQ(8, m.getSize());
    for (int n = 1; n <= 64; ++n)
        EXPECT_FALSE(m.isSet(n)) << n;

    // set returns the changed byte as a signed value: 0x80 reads as -128, and 0x81 below as -127.
    EXPECT_EQ(-128, m.set(1));
    EXPECT_EQ(0x80, m.getData()[0]);
    EXPECT_TRUE(m.isSet(1));
    EXPECT_FALSE(m.isSet(2));

    EXPECT_EQ(-128, m.set(9));
    EXPECT_EQ(0x80, m.getData()[1]);
    EXPECT_EQ(-127, m.set(16));
    EXPECT_EQ(0x81, m.getData()[1]);

    EXPECT_EQ(1, m.set(64));
    EXPECT_EQ(0x01, m.getData()[7]);
    EXPECT_TRUE(m.isSet(64));
    EXPECT_EQ(0x01, m.set(64));

    // Bits outside the map are refused and change nothing.
    for (int n : {65, 0, -1, -8, 1000}) {
        EXPECT_FALSE(m.isSet(n)) << n;
        EXPECT_EQ(-1, m.set(n)) << n;
    }
    const unsigned char expected[8] = {0x80, 0x81, 0, 0, 0, 0, 0, 0x01};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(expected[i], m.getData()[i]) << i;
    // The bytes keep their zero bytes behind them.
    EXPECT_EQ(0, m.getData()[8]);
}

TEST(IoBitMap, BytesInAndOut)
{
    unsigned char raw[16];
    for (int i = 0; i < 16; ++i)
        raw[i] = static_cast<unsigned char>(0xA5 ^ i);
    GCharBuffer buf(raw, 16, 0x20);

    GBitMap m(8);
    EXPECT_FALSE(m.setBytes(nullptr));
    EXPECT_EQ(8, m.getSize());
    EXPECT_TRUE(m.setBytes(&buf));
    ASSERT_EQ(16, m.getSize());
    EXPECT_EQ(0x20, m.getBytes().getFillByte());
    for (int n = 1; n <= 128; ++n) {
        // Bit n sits in byte (n - 1) / 8. Bit 10 is in byte 1, 0xA5 ^ 1 = 0xA4, under mask 0x40,
        // so it is clear.
        const bool bit = (raw[(n - 1) / 8] & (0x80 >> ((n - 1) % 8))) != 0;
        EXPECT_EQ(bit, m.isSet(n)) << n;
    }
    EXPECT_FALSE(m.isSet(129));
    EXPECT_EQ(-1, m.set(129));

    // The map holds its own copy.
    m.set(2);
    // Bit 2 is mask 0x40, so the map's first byte turns from 0xA5 to 0xE5 while the source stays.
    EXPECT_EQ(0xA5, raw[0]);
    EXPECT_EQ(0xA5, buf.getData()[0]);
    EXPECT_EQ(0xE5, m.getBytes().getData()[0]);

    GBitMap empty(0);
    EXPECT_EQ(0, empty.getSize());
    EXPECT_FALSE(empty.isSet(1));
    EXPECT_EQ(-1, empty.set(1));
    GBitMap negative(-3);
    EXPECT_EQ(0, negative.getSize());
}

} // namespace
