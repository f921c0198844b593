// The decoded view: each encoding a log line carries undone, and what the
// mask stars in the view starred in the line through the map back.
#include "framework/base/cardmask/DecodedView.h"

#include <gtest/gtest.h>

#include "framework/base/cardmask/tests/RuleForms.h"

#include <string>

namespace {

using basalt::base::cardmask::DecodedView;
using basalt::base::cardmask::holdsEncodings;

TEST(DecodedView, EachEncodingIsUndone) {
    const struct {
        const char* what;
        std::string line, view;
    } rows[] = {
        {"JSON escapes", R"({"iso":"<field id=\"52\" value=\"7C1E\"/>"})", R"({"iso":"<field id="52" value="7C1E"/>"})"},
        {"JSON escaped twice", R"({"log":"{\\\"pin\\\":1}"})", R"({"log":"{"pin":1}"})"},
        {"a line end before a name", R"({"log":"rc=00\npinBlock=7C"})", "{\"log\":\"rc=00\npinBlock=7C\"}"},
        {"\\u escapes", R"(PinBlock\u003D7C Cvv2\u003d385)", "PinBlock=7C Cvv2=385"},
        {"XML character references", "PinBlock&#61;7C &#x3D;&#X3d; &quot;a&quot; &amp;", "PinBlock=7C == \"a\" &"},
        {"percent-encoding of any byte", "q=%34%30%30%30%3d1&x=%7e", "q=4000=1&x=~"},
        {"a plus between digits", "card=4000+0012+3456+7899&a+b", "card=4000 0012 3456 7899&a+b"},
        {"quoted-printable", "PinBlock=3D7C Track2=3d40", "PinBlock=7C Track2=40"},
    };
    for (const auto& r : rows) {
        DecodedView view;
        ASSERT_TRUE(view.decode(r.line.data(), r.line.size())) << r.what;
        EXPECT_EQ(view.text(), r.view) << r.what;
    }
}

TEST(DecodedView, WhatIsNoEncodingStaysAsItIs) {
    const std::string lines[] = {
        "RRN=412345678901 Amount=100 OK",
        "%B4000001234567899^SMITH/JOHN^2912?",  // a track 1, not an escape
        "50%, 100% done",                       // a "%" before no two hex characters
        "a&b; &#; &#xZZ;",                      // no reference
        "{\"a\":\"b\\qc\"}",                    // no JSON escape
    };
    for (const std::string& line : lines) {
        DecodedView view;
        if (view.decode(line.data(), line.size())) {
            EXPECT_EQ(view.text(), line) << line;
        }
    }
    const std::string plain = "RRN=412345678901 Amount=100 OK";
    EXPECT_FALSE(holdsEncodings(plain.data(), plain.size()));
    DecodedView view;
    EXPECT_FALSE(view.decode(plain.data(), plain.size()));
}

// What the mask changes in the view is starred in the source of each changed
// byte; what it keeps stays as the line wrote it.
TEST(DecodedView, StarsGoBackToTheBytesTheyCameFrom) {
    const struct {
        const char* what;
        std::string line;
        size_t from, to;  // the view's bytes the mask stars
        std::string after;
    } rows[] = {
        {"percent escapes", "q=%34%30%30%30&x", 2, 4, "q=%**%**%30%30&x"},
        {"character references", "a&#52;&#48;b", 1, 3, "a&#**;&#**;b"},
        {"\\u escape", "P\\u0034Q", 1, 2, "P\\*****Q"},
        {"bytes between escapes", "%3D4000%3D", 1, 5, "%3D****%3D"},
        {"after two rounds of JSON escapes", "x\\\\\\\"1234", 2, 6, "x\\\\\\\"****"},
        // Long runs between escapes are compared many bytes a step: the first
        // and last bytes of a run, and a run that is one byte longer than a step.
        {"the start of a long run", "%41abcdefghijklmnopqrst%42", 1, 3, "%41**cdefghijklmnopqrst%42"},
        {"the end of a long run", "%41abcdefghijklmnopqrst%42", 18, 21, "%41abcdefghijklmnopq***%42"},
        {"a run a byte longer than a step", "%41abcdefghijklmnopq%42", 16, 18, "%41abcdefghijklmno**%42"},
    };
    for (const auto& r : rows) {
        DecodedView view;
        ASSERT_TRUE(view.decode(r.line.data(), r.line.size())) << r.what;
        std::string masked = view.text();
        for (size_t k = r.from; k < r.to; ++k)
            masked[k] = '*';
        std::string line = r.line;
        view.writeBack(line.data(), 0, masked);
        EXPECT_EQ(line, r.after) << r.what << ": view \"" << view.text() << "\"";
    }
}

TEST(DecodedView, TheGeneratorsFormsOfTheRuleAreMasked) {
    cardmasktest::expectFormsMasked(pvtest::cardforms::Rule::Decoded);
}

} // namespace
