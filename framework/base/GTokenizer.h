#pragma once

#include "framework/base/string_new.h"

namespace basalt::utils {

// Value tokenizer that splits at a whole delimiter text. Runs of delimiters
// give empty tokens unless collapseDelimiters is called first. An empty
// delimiter makes the whole remaining text one token.
class GTokenizer {
public:
    using String = basalt::base::string_new<char>;

    GTokenizer() = default;
    GTokenizer(const String& text, const String& delimiter = String());

    // 0 for an empty remaining text, else the delimiter count plus 1.
    int countTokens() const;
    bool hasMoreTokens() const { return !m_rest.empty(); }

    String nextToken(bool restart = false);
    String nextToken(const String& delimiter);
    String nextToken(const char* delimiter) { return nextToken(String(delimiter)); }
    int nextTokenAsInt();
    double nextTokenAsDouble();
    // The next token with every occurrence of strip removed.
    String nextTokenStripped(const String& strip);

    String getRest() const { return m_rest; }

    void collapseDelimiters();
    void removeLeadingDelimiter();
    void removeTrailingDelimiter();

private:
    String take(const String& delimiter);

    String m_text;
    String m_rest;
    String m_delimiter;
};

} // namespace basalt::utils

using basalt::utils::GTokenizer;
