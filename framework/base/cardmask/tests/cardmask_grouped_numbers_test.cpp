// Card numbers in a card's grouping: which runs of groups hold one, and
// which of their digits a log may not show.
#include "framework/base/cardmask/GroupedNumbers.h"
#include "framework/base/cardmask/CardDigits.h"

#include <gtest/gtest.h>

#include "framework/base/cardmask/tests/RuleForms.h"

#include <string>
#include <vector>

namespace {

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

} // namespace
