/*
 * Cuts tokens off the front of a text at each occurrence of a whole delimiter string. m_text keeps
 * the full text while m_rest shrinks: the token readers go through take, which removes the token
 * and the delimiter behind it. Counting and clean-up work on m_rest, so a restart, which copies
 * m_text back, also undoes any clean-up.
 */
#include "framework/base/GTokenizer.h"

#include <climits>
#include <cstdlib>

namespace basalt::utils {

GTokenizer::GTokenizer(const String& text, const String& delimiter)
    : m_text(text), m_rest(text), m_delimiter(delimiter) {}

int GTokenizer::countTokens() const {
    if (m_rest.empty()) {
        return 0;
    }
    if (m_delimiter.empty()) {
        return 1;
    }
    int count = 1;
    // Stepping by the delimiter's full length counts matches without overlap, the way take
    // consumes them: "a;;b" with ";" gives 3.
    for (size_t at = m_rest.find(m_delimiter); at != String::npos;
         at = m_rest.find(m_delimiter, at + m_delimiter.size())) {
        ++count;
    }
    return count;
}

GTokenizer::String GTokenizer::take(const String& delimiter) {
    if (m_rest.empty()) {
        return String();
    }
    const size_t at = delimiter.empty() ? String::npos : m_rest.find(delimiter);
    String token;
    if (at == String::npos) {
        // The swap with the empty token leaves m_rest empty, which ends the reading.
        token.swap(m_rest);
    } else {
        token = m_rest.substr(0, at);
        m_rest.erase(0, at + delimiter.size());
    }
    return token;
}

GTokenizer::String GTokenizer::nextToken(bool restart) {
    if (restart) {
        m_rest = m_text;
    }
    return take(m_delimiter);
}

GTokenizer::String GTokenizer::nextToken(const String& delimiter) {
    return take(delimiter);
}

int GTokenizer::nextTokenAsInt() {
    const String token = take(m_delimiter);
    // A token that does not start with a number gives 0. strtoll saturates at the long long
    // limits, so the clamp below also covers longer numbers.
    const long long value = std::strtoll(token.c_str(), nullptr, 10);
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

double GTokenizer::nextTokenAsDouble() {
    const String token = take(m_delimiter);
    return std::strtod(token.c_str(), nullptr);
}

GTokenizer::String GTokenizer::nextTokenStripped(const String& strip) {
    String token = take(m_delimiter);
    if (strip.empty()) {
        return token;
    }
    for (size_t at = token.find(strip); at != String::npos; at = token.find(strip, at)) {
        token.erase(at, strip.size());
    }
    return token;
}

void GTokenizer::collapseDelimiters() {
    const size_t n = m_delimiter.size();
    if (n == 0) {
        return;
    }
    for (size_t at = m_rest.find(m_delimiter); at != String::npos; at = m_rest.find(m_delimiter, at + n)) {
        // The erase pulls the following text up, so the same place is tested until the run is
        // gone: ";;;" becomes ";".
        while (m_rest.compare(at + n, n, m_delimiter) == 0) {
            m_rest.erase(at + n, n);
        }
    }
}

void GTokenizer::removeLeadingDelimiter() {
    const size_t n = m_delimiter.size();
    if (n != 0 && m_rest.compare(0, n, m_delimiter) == 0) {
        m_rest.erase(0, n);
    }
}

void GTokenizer::removeTrailingDelimiter() {
    const size_t n = m_delimiter.size();
    // The size test comes first because m_rest.size() - n would wrap around for a rest shorter
    // than the delimiter.
    if (n != 0 && m_rest.size() >= n && m_rest.compare(m_rest.size() - n, n, m_delimiter) == 0) {
        m_rest.erase(m_rest.size() - n);
    }
}

} // namespace basalt::utils
