#include "prot/impl/host/sv8583/Sv8582MsgField.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace prot::impl::host::sv8583 {

using basalt::base::GBaseObj;
using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;

Sv8582MsgField::Sv8582MsgField(prot::base::AMsgObj* owner, int32_t nFldNmb, bool bFlag)
    : AMsgField(owner, static_cast<uint8_t>(nFldNmb >= 0 && nFldNmb <= SV8583_FLD_END ? nFldNmb : SV8583_FLD_END)),
      m_pSvDescr(getSv8583FieldDescr(nFldNmb)),
      m_bFlag(bFlag) {
    m_pDescr = m_pSvDescr;
    initValue();
}

Sv8582MsgField::~Sv8582MsgField() = default;

GRefPtr<GBaseObj> Sv8582MsgField::createNewBuffer() {
    return GRefPtr<GBaseObj>();
}

void Sv8582MsgField::initValue() {
    const int32_t n = m_pSvDescr->getMinBytes();
    m_value.assign(nullptr, n > 0 ? n : 0, m_pSvDescr->getFillChar());
}

bool Sv8582MsgField::parseField(GCharBuffer& buf) {
    const int32_t count = m_pSvDescr->getReadCount();
    if (count <= 0) {
        m_value.assign(nullptr, 0);
        return true;
    }
    const int32_t left = buf.remaining();
    const int32_t pos = buf.getSize() - left;
    const int32_t n = left < count ? left : count;
    m_value.assign(n > 0 ? buf.getData() + pos : nullptr, n);
    // Advance the read position past the bytes taken.
    for (int32_t i = 0; i < n; ++i)
        buf.readByte();
    return n == count;
}

bool Sv8582MsgField::parseField(const unsigned char* data, int32_t length) {
    GCharBuffer buf;
    if (data != nullptr && length > 0)
        buf.assign(data, length);
    return parseField(buf);
}

bool Sv8582MsgField::createFieldStr(const char* text, unsigned char) {
    return createFieldStr(text);
}

bool Sv8582MsgField::createFieldStr(const char* text) {
    if (text == nullptr || *text == '\0')
        return true;
    const int32_t len = static_cast<int32_t>(std::strlen(text));
    const int32_t min = m_pSvDescr->getMinBytes();
    const int32_t max = m_pSvDescr->getMaxBytes();
    int32_t size = len;
    if (m_pSvDescr->isFixed() || len < min) {
        size = min;
    } else if (max != -1 && len > max) {
        size = max;
        if (!m_pLogger.isNull())
            m_pLogger->trace(4, "Sv8582MsgField::createFieldStr(),Длина поля > допустимой");
    }

    const char fill = static_cast<char>(m_pSvDescr->getFillChar());
    std::string body(text, static_cast<size_t>(len));
    const int32_t fmt = m_pSvDescr->getFormat();
    if (fmt == SV8583_FMT_NUMERIC || fmt == SV8583_FMT_KEEP) {
        const size_t first = body.find_first_not_of(' ');
        body = first == std::string::npos ? std::string() : body.substr(first, body.find_last_not_of(' ') - first + 1);
    } else {
        // Fill characters go only on the left, so only those are removed.
        const size_t first = body.find_first_not_of(fill);
        body = first == std::string::npos ? std::string() : body.substr(first);
    }
    if (size < 0)
        size = 0;
    if (static_cast<int32_t>(body.size()) > size)
        body.resize(static_cast<size_t>(size));

    std::string value(static_cast<size_t>(size) - body.size(), fill);
    value += body;
    return m_value.assign(value.data(), static_cast<int32_t>(value.size()));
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
