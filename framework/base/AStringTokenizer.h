#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/base/string_new.h"

namespace basalt::utils {

// Splits a text at any character of a delimiter set. Usage:
//   while (tok->nextToken()) use(tok->getToken());
class AStringTokenizer : public basalt::base::GBaseObj {
public:
    using String = basalt::base::string_new<char>;

    static constexpr const char CLASS_NAME[] = "AStringTokenizer";
    const char* getClassName() const override { return CLASS_NAME; }

    AStringTokenizer(const String& text, const String& delimiters);
    ~AStringTokenizer() override;

    String getToken() const { return m_token; }
    void resetPosition() { m_position = 0; }

    virtual bool hasMoreTokens() = 0;
    virtual int countTokens() = 0;
    virtual bool hasMoreElements() = 0;
    // Steps to the next token; the arguments are kept for the interface,
    // the tokenizer always splits at its own delimiter set.
    virtual bool nextToken(const String& delimiters, int flag) = 0;
    virtual bool nextToken();

protected:
    String m_text;
    String m_delimiters;
    String m_token;
    int32_t m_position = 0;
};

basalt::base::GRefPtr<AStringTokenizer> createStringTokenizer(const AStringTokenizer::String& text,
                                                            const AStringTokenizer::String& delimiters);

} // namespace basalt::utils
