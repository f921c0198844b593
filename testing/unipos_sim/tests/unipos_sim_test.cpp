/*
 * Checks the static codec functions of UniposSim without opening a line: fixed CRC values, the
 * byte layout of a frame, and fields that survive being encoded, cut into blocks and joined again.
 */
#include <gtest/gtest.h>

#include "testing/unipos_sim/UniposSim.h"

namespace {

using pvtest::UniposSim;

TEST(UniposSimCodec, CrcAndFrameLayout) {
    EXPECT_EQ(UniposSim::crc("123456789"), 0xFEE8);
    EXPECT_EQ(UniposSim::crc("abc"), 0xCADB);
    const std::string f = UniposSim::frame("abcd");
    // One start byte, two length bytes, four data bytes and two CRC bytes.
    ASSERT_EQ(f.size(), 9u);
    EXPECT_EQ(f.substr(0, 3), std::string("\x02\x04\x00", 3));
    EXPECT_EQ(static_cast<unsigned char>(f[7]) << 8 | static_cast<unsigned char>(f[8]), UniposSim::crc(f.substr(0, 7)));
}

TEST(UniposSimCodec, FieldsAndBlocksRoundTrip) {
    // The 300-byte value needs the high byte of the record length.
    const pvtest::UniFields fields = {{0, "10000"}, {25, "1"}, {90, std::string(300, 'x')}};
    const std::string body = UniposSim::body(fields);
    EXPECT_EQ(UniposSim::parse(body), fields);
    const std::vector<std::string> blocks = UniposSim::blockFrames(body, 3);
    ASSERT_EQ(blocks.size(), 3u);
    std::string joined;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const std::string& b = blocks[i];
        ASSERT_EQ(b[0], '\x01');
        const size_t len = static_cast<unsigned char>(b[1]) | static_cast<unsigned char>(b[2]) << 8;
        ASSERT_EQ(b.size(), len + 5);
        const size_t h = static_cast<unsigned char>(b[3]) | static_cast<unsigned char>(b[4]) << 8;
        // Second header entry: blocks still to come.
        const size_t l1 = static_cast<unsigned char>(b[6]);
        // The first entry's value starts at 8, so the second's starts at 8 + l1 + 3.
        EXPECT_EQ(b.substr(11 + l1, h - 6 - l1), std::to_string(2 - i));
        joined += b.substr(5 + h, len - 2 - h);
    }
    EXPECT_EQ(joined, body);
}

} // namespace
