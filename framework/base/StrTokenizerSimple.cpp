/*
 * Splits a text at any character of a delimiter set and steps over runs of delimiters, so no empty
 * token comes out. The factory builds the concrete tokenizer behind the abstract type. Each
 * successful nextToken call stores its result in m_token and moves m_position, where the next call
 * resumes.
 */
#include "framework/base/StrTokenizerSimple.h"

namespace basalt::utils {

AStringTokenizer::AStringTokenizer(const String& text, const String& delimiters)
    : m_text(text), m_delimiters(delimiters) {}

AStringTokenizer::~AStringTokenizer() = default;

// Forwards to the virtual overload, so the scan of the derived class serves this call too.
bool AStringTokenizer::nextToken() {
    return nextToken(m_delimiters, 0);
}

basalt::base::GRefPtr<AStringTokenizer> createStringTokenizer(const AStringTokenizer::String& text,
                                                            const AStringTokenizer::String& delimiters) {
    return basalt::base::GRefPtr<AStringTokenizer>(
        new basalt::impl::simple::utils::StrTokenizerSimple(text, delimiters));
}

} // namespace basalt::utils

namespace basalt::impl::simple::utils {

// The set is built on the first call, so a static initializer in another source file can use it
// whatever the load order.
const StrTokenizerSimple::String& StrTokenizerSimple::defaultDelimiters() {
    static const String set(" \t\n\r");
    return set;
}

namespace {
// Made when the library loads: an object made later is destroyed earlier at
// process exit, before the exit handler that ends a still running request
// thread, and that thread still uses it.
[[maybe_unused]] const bool g_delimitersAtLoad = !StrTokenizerSimple::defaultDelimiters().empty();
} // namespace

StrTokenizerSimple::StrTokenizerSimple(const String& text) : AStringTokenizer(text, defaultDelimiters()) {}

StrTokenizerSimple::StrTokenizerSimple(const String& text, const String& delimiters)
    : AStringTokenizer(text, delimiters) {}

StrTokenizerSimple::~StrTokenizerSimple() = default;

bool StrTokenizerSimple::hasMoreTokens() {
    return false;
}

int StrTokenizerSimple::countTokens() {
    return 0;
}

bool StrTokenizerSimple::hasMoreElements() {
    return false;
}

bool StrTokenizerSimple::nextToken(const String& /*delimiters*/, int /*flag*/) {
    const size_t length = m_text.size();
    size_t from = m_position < 0 ? 0 : static_cast<size_t>(m_position);
    // A negative position starts at 0. When only delimiters are left, the position goes to the end
    // and m_token keeps its last value.
    const size_t start = from < length ? m_text.find_first_not_of(m_delimiters, from) : String::npos;
    if (start == String::npos) {
        m_position = static_cast<int32_t>(length);
        return false;
    }
    const size_t end = m_text.find_first_of(m_delimiters, start);
    if (end == String::npos) {
        m_token = m_text.substr(start);
        m_position = static_cast<int32_t>(length);
    } else {
        // The position stays on the delimiter, which the next call skips. With "a  b" and a blank
        // as delimiter, the first call gives "a" and position 1, the second finds "b" at 3 and
        // sets position 4, the third returns false.
        m_token = m_text.substr(start, end - start);
        m_position = static_cast<int32_t>(end);
    }
    return true;
}

} // namespace basalt::impl::simple::utils
