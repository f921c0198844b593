// The first walk: 32 bytes a step and sixteen give the same survey and map.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/base/cardmask/MaskRules.h"
#include "testing/support/CardDataForms.h"

namespace {

using basalt::base::cardmask::LineMap;
using basalt::base::cardmask::LineSurvey;

// The survey's flags and map of a text, as one string to compare.
std::string surveyOf(const std::string& text, bool mapped, LineSurvey::WalkStep step) {
    LineMap map;
    const LineSurvey survey(text.data(), text.size(), map, mapped, step);
    std::string out = {survey.digit, survey.percent, survey.quotedSign, survey.tagLengthValue, survey.longWord,
                       survey.encodedWord};
    for (const uint64_t* words : {map.run4, map.groupHit, map.named, map.longWord, map.hexStar})
        out.append(reinterpret_cast<const char*>(words), map.words * sizeof(uint64_t));
    return out;
}

// Every byte class the walk tells apart, in a lead that puts each form at
// every offset of a 64-byte word, and the form cut at every length after
// it: the last, partial word of a text is read in its own way.
TEST(FirstWalk, BothStepsSurveyAndMapTheSame) {
    using namespace pvtest::cardforms;
    const std::string forms[] = {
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
    // Bytes of every class before the form, and bytes of none (so that the
    // form alone sets the survey's flags).
    for (const std::string lead : {"k=3 V-/_.\t*]>:%&+\\MNO9aF x=3D  7 ", ",;"})
        for (const std::string& form : forms)
            for (size_t offset = 0; offset < 64; ++offset) {
                std::string text;
                while (text.size() < offset)
                    text += lead;
                text.resize(offset);
                text += form;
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

} // namespace
