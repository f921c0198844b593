/*
 * Holds one field's value bytes and gives access to them as text, hex or single bytes; parsing,
 * writing and text output fail or return nothing here until a derived field replaces them. A field
 * built with the public constructors takes the owner's logger once, while one stored inside its
 * owner asks the owner each time, so the owner has to outlive it. Whether a value counts as empty
 * depends on the descriptor, which this code reads but does not set.
 */
#include "prot/base/AMsgField.h"

#include <cstdio>

#include "prot/base/AMsgObj.h"

namespace prot::base {

AMsgField::AMsgField(AMsgObj* owner, uint8_t nFldNmb) : m_pOwner(owner), m_nFldNmb(nFldNmb) {
    if (m_pOwner != nullptr)
        m_pLogger = m_pOwner->getLogger();
}

AMsgField::AMsgField(AMsgObj* owner, uint8_t nFldNmb, int32_t valueSize, unsigned char fill)
    : m_pOwner(owner), m_value(valueSize > 0 ? valueSize : 0, fill), m_nFldNmb(nFldNmb) {
    if (m_pOwner != nullptr)
        m_pLogger = m_pOwner->getLogger();
}

basalt::logger::ALogger* AMsgField::fieldLogger() const {
    if (!m_pLogger.isNull() || m_pOwner == nullptr)
        return m_pLogger.get();
    return m_pOwner->getLogger();
}

bool AMsgField::parseField(const unsigned char*, int32_t) {
    return false;
}

bool AMsgField::parseFieldDop(const unsigned char*, int32_t) {
    return false;
}

bool AMsgField::writeField(basalt::base::GCharBuffer&) {
    return false;
}

basalt::base::GCharBuffer& AMsgField::getValue() {
    return m_value;
}

uint8_t AMsgField::getFldNmb() const {
    return m_nFldNmb;
}

void AMsgField::clear() {
    // Value and descriptor stay as they are, so isEmpty can still answer false after clear.
    m_nFldNmb = 0;
}

AMsgField::String AMsgField::toString() {
    return String();
}

AMsgField::String AMsgField::toStringDop() {
    return String();
}

bool AMsgField::isEmpty() {
    if (m_value.getSize() <= 0)
        return true;
    std::string text(reinterpret_cast<const char*>(m_value.getData()), static_cast<size_t>(m_value.getSize()));
    const AFieldDescr* d = getFieldDescr();
    if (d != nullptr && d->getFormatCode() != AFieldDescr::FMT_KEEP_FILL) {
        const char fill = static_cast<char>(d->getFillByte());
        const size_t first = text.find_first_not_of(fill);
        // A value made of fill bytes alone ends here; substr would throw if it were given npos as
        // its start.
        if (first == std::string::npos)
            return true;
        // With a blank as fill, "  12 " gives first 2 and last 3, so substr(2, 2) leaves "12".
        text = text.substr(first, text.find_last_not_of(fill) - first + 1);
    }
    return text.empty();
}

AMsgField::String AMsgField::getValueStr() {
    if (m_value.getSize() <= 0)
        return String();
    return String(reinterpret_cast<const char*>(m_value.getData()), static_cast<size_t>(m_value.getSize()));
}

bool AMsgField::setValueStr(const char* text) {
    return createFieldStr(text, 0x20);
}

bool AMsgField::setValue(const void* data, int32_t length) {
    if (data == nullptr || length < 0)
        return m_value.assign(nullptr, 0);
    return m_value.assign(data, length);
}

AMsgField::String AMsgField::getValueHex() const {
    String out;
    const int32_t size = m_value.getSize();
    // One byte becomes four characters, so a value of three bytes reserves 12.
    out.reserve(static_cast<size_t>(size > 0 ? size : 0) * 4);
    const unsigned char* p = m_value.getData();
    char piece[8];
    for (int32_t i = 0; i < size; ++i) {
        std::snprintf(piece, sizeof piece, "\\x%02X", static_cast<unsigned>(p[i]));
        out += piece;
    }
    return out;
}

unsigned char AMsgField::getByteAt(int32_t position) {
    // The answer 0 can also be a stored zero byte, so a caller that must tell them apart checks
    // the size first.
    if (position < 0 || position >= m_value.getSize())
        return 0;
    basalt::utils::CharBufferHelper view(m_value.getData(), m_value.getSize());
    return view.getAt(position);
}

int32_t AMsgField::setByteAt(int32_t position, unsigned char b) {
    if (position < 0 || position >= m_value.getSize())
        return -1;
    basalt::utils::CharBufferHelper view(m_value.getData(), m_value.getSize());
    return view.setAt(b, position);
}

} // namespace prot::base
