// Card data in the hex or Base64 of its text.
#include <gtest/gtest.h>

#include <string>

#include "framework/base/GCardMask.h"
#include "framework/base/cardmask/tests/RuleForms.h"
#include "testing/support/CardDataForms.h"

using basalt::base::maskCardData;

namespace {

using cardmasktest::Row;

// The first walk over a text reads it 64 bytes at a time: a Base64 or hex
// word of card data is masked the same wherever it starts and ends against
// those steps, and words of sixteen letters beside it stay.
TEST(EncodedWords, EncodedWordsAreFoundAtEveryOffsetOfALongText) {
    using pvtest::cardforms::base64Of;
    using pvtest::cardforms::hexOf;
    const std::string track2 = ";4000001234567899=29122010000073190468?";
    const std::string words[] = {"Track2=" + base64Of(track2), "Track2=" + hexOf(track2),
                                 "CardNumber=" + base64Of("4000001234567899")};
    for (const std::string& word : words) {
        const std::string masked = maskCardData(word);
        ASSERT_NE(masked, word);
        for (size_t lead = 0; lead < 140; ++lead) {
            const std::string head = std::string(lead, 'x') + " RecvTrackTimeout ";
            const std::string text = head + word + " RecvTrackTimeout";
            ASSERT_EQ(maskCardData(text), head + masked + " RecvTrackTimeout") << word << " after " << lead;
        }
    }
}

// The "M", "N" and "O" that open the Base64 of digits are counted in the
// whole word, also where the word starts in one 64-byte step and ends in the
// next with no other long word before it.
TEST(EncodedWords, AWordAfterBytesOfNoWordIsFoundAtEveryOffset) {
    using pvtest::cardforms::base64Of;
    for (const std::string& word : {base64Of("4000001234567899"), base64Of(";4000001234567899=29122010000073190468?")}) {
        const std::string masked = maskCardData(word);
        ASSERT_NE(masked, word);
        for (size_t lead = 0; lead < 140; ++lead) {
            const std::string head = std::string(lead, '.') + " ";
            ASSERT_EQ(maskCardData(head + word + " end"), head + masked + " end") << word << " after " << lead;
        }
    }
}

TEST(EncodedWords, TheGeneratorsFormsOfTheRuleAreMasked) {
    cardmasktest::expectFormsMasked(pvtest::cardforms::Rule::EncodedWord);
}

} // namespace
