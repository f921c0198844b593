// The one card-data masking helper.
#include <gtest/gtest.h>

#include <string>

#include "framework/base/GCardMask.h"

using basalt::base::maskCardData;
using basalt::base::maskCardDataInPlace;

namespace {

struct Row {
    const char* in;
    const char* out;
};

TEST(CardMask, CardNumbersAndTrack2) {
    const Row rows[] = {
        // Card numbers that pass the Luhn check keep six and four digits.
        {"4111111111111111", "411111******1111"},
        {"pan 4111111111111111, ok", "pan 411111******1111, ok"},
        {"5555555555554444", "555555******4444"},
        {"378282246310005", "378282*****0005"},            // 15 digits
        {"4222222222222", "422222***2222"},                // 13 digits
        {"6011000990139424009", "601100*********4009"},    // 19 digits
        // Not a card number: Luhn fails, too short, too long.
        {"4111111111111112", "4111111111111112"},
        {"411111111111", "411111111111"},
        {"41111111111111111111", "41111111111111111111"},  // 20 digits
        {"amount 000000012345", "amount 000000012345"},
        // Track 2: the number is cut, everything after "=" is starred.
        {"4111111111111111=25121010000000000000", "411111******1111=********************"},
        {";4111111111111111=2512101?", ";411111******1111=*******?"},
        {"5555666677778888=2512", "555566******8888=****"},
        {"k=v 12345=678", "k=v 12345=678"},
        // Two numbers in one text.
        {"4111111111111111/5555555555554444", "411111******1111/555555******4444"},
        {"", ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(maskCardData(r.in), r.out) << r.in;
        std::string copy = r.in;
        maskCardDataInPlace(copy.data(), copy.size());
        EXPECT_EQ(copy, r.out) << r.in;
    }
    // Binary data around a number: only digits change.
    const std::string bin = std::string("\x02\x00", 2) + "4111111111111111" + std::string("\xff\x03", 2);
    EXPECT_EQ(maskCardData(bin), std::string("\x02\x00", 2) + "411111******1111" + std::string("\xff\x03", 2));
    maskCardDataInPlace(nullptr, 5);
}

} // namespace
