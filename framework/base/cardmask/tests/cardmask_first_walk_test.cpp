// The first walk: 32 bytes a step and sixteen give the same survey and map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "framework/base/cardmask/MaskRules.h"
#include "testing/support/CardDataForms.h"

namespace {

using basalt::base::cardmask::LineMap;
using basalt::base::cardmask::LineSurvey;

// The survey's flags and map of a text (its first `words` words at most),
// as one string to compare.
std::string surveyOf(const std::string& text, bool mapped, LineSurvey::WalkStep step, size_t words = SIZE_MAX) {
    LineMap map;
    const LineSurvey survey(text.data(), text.size(), map, mapped, step);
    std::string out = {survey.digit, survey.percent, survey.quotedSign, survey.tagLengthValue, survey.longWord,
                       survey.encodedWord};
    for (const uint64_t* bits : {map.run4, map.groupHit, map.named, map.longWord, map.hexStar})
        out.append(reinterpret_cast<const char*>(bits), std::min(map.words, words) * sizeof(uint64_t));
    return out;
}

// Forms of every byte class the walk tells apart.
std::vector<std::string> walkForms() {
    using namespace pvtest::cardforms;
    return {
        kPan,
        track2(kPan),
        track1(kPan),
        groupsOf(kPan, " ") + " / " + groupsOf(kPan, "-") + " " + groupsOf(kPan, "  "),
        base64Of(kPan) + " " + base64Of(track2(kPan)),
        std::string("PinBlock=") + kPinBlock + " 052: " + kPinBlock + "]",
        "track2=4000001234567899%3D29121015827364519283 T99 L08 V7C1E4A90D3B8F265",
        "MNOMNOMNOabcdefghijklmnopqrstuvwxyz+/ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789=",
        "9F 20 0A 29 12 10 15 82 73 64 51 92 83 &#61; a\\u003d b_c.d\te*f>g:h",
        "4000\t0012_3456.7899/1234-5678 9012  3456 a=3 b V1",
    };
}

// Bytes of every class before a form, and bytes of none (so that the form
// alone sets the survey's flags).
const char* const kLeads[] = {"k=3 V-/_.\t*]>:%&+\\MNO9aF x=3D  7 ", ",;"};

// The form after `offset` bytes of the lead.
std::string placed(const std::string& lead, const std::string& form, size_t offset) {
    std::string text;
    while (text.size() < offset)
        text += lead;
    text.resize(offset);
    return text + form;
}

// Each form at every offset of a 64-byte word, cut at every length after
// it: the last, partial word of a text is read in its own way.
TEST(FirstWalk, BothStepsSurveyAndMapTheSame) {
    for (const std::string lead : kLeads)
        for (const std::string& form : walkForms())
            for (size_t offset = 0; offset < 64; ++offset) {
                const std::string text = placed(lead, form, offset);
                for (size_t length = offset; length <= text.size(); ++length) {
                    const std::string cut = text.substr(0, length);
                    for (const bool mapped : {true, false})
                        ASSERT_EQ(surveyOf(cut, mapped, LineSurvey::WalkStep::widest),
                                  surveyOf(cut, mapped, LineSurvey::WalkStep::sixteen))
                            << "form \"" << form << "\" at " << offset << ", " << length << " bytes, mapped "
                            << mapped;
                }
            }
}

// A text of up to two words, mapped with its classes at hand, is surveyed
// and mapped as the same text made longer by bytes of no class.
TEST(FirstWalk, AShortTextIsMappedAsALongerOne) {
    for (const std::string lead : kLeads)
        for (const std::string& form : walkForms())
            for (size_t offset = 0; offset < 64; offset += 3) {
                const std::string text = placed(lead, form, offset);
                for (size_t length = 1; length <= 128 && length <= text.size(); ++length) {
                    const std::string cut = text.substr(0, length);
                    for (const auto step : {LineSurvey::WalkStep::widest, LineSurvey::WalkStep::sixteen})
                        ASSERT_EQ(surveyOf(cut, true, step),
                                  surveyOf(cut + std::string(200, '\n'), true, step, (length + 63) / 64))
                            << "form \"" << form << "\" at " << offset << ", " << length << " bytes, step "
                            << static_cast<int>(step);
                }
            }
}

// A run of sixteen hex characters and stars is an encoded word wherever
// its star stands and wherever the run ends in a word; fifteen are none.
TEST(FirstWalk, RunsOfHexCharactersWithAStarAcrossWords) {
    for (size_t run = 15; run <= 16; ++run)
        for (size_t star = 0; star < run; ++star)
            for (size_t lead = 0; lead <= 130; ++lead) {
                std::string text(lead, '=');
                for (size_t k = 0; k < run; ++k)
                    text += k == star ? '*' : "0123456789ABCDEF"[k];
                text += " ok";
                for (const auto step : {LineSurvey::WalkStep::widest, LineSurvey::WalkStep::sixteen})
                    for (const bool mapped : {true, false}) {
                        LineMap map;
                        EXPECT_EQ(LineSurvey(text.data(), text.size(), map, mapped, step).encodedWord, run == 16)
                            << text << ", step " << static_cast<int>(step) << ", mapped " << mapped;
                    }
            }
}

} // namespace
