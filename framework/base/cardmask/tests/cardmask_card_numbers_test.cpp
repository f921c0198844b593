// Card numbers by their shape: a run of 13 to 19 digits that passes the
// Luhn check, cut to its first six and last four digits, wherever it stands.
#include <gtest/gtest.h>

#include <string>

#include "framework/base/GCardMask.h"
#include "framework/base/cardmask/tests/RuleForms.h"

using basalt::base::maskCardData;
using basalt::base::maskCardDataInPlace;

namespace {

using cardmasktest::Row;

TEST(CardNumbers, CardNumbersAndTrack2) {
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
    const std::string bin = std::string("\x02\x00", 2).append("4111111111111111").append("\xff\x03", 2);
    EXPECT_EQ(maskCardData(bin), std::string("\x02\x00", 2).append("411111******1111").append("\xff\x03", 2));
    maskCardDataInPlace(nullptr, 5);
}

// What stands beside a run decides which readers look at it: a track sign
// after twelve digits opens a track, a chain of chip data may open with a tag
// of two bytes, and a short run of groups ends where its separators do.
TEST(CardNumbers, TheBytesBesideARunDecideWhatReadsIt) {
    const Row rows[] = {
        {"ref 400000123456=2912101", "ref 400000**3456=*******"},
        {"ref 400000123456D2912101", "ref 400000**3456D*******"},
        {"%B400000123456^DOE/J^2912101?", "%B400000**3456^*****^*******?"},
        {"T2 4000000000006|29121015827", "T2 400000***0006|***********"},
        {"DF8155134000001234567899D29121015827364519283F", "DF815513400000******7899D********************F"},
        {"DF 81 55 13 40 00 00 12 34 56 78 99 D2 91 21 01 58 27 36 45 19 28 3F",
         "DF 81 55 13 40 00 00 ** ** ** 78 99 D* ** ** ** ** ** ** ** ** ** *F"},
        {"99 08 1016/6511/8802/69/6576", "99 08 1016/65**/**02/69/6576"},
        {"ref 1016/6511/8802/6957 ok", "ref 1016/6511/8802/6957 ok"},
        {"x 5A074000001234567F y", "x 5A07400000***4567F y"},
        {"x 259F1F025080000B y", "x 259F1F02****000B y"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(maskCardData(r.in), r.out) << r.in;
}

// Long texts are searched many bytes at a time: a number, or a track 2,
// is found wherever it starts and ends against those steps, and digit runs
// too short for a card number stay as they are around it. So is a short
// run that what stands around it makes card data: the digits of a PIN
// block's item at the end of a hex word, the expiry after a number a caller
// cut already.
TEST(CardNumbers, NumbersAreFoundAtEveryOffsetOfALongText) {
    const Row cases[] = {
        {"4111111111111111", "411111******1111"},
        {"4111111111111111=2512101", "411111******1111=*******"},
        {"4111111111111111D2512101F", "411111******1111D*******F"},
        {"%B4111111111111111^A B^2512101?", "%B411111******1111^***^*******?"},
        {"4222222222222", "422222***2222"},
        {"AB99087C1E4A90D3B8F265", "AB9908****************"},
        {"400000******7899=2912", "400000******7899=****"},
    };
    for (const Row& c : cases) {
        for (size_t lead = 0; lead < 40; ++lead) {
            for (const size_t trail : {size_t{0}, size_t{1}, size_t{7}, size_t{23}}) {
                const std::string head = std::string(lead, 'x') + (lead > 8 ? "123456." : "");
                const std::string tail = trail > 0 ? " 1234567" + std::string(trail, 'y') : "";
                std::string text = head + c.in + tail;
                maskCardDataInPlace(text.data(), text.size());
                ASSERT_EQ(text, head + c.out + tail) << c.in << " after " << lead << ", " << trail;
            }
        }
    }
}

TEST(CardNumbers, TheGeneratorsFormsOfTheRuleAreMasked) {
    cardmasktest::expectFormsMasked(pvtest::cardforms::Rule::Number);
}

} // namespace
