#include "prot/impl/host/sv8583/Sv8582MsgField.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/base/ShortCopy.h"

namespace prot::impl::host::sv8583 {

using basalt::base::GBaseObj;
using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;

namespace {

uint8_t fieldNumberOf(int32_t n) {
    return static_cast<uint8_t>(n >= 0 && n <= SV8583_FLD_END ? n : SV8583_FLD_END);
}

} // namespace

// The value starts as initValue makes it (the minimum number of bytes of the
// fill character), set up with the value buffer itself. The table's
// descriptors live as long as the process.
Sv8582MsgField::Sv8582MsgField(prot::base::AMsgObj* owner, int32_t nFldNmb, bool bFlag)
    : Sv8582MsgField(owner, nFldNmb, bFlag, getSv8583FieldDescr(nFldNmb)) {}

Sv8582MsgField::Sv8582MsgField(prot::base::AMsgObj* owner, int32_t nFldNmb, bool bFlag, Sv8583FieldDescr* descr)
    : AMsgField(owner, fieldNumberOf(nFldNmb), descr->getMinBytes(), descr->getFillChar()),
      m_pSvDescr(descr),
      m_bFlag(bFlag) {
    m_pLastingDescr = m_pSvDescr;
}


GRefPtr<GBaseObj> Sv8582MsgField::createNewBuffer() {
    return GRefPtr<GBaseObj>();
}

void Sv8582MsgField::initValue() {
    const int32_t n = m_pSvDescr->getMinBytes();
    m_value.assign(nullptr, n > 0 ? n : 0, m_pSvDescr->getFillChar());
}

bool Sv8582MsgField::parseField(GCharBuffer& buf) {
    const int32_t left = buf.remaining();
    const int32_t start = buf.getSize() - left;
    int32_t pos = start;
    const bool whole = parseBytes(buf.getData(), buf.getSize(), pos);
    // Advance the read position past the bytes taken.
    buf.skip(pos - start);
    return whole;
}

bool Sv8582MsgField::parseBytes(const unsigned char* data, int32_t size, int32_t& pos) {
    const WireSpan span = wireSpan(m_pSvDescr, data, size, pos);
    m_value.assign(span.count > 0 ? data + span.at : nullptr, span.count);
    pos = span.next;
    return span.whole;
}

unsigned char* Sv8582MsgField::writeWire(unsigned char* out) {
    const GCharBuffer& v = m_value;
    const int32_t size = v.getSize();
    for (int32_t i = m_pSvDescr->getLenDigits(), rest = size; i > 0; --i, rest /= 10)
        out[i - 1] = static_cast<unsigned char>('0' + rest % 10);
    out += m_pSvDescr->getLenDigits();
    basalt::base::copyShort(out, v.getData(), static_cast<size_t>(size));
    return out + size;
}

bool Sv8582MsgField::parseField(const unsigned char* data, int32_t length) {
    // The bytes are copied in as the buffer is made (one allocation).
    GCharBuffer buf = data != nullptr && length > 0 ? GCharBuffer(data, length) : GCharBuffer();
    return parseField(buf);
}

bool Sv8582MsgField::createFieldStr(const char* text, unsigned char) {
    return createFieldStr(text);
}

bool Sv8582MsgField::createFieldStr(const char* text) {
    if (text == nullptr)
        return true;
    return createFieldStr(std::string_view(text));
}

bool Sv8582MsgField::createFieldStr(std::string_view textView) {
    if (textView.empty())
        return true;
    const char* text = textView.data();
    const int32_t len = static_cast<int32_t>(textView.size());
    const int32_t min = m_pSvDescr->getMinBytes();
    const int32_t max = m_pSvDescr->getMaxBytes();
    int32_t size = len;
    if (m_pSvDescr->isFixed() || len < min) {
        size = min;
    } else if (max != -1 && len > max) {
        size = max;
        if (basalt::logger::ALogger* l = fieldLogger())
            l->trace(4, "Sv8582MsgField::createFieldStr(),Длина поля > допустимой");
    }

    const char fill = static_cast<char>(m_pSvDescr->getFillChar());
    const char* first = text;
    const char* last = text + len;
    const int32_t fmt = m_pSvDescr->getFormat();
    if (fmt == SV8583_FMT_NUMERIC || fmt == SV8583_FMT_KEEP) {
        while (first < last && *first == ' ')
            ++first;
        while (last > first && last[-1] == ' ')
            --last;
    } else {
        // Fill characters go only on the left, so only those are removed.
        while (first < last && *first == fill)
            ++first;
    }
    if (size < 0)
        size = 0;
    // The text's first characters when it is longer than the value.
    const int32_t bodyLen = last - first < size ? static_cast<int32_t>(last - first) : size;

    const int32_t pad = size - bodyLen;
    const auto own = reinterpret_cast<uintptr_t>(m_value.getData());
    if (reinterpret_cast<uintptr_t>(last) <= own ||
        reinterpret_cast<uintptr_t>(first) >= own + static_cast<uintptr_t>(m_value.getSize()) + 4) {
        // A text apart from the value is written straight into it.
        unsigned char* value = m_value.resize(size);
        if (pad > 0)
            std::memset(value, fill, static_cast<size_t>(pad));
        if (bodyLen > 0)
            basalt::base::copyShort(value + pad, first, static_cast<size_t>(bodyLen));
        m_value.setFillByte(0);
        return true;
    }
    // The value's own bytes: built apart first; a usual field fits on the
    // stack.
    char small[256];
    std::string large;
    char* value = small;
    if (size > static_cast<int32_t>(sizeof small)) {
        large.resize(static_cast<size_t>(size));
        value = large.data();
    }
    if (pad > 0)
        std::memset(value, fill, static_cast<size_t>(pad));
    if (bodyLen > 0)
        std::memcpy(value + pad, first, static_cast<size_t>(bodyLen));
    return m_value.assign(value, size);
}

Sv8582MsgField::String Sv8582MsgField::getValueText() {
    const int32_t n = getNumber();
    const int32_t size = m_value.getSize();
    if (isSv8583HiddenFld(n))
        return String(static_cast<size_t>(size > 0 ? size : 0), '*');
    if (n == SV8583_FLD_BITMAP)
        return getValueHex();
    return getValueStr();
}

void Sv8582MsgField::trace(int32_t index, basalt::logger::ILogger* logger) {
    if (logger == nullptr)
        return;
    logger->trace(4, "%03d=[%02d],[%-18s],[%s]", static_cast<int>(index), static_cast<int>(getNumber()), getName(),
                  getValueText().c_str());
}

} // namespace prot::impl::host::sv8583
