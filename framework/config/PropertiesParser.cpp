/*
 * Turns properties text into entries: a state machine takes one character at a time, gathers key
 * and value and hands each finished pair to the target's setProperty. Characters come in through
 * readChar, which shows them to the listener first, so a listener can copy the text as it goes by.
 * Only the listener's pointer is held, so it must live until parse returns.
 */
#include "framework/config/PropertiesParser.h"

#include "framework/config/AProperties.h"

namespace basalt::utils::prop {

basalt::base::GRefPtr<APropertiesParser> createPropertiesParser() {
    return basalt::base::GRefPtr<APropertiesParser>(
        new basalt::impl::simple::utils::prop::GPropertiesParserSimple());
}

}  // namespace basalt::utils::prop

namespace basalt::impl::simple::utils::prop {

using basalt::utils::prop::AProperties;
using basalt::utils::prop::IPropParserMate;
using String = basalt::base::string_new<char>;

namespace {

// The ContCr states follow a backslash and CR, where an LF still belongs to the same line end; the
// Cont states skip the continued line's indent.
enum class State {
    LineStart,
    Comment,
    Key,
    KeyEscape,
    KeyContCr,
    KeyCont,
    Separator,
    Value,
    ValueEscape,
    ValueContCr,
    ValueCont
};

constexpr char TAB = 9;
constexpr char LF = 10;
constexpr char CR = 13;

inline bool isBlank(char c) { return c == ' ' || c == TAB; }
// Either one ends a line: the LF of a CR LF pair then passes through LineStart as an empty line.
inline bool isLineEnd(char c) { return c == LF || c == CR; }
inline bool isSeparator(char c) { return isBlank(c) || c == ':' || c == '='; }

}  // namespace

bool GPropertiesParserSimple::readChar(std::istream& in, char& c) {
    if (!in.good())
        return false;
    // Kept as an int until the end test, so that a byte 0xFF is not taken for the end.
    const int ch = in.get();
    if (ch == std::istream::traits_type::eof())
        return false;
    c = static_cast<char>(ch);
    if (m_pMate != nullptr)
        m_pMate->onChar(c);
    return true;
}

bool GPropertiesParserSimple::setMate(IPropParserMate* mate) {
    m_pMate = mate;
    return true;
}

bool GPropertiesParserSimple::parse(std::istream& in, AProperties* target) {
    if (target == nullptr || !in)
        return false;
    char c = 0;
    if (!readChar(in, c))
        return false;

    State state = State::LineStart;
    String key;
    String value;
    bool more = true;
    while (more) {
        // When a state clears this, the next state gets the same character without a second read,
        // and the listener is not told twice. Key and Value always consume, so the loop moves on.
        bool consume = true;
        switch (state) {
        case State::LineStart:
            if (isBlank(c) || isLineEnd(c)) {
            } else if (c == '!' || c == '#') {
                state = State::Comment;
            } else {
                state = State::Key;
                consume = false;
            }
            break;
        case State::Comment:
            if (isLineEnd(c))
                state = State::LineStart;
            break;
        case State::Key:
            if (c == '\\') {
                state = State::KeyEscape;
            } else if (isSeparator(c)) {
                state = State::Separator;
            } else if (isLineEnd(c)) {
                target->setProperty(key, String());
                // Emptied before the listener is told: it gets an empty key at a line end and the
                // real key only at the end of the stream, a difference PropsWriter relies on.
                key.clear();
                state = State::LineStart;
                if (m_pMate != nullptr)
                    m_pMate->onEntryEnd(key);
            } else {
                key.push_back(c);
            }
            break;
        case State::KeyEscape:
            if (c == LF) {
                state = State::KeyCont;
                if (m_pMate != nullptr)
                    m_pMate->onContinued();
            } else if (c == CR) {
                state = State::KeyContCr;
                if (m_pMate != nullptr)
                    m_pMate->onContinued();
            } else {
                // The character stands for itself: "a\=b = 1" gives the key "a=b".
                key.push_back(c);
                state = State::Key;
            }
            break;
        case State::KeyContCr:
            state = State::KeyCont;
            if (c != LF)
                consume = false;
            break;
        case State::KeyCont:
            if (!isBlank(c)) {
                state = State::Key;
                consume = false;
            }
            break;
        case State::Separator:
            // A whole run of separators is skipped: "k = : v" gives "v". A line end stops the run
            // too, leaving an empty value.
            if (!isSeparator(c)) {
                state = State::Value;
                if (m_pMate != nullptr)
                    m_pMate->onKey(key);
                consume = false;
            }
            break;
        case State::Value:
            if (isLineEnd(c)) {
                target->setProperty(key, value);
                key.clear();
                value.clear();
                state = State::LineStart;
                if (m_pMate != nullptr)
                    m_pMate->onEntryEnd(key);
            } else if (c == '\\') {
                state = State::ValueEscape;
            } else {
                value.push_back(c);
            }
            break;
        case State::ValueEscape:
            if (c == LF) {
                state = State::ValueCont;
                if (m_pMate != nullptr)
                    m_pMate->onContinued();
            } else if (c == CR) {
                state = State::ValueContCr;
                if (m_pMate != nullptr)
                    m_pMate->onContinued();
            } else {
                value.push_back(c);
                state = State::Value;
            }
            break;
        case State::ValueContCr:
            state = State::ValueCont;
            if (c != LF)
                consume = false;
            break;
        case State::ValueCont:
            // "k = one,\" followed by "   two" gives "one,two"; a '#' that starts the continued
            // line is text, not a comment.
            if (!isBlank(c)) {
                state = State::Value;
                consume = false;
            }
            break;
        }
        if (consume)
            more = readChar(in, c);
    }

    // The last entry of a text without a closing line end; its value may still be empty.
    if (!key.empty()) {
        target->setProperty(key, value);
        if (m_pMate != nullptr)
            m_pMate->onEntryEnd(key);
    }
    return true;
}

}  // namespace basalt::impl::simple::utils::prop
