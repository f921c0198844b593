// Card data under its EMV tag, as byte cells or one hex word, and in a
// dump's bytes.
#include <gtest/gtest.h>

#include <string>

#include "framework/base/GCardMask.h"
#include "framework/base/cardmask/tests/RuleForms.h"
#include "testing/support/CardDataForms.h"

namespace {

using cardmasktest::Row;

// A tag's value hidden in a dump that runs over control bytes and ends
// inside a number of the text leaves no more of the number than its first
// six and last four digits.
TEST(TagValues, DumpValueEndingInsideANumberLeavesItsMiddleHidden) {
    const std::string pan = "4000001234567899";
    const std::string head = "\x99\x08";
    const struct {
        std::string in, out;
    } rows[] = {
        // The PIN data's eight bytes: two control bytes and six digits.
        {head + "\x1C\x1C" + pan, head + std::string(14, '*') + "7899"},
        {head + std::string("\x1C\x1D\x00\x1C\x1E\x1C\x1C", 7) + pan + "\x03",
         head + std::string(8, '*') + "00000******7899\x03"},
        {head + "\x1C\x1C" + pan + "=29121010000073190468", head + std::string(14, '*') + "7899=" + std::string(20, '*')},
        // A track's discretionary data in BCD, then the number's first digits.
        {std::string("\x9F\x20\x05\x12\x34\x56\x34\x30") + pan.substr(2),
         std::string("\x9F\x20\x05") + std::string(5, '*') + "0000******7899"},
        // A value that ends before the number keeps it masked as it stands.
        {"\x02" + head + std::string(9, '\x1C') + pan,
         "\x02" + head + std::string(8, '*') + "\x1C" + pan.substr(0, 6) + "******7899"},
    };
    for (const auto& r : rows) {
        std::string copy = r.in;
        basalt::base::maskCardBytesInPlace(copy.data(), copy.size());
        EXPECT_EQ(pvtest::cardforms::hexOf(copy, " "), pvtest::cardforms::hexOf(r.out, " "));
    }
}

// The shortest runs of cells that hold a tag's data (a tag, its length and
// two bytes of value, a tag word glued to its length) are hidden; shorter
// ones stay.
TEST(TagValues, ShortestRunsOfCellsUnderATagAreHidden) {
    const struct {
        const char *in, *out;
    } rows[] = {
        {"x 56 0D 25 42 y", "x 56 0D ** ** y"},
        {"x 560D 25 42 y", "x 560D ** ** y"},
        {"x 9F20 02 12 34 y", "x 9F20 02 ** ** y"},
        {"x 56 0D 25 y", "x 56 0D 25 y"},
        {"x 9F 20 0A 12 y", "x 9F 20 0A 12 y"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(basalt::base::maskCardData(r.in), r.out) << r.in;
}

TEST(TagValues, TheGeneratorsFormsOfTheRuleAreMasked) {
    cardmasktest::expectFormsMasked(pvtest::cardforms::Rule::TagValue);
}

} // namespace
