/*
 * Declares the concrete tokenizer that splits at a set of single characters, with blanks and line
 * ends as the default set.
 */
#pragma once

#include "framework/base/AStringTokenizer.h"

namespace basalt::impl::simple::utils {

class StrTokenizerSimple : public basalt::utils::AStringTokenizer {
public:
    static constexpr const char CLASS_NAME[] = "StrTokenizerSimple";
    const char* getClassName() const override { return CLASS_NAME; }

    // The default delimiter set: space, tab, line feed, carriage return.
    static const String& defaultDelimiters();

    explicit StrTokenizerSimple(const String& text);
    StrTokenizerSimple(const String& text, const String& delimiters);
    ~StrTokenizerSimple() override;

    bool hasMoreTokens() override;
    int countTokens() override;
    bool hasMoreElements() override;
    // Declaring this overload hides the base class's other nextToken forms, so the
    // using-declaration below is needed to call them on this type.
    bool nextToken(const String& delimiters, int flag) override;
    using AStringTokenizer::nextToken;
};

} // namespace basalt::impl::simple::utils
