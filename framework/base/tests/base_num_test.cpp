#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "framework/base/GNumUtils.h"

using namespace basalt::utils;

namespace {

// Bit-serial reference: poly 0x8005, init 0, MSB first, no final XOR.
uint16_t crcReference(const unsigned char* p, size_t n)
{
    unsigned reg = 0;
    for (size_t i = 0; i < n; ++i)
        for (int bit = 7; bit >= 0; --bit) {
            const unsigned x = ((p[i] >> bit) & 1u) ^ ((reg >> 15) & 1u);
            reg = (reg << 1) & 0xFFFFu;
            if (x)
                reg ^= 0x8005u;
        }
    return static_cast<uint16_t>(reg);
}

uint16_t swapped(uint16_t v)
{
    return static_cast<uint16_t>((v << 8) | (v >> 8));
}

} // namespace

TEST(NumCrc16, CheckValues)
{
    EXPECT_EQ(0xE8FE, crc16MsbFirst("123456789", 9));
    EXPECT_EQ(0xDBCA, crc16MsbFirst("abc", 3));
    const unsigned char zero = 0;
    EXPECT_EQ(0, crc16MsbFirst(&zero, 1));
    EXPECT_EQ(0, crc16MsbFirst("123456789", 0));
    EXPECT_EQ(0, crc16MsbFirst("123456789", -1));
    EXPECT_EQ(0, crc16MsbFirst(nullptr, 5));
}

// Every length and alignment agrees with the bit-serial definition.
TEST(NumCrc16, MatchesBitSerialDefinition)
{
    std::mt19937 rng(7);
    std::vector<unsigned char> data(300);
    for (auto& b : data)
        b = static_cast<unsigned char>(rng());
    for (size_t off = 0; off < 9; ++off)
        for (size_t n = 0; off + n <= data.size(); n += 1 + n / 16)
            ASSERT_EQ(swapped(crcReference(data.data() + off, n)),
                      crc16MsbFirst(data.data() + off, static_cast<int>(n)))
                << "offset " << off << " length " << n;
}

// A sender stores the value little-endian, which puts the CRC's high byte
// first; the receiver reads the two bytes little-endian and compares.
TEST(NumCrc16, FrameWithCrcValidates)
{
    std::vector<unsigned char> frame = {0x02, 0x05, 0x00, 'h', 'e', 'l', 'l', 'o'};
    const uint16_t crc = crc16MsbFirst(frame.data(), static_cast<int>(frame.size()));
    frame.push_back(static_cast<unsigned char>(crc & 0xFF));
    frame.push_back(static_cast<unsigned char>(crc >> 8));

    const int covered = static_cast<int>(frame.size()) - 2;
    const uint16_t received = static_cast<uint16_t>(frame[covered] | (frame[covered + 1] << 8));
    EXPECT_EQ(received, crc16MsbFirst(frame.data(), covered));
    // High byte first on the wire: the register over the whole frame ends at 0.
    EXPECT_EQ(0, crc16MsbFirst(frame.data(), static_cast<int>(frame.size())));

    const unsigned char check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0xFE, 0xE8};
    EXPECT_EQ(0, crc16MsbFirst(check, 11));

    frame[3] ^= 0x01;
    EXPECT_NE(received, crc16MsbFirst(frame.data(), covered));
}

TEST(NumHelpers, ByteSumAndAbs)
{
    const unsigned char b[] = {0xFF, 0xFF, 0x02};
    EXPECT_EQ(0x0200, byteSum16(b, 3));
    EXPECT_EQ(0, byteSum16(b, 0));
    EXPECT_EQ(0, byteSum16(b, -1)); // a negative count sums nothing
    EXPECT_EQ(0, byteSum16(b, INT_MIN));
    EXPECT_EQ(0, byteSum16(nullptr, 3));
    std::vector<unsigned char> big(65536 + 3, 1);
    EXPECT_EQ(0, byteSum16(big.data(), 65536)); // counted modulo 65536
    EXPECT_EQ(3, byteSum16(big.data(), 65536 + 3));
    EXPECT_EQ(65535, byteSum16(big.data(), 65535));

    EXPECT_EQ(5, absValue(-5));
    EXPECT_EQ(5, absValue(5));
    EXPECT_EQ(INT_MIN, absValue(INT_MIN));
    EXPECT_EQ(int64_t{1} << 40, absValue64(-(int64_t{1} << 40)));
    EXPECT_EQ(INT64_MIN, absValue64(INT64_MIN));
}

TEST(NumRandom, StaysInRange)
{
    EXPECT_EQ(0, getRandom(0, 0));
    EXPECT_EQ(0, getRandom(-10, 0));
    std::vector<int> seen(10, 0);
    for (int i = 0; i < 2000; ++i) {
        const int r = getRandom(10, 0);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 10);
        ++seen[static_cast<size_t>(r)];
    }
    for (int count : seen)
        EXPECT_GT(count, 0);

    // Two draws for wide bounds; never outside the range, never negative.
    int maxSeen = 0;
    for (int i = 0; i < 5000; ++i) {
        const int r = getRandom(100000, 0);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 100000);
        maxSeen = std::max(maxSeen, r);
        const int w = getRandom(INT_MAX, 0);
        ASSERT_GE(w, 0);
        const int s = getRandom(20000, 10000); // one draw
        ASSERT_GE(s, 0);
        ASSERT_LT(s, 20000);
        ASSERT_GE(getRandom(INT_MAX, INT_MIN), 0);
    }
    EXPECT_GT(maxSeen, 32767); // the second draw covers bounds above one draw's range

    sleepRandom(2, 0);
}
