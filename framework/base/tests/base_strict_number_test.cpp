// The strict number reader: digits only, a '-' only for signed values, the
// value within its type; everything else refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "framework/base/StrictNumber.h"

namespace {

using basalt::base::readStrictInt;
using basalt::base::readStrictInt64;
using basalt::base::readStrictUInt;
using basalt::base::readStrictUInt64;
using basalt::base::trimStrictBlanks;

TEST(StrictNumber, ReadsWhatFitsAndRefusesTheRest) {
    // An empty optional means that the reader must refuse the text.
    struct Row {
        std::string text;
        std::optional<int64_t> asInt;     // readStrictInt
        std::optional<uint64_t> asUInt;   // readStrictUInt
    };
    // The rows sit on both sides of each limit: 2147483648 is one too many for the signed reader
    // but fits the unsigned one, and 4294967296 fits neither. The thousand nines must be refused
    // and not wrap round. The row with a zero byte gives its length, 3, because the literal would
    // otherwise end after the "1".
    const Row rows[] = {
        {"0", 0, 0u},
        {"00", 0, 0u},
        {"05", 5, 5u},
        {"2147483647", 2147483647, 2147483647u},
        {"2147483648", std::nullopt, 2147483648u},
        {"4294967295", std::nullopt, 4294967295u},
        {"4294967296", std::nullopt, std::nullopt},
        {"-1", -1, std::nullopt},
        {"-2147483648", -2147483648LL, std::nullopt},
        {"-2147483649", std::nullopt, std::nullopt},
        {std::string(1000, '9'), std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"+5", std::nullopt, std::nullopt},
        {"--5", std::nullopt, std::nullopt},
        {" 5", std::nullopt, std::nullopt},
        {"5 ", std::nullopt, std::nullopt},
        {"5\n", std::nullopt, std::nullopt},
        {"XYZ", std::nullopt, std::nullopt},
        {"12a", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {std::string("1\0" "2", 3), std::nullopt, std::nullopt},
        {"\xD9", std::nullopt, std::nullopt},
    };
    for (const Row& r : rows) {
        const std::optional<int32_t> i = readStrictInt(r.text);
        const std::optional<uint32_t> u = readStrictUInt(r.text);
        // Presence is compared before the values, and the values only if both exist, so a wrong
        // refusal is reported without reading an empty optional.
        EXPECT_EQ(i.has_value(), r.asInt.has_value()) << "[" << r.text << "]";
        if (i && r.asInt) {
            EXPECT_EQ(*i, *r.asInt) << r.text;
        }
        EXPECT_EQ(u.has_value(), r.asUInt.has_value()) << "[" << r.text << "]";
        if (u && r.asUInt) {
            EXPECT_EQ(*u, *r.asUInt) << r.text;
        }
    }
}

TEST(StrictNumber, SixtyFourBitsAndViewsIntoLargerBuffers) {
    EXPECT_EQ(readStrictInt64("9223372036854775807"), INT64_MAX);
    // The smallest value has no positive counterpart: 9223372036854775808 alone is already
    // refused, so the sign must count in the range check.
    EXPECT_EQ(readStrictInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_FALSE(readStrictInt64("9223372036854775808"));
    EXPECT_EQ(readStrictUInt64("18446744073709551615"), UINT64_MAX);
    EXPECT_FALSE(readStrictUInt64("18446744073709551616"));
    // A minus is refused for unsigned values even where the number itself would be zero.
    EXPECT_FALSE(readStrictUInt64("-0"));
    // Only the bytes of the view count, whatever follows them.
    const char frame[] = "0012{\"a\":1}";
    // The view ends after "0012", so the brace is not seen. The leading zeros do not make it
    // octal, which would give 10.
    EXPECT_EQ(readStrictUInt(std::string_view(frame, 4)), 12u);
}

TEST(StrictNumber, CountsTakeBlanksAtTheEndsButNoSignAndFitThirtyOneBits) {
    using basalt::base::readStrictCount;
    EXPECT_EQ(readStrictCount("00"), 0);
    // The line feed counts as a blank here, while readStrictInt refuses "5\n".
    EXPECT_EQ(readStrictCount(" 22\n"), 22);
    EXPECT_EQ(readStrictCount("2147483647"), 2147483647);
    // One above the largest signed 32-bit value is refused, although it would fit an unsigned one.
    EXPECT_FALSE(readStrictCount("2147483648"));
    // This is 2 to the power of 32, which would turn into 0 if it were cut to 32 bits.
    EXPECT_FALSE(readStrictCount("4294967296"));
    EXPECT_FALSE(readStrictCount(std::string(1000, '1')));
    EXPECT_FALSE(readStrictCount("-1"));
    EXPECT_FALSE(readStrictCount("+1"));
    // Nothing is left after trimming, and that is a refusal, not a count of 0.
    EXPECT_FALSE(readStrictCount(" "));
    EXPECT_FALSE(readStrictCount("1 2"));
    EXPECT_FALSE(readStrictCount("XYZ"));
}

TEST(StrictNumber, TrimmingTakesOnlyBlanksAtTheEnds) {
    EXPECT_EQ(trimStrictBlanks(" \t22\r\n"), "22");
    EXPECT_EQ(trimStrictBlanks("2 2"), "2 2");
    EXPECT_EQ(trimStrictBlanks("   "), "");
    EXPECT_EQ(trimStrictBlanks(""), "");
    // Trimming leaves "2 2", and the blank inside still makes the reader refuse it.
    EXPECT_EQ(readStrictUInt(trimStrictBlanks(" 2 2 ")), std::nullopt);
}

} // namespace
