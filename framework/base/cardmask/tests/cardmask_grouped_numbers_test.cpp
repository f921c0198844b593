// Card numbers in a card's grouping: which runs of groups hold one, and
// which of their digits a log may not show.
#include "framework/base/cardmask/GroupedNumbers.h"
#include "framework/base/cardmask/CardDigits.h"

#include <gtest/gtest.h>

#include "framework/base/GCardMask.h"

#include "framework/base/cardmask/tests/RuleForms.h"

#include <string>
#include <vector>

namespace {

using basalt::base::maskCardData;

using cardmasktest::Row;

using namespace basalt::base::cardmask;

// The text with the digits of every grouped number found in it starred, as
// the mask walks it: each separator between two digits opens a run.
std::string starGroups(std::string text) {
    std::vector<DigitCut> cuts;
    for (size_t p = 1; p + 1 < text.size();) {
        if (isDigit(text[p - 1]) && groupSeparatorAt(text.data(), p, text.size()) > 0)
            p = findGroupedNumbers(text.data(), text.size(), p, cuts) + 1;
        else
            ++p;
    }
    for (const DigitCut& cut : cuts)
        for (size_t k = cut.from; k <= cut.to; ++k)
            if (isDigit(text[k]))
                text[k] = '*';
    return text;
}

TEST(GroupedNumbers, EveryGroupingAndSeparatorKind) {
    const struct {
        std::string text, masked;
    } rows[] = {
        {"Card 4000 0012 3456 7899 ok", "Card 4000 00** **** 7899 ok"},
        {"4111-1111-1111-1111", "4111-11**-****-1111"},
        {"Card 4000_0012_3456_7899", "Card 4000_00**_****_7899"},
        {"Card 4000.0012.3456.7899", "Card 4000.00**.****.7899"},
        {"Card 4000/0012/3456/7899", "Card 4000/00**/****/7899"},
        {"Card 4000\t0012\t3456\t7899", "Card 4000\t00**\t****\t7899"},
        {"Card 4000  0012  3456  7899", "Card 4000  00**  ****  7899"},
        {"Amex 3782 822463 10005", "Amex 3782 82**** *0005"},
        {"19 digits 6011 0009 9013 9424 009", "19 digits 6011 00** **** ***4 009"},
        {"exp 3103 4000 0012 3456 7899", "exp 3103 4000 00** **** 7899"},
        {"inv 4711 4000 0012 3456 7899 ok", "inv 4711 4000 00** **** 7899 ok"},
        {"host 127.0.0.1:5000 4000 0012 3456 7899", "host 127.0.0.1:5000 4000 00** **** 7899"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(starGroups(r.text), r.masked) << r.text;
}

TEST(GroupedNumbers, OtherJoiningsOfNumbersHoldNone) {
    const std::string texts[] = {
        "Card 4000 0012-3456 7899",                      // two separator kinds
        "Guid={3F2504E0-4F89-11D3-9A0C-0305E82C3301}",   // a GUID
        "IBAN DE32 5398 8983 7586 2281 22",              // an IBAN in groups
        "Invoice 4711 RRN 412345678901",                 // two numbers side by side
        "Date 2024.03.07 10.20.30.400",                  // a date and time
        "4000 0012 3456 7890",                           // fails the Luhn check
    };
    for (const std::string& t : texts)
        EXPECT_EQ(starGroups(t), t) << t;
    EXPECT_TRUE(inIbanWord("NL98WEST17336420448499", 8, 22, 22));
}

TEST(GroupedNumbers, TheGeneratorsFormsOfTheRuleAreMasked) {
    cardmasktest::expectFormsMasked(pvtest::cardforms::Rule::Grouped);
}

// A card number written in groups apart by one blank or one dash keeps six
// and four digits and its separators; it is found beside other numbers too.
// Byte cells of a dump (two digits each) and numbers that fail the Luhn
// check stay.
TEST(GroupedNumbers, NumbersInGroups) {
    const Row rows[] = {
        {"card 4532 0151 2345 6789 ok", "card 4532 01** **** 6789 ok"},
        {"4111-1111-1111-1111", "4111-11**-****-1111"},
        // One separator kind throughout: a blank and a dash join no number.
        {"4111 1111-1111 1111", "4111 1111-1111 1111"},
        {"3782 822463 10005", "3782 82**** *0005"},
        {"4222 2222 2222 2", "4222 22** *222 2"},
        {"6011 0009 9013 9424 009", "6011 00** **** ***4 009"},
        {"id 5 4111 1111 1111 1111 12/25", "id 5 4111 11** **** 1111 12/25"},
        {"<Pan>4111 1111 1111 1111</Pan>", "<Pan>4111 11** **** 1111</Pan>"},
        {"4111 1111 1111 1112", "4111 1111 1111 1112"},
        {"4111  1111 1111 1111", "4111  1111 1111 1111"},
        {"4111_1111_1111_1111", "4111_11**_****_1111"},
        {"31 32 33 34 35 36 37 34 : 12345674", "31 32 33 34 35 36 37 34 : 12345674"},
        {"sum 1 000 000 rrn 123 456", "sum 1 000 000 rrn 123 456"},
        // Groups that dashes join belong together: a GUID holds no number.
        {"id 00000000-1111-2222-3333-444444444444", "id 00000000-1111-2222-3333-444444444444"},
        {"<ID>2BEC9C5E-4111-1111-1111-1111A4CEFC88</ID>", "<ID>2BEC9C5E-4111-1111-1111-1111A4CEFC88</ID>"},
        {"<ID>4111-1111-1111-1111-A4CEFC88</ID>", "<ID>4111-1111-1111-1111-A4CEFC88</ID>"},
        {"<ID>B411111111111-1111E9-AC58-DB1263932D96</ID>", "<ID>B411111111111-1111E9-AC58-DB1263932D96</ID>"},
        {"2026-12-15 4111 1111 1111 1111", "2026-12-15 4111 11** **** 1111"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(maskCardData(r.in), r.out) << r.in;
    // At every offset of a long text.
    for (size_t lead = 0; lead < 34; ++lead) {
        const std::string head(lead, 'x');
        EXPECT_EQ(maskCardData(head + "4111 1111 1111 1111 x"), head + "4111 11** **** 1111 x") << lead;
    }
}

} // namespace
