// The generator's forms of one rule of the mask, played through the text
// mask and the dump mask: nothing of the card data may be left in any view
// of the result, and the length is kept.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "framework/base/GCardMask.h"
#include "testing/support/CardDataForms.h"

namespace cardmasktest {

namespace forms = pvtest::cardforms;

// A text and what the mask makes of it.
struct Row {
    const char* in;
    const char* out;
};

inline void expectFormsMasked(forms::Rule rule) {
    size_t played = 0;
    for (const forms::Form& f : forms::cardForms()) {
        if (f.rule != rule)
            continue;
        ++played;
        const std::string text = basalt::base::maskCardData(f.text);
        ASSERT_EQ(text.size(), f.text.size()) << f.what;
        EXPECT_EQ(forms::cardDataLeft(text), "") << f.what << ": " << f.text << "\nmasked: " << text;
        std::string dump = f.text;
        basalt::base::maskCardBytesInPlace(dump.data(), dump.size());
        EXPECT_EQ(forms::cardDataLeft(dump), "") << f.what << " (dump): " << f.text << "\nmasked: " << dump;
    }
    EXPECT_GT(played, 0u) << "the generator names no form of this rule";
}

} // namespace cardmasktest
