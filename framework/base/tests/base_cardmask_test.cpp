// The one card-data masking helper.
#include <gtest/gtest.h>

#include <string>

#include "framework/base/GCardMask.h"
#include "framework/base/tests/CardMaskForms.h"
#include "testing/support/CardDataForms.h"

using basalt::base::CardDataName;
using basalt::base::cardDataNameOf;
using basalt::base::maskCardData;
using basalt::base::maskCardDataInJson;
using basalt::base::maskCardDataInPlace;
using basalt::base::maskCardField;
using basalt::base::maskNamedValue;
using basalt::base::starCardField;

namespace {

struct Row {
    const char* in;
    const char* out;
};

// Every form a card number is shown in is cut by the one field mask.
TEST(CardMask, MaskingIntoAKeptBufferGivesTheCopy) {
    // The buffer held a longer text before: nothing of it is left.
    std::string kept(200, 'x');
    for (const char* text : {"card 4111111111111111 ok", "4000001234567899=2512101", "", "plain"}) {
        basalt::base::maskCardDataInto(kept, text);
        EXPECT_EQ(kept, basalt::base::maskCardData(text)) << text;
    }
}

TEST(CardMask, FieldKeepsHeadAndTail) {
    struct FieldRow {
        const char* in;
        size_t head;
        size_t tail;
        const char* out;
    };
    const FieldRow rows[] = {
        {"4000001234567899", 6, 4, "400000******7899"},
        {"40000012345", 6, 4, "400000*2345"},
        {"4000001234", 6, 4, "4000001234"},   // head + tail: unchanged
        {"400", 6, 4, "400"},
        {"", 6, 4, ""},
        {" 4000001234567899", 0, 4, "*************7899"},
        {" 9876", 0, 4, "*9876"},
        {" 987", 0, 4, " 987"},
        {" 0412AC89ABCDEF01", 0, 1, "****************1"},
    };
    for (const FieldRow& r : rows)
        EXPECT_EQ(maskCardField(r.in, r.head, r.tail), r.out) << r.in;
    std::string hashes = "4000001234567899";
    starCardField(hashes.data(), hashes.size(), 6, 4, '#');
    EXPECT_EQ(hashes, "400000######7899");
    starCardField(nullptr, 16, 6, 4);
}

} // namespace
