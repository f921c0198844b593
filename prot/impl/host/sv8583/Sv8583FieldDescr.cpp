#include "prot/impl/host/sv8583/Sv8583FieldDescr.h"

#include <array>

namespace prot::impl::host::sv8583 {

namespace {

int32_t bitsToBytes(int32_t bits) {
    return bits > 0 ? (bits + 7) / 8 : 0;
}

} // namespace

Sv8583FieldDescr::Sv8583FieldDescr(int32_t fieldNumber) {
    const StSv8583FldRow* row = findSv8583FldRow(fieldNumber);
    m_pRow = row != nullptr ? row : findSv8583FldRow(SV8583_FLD_END);
}

Sv8583FieldDescr::~Sv8583FieldDescr() = default;

unsigned char Sv8583FieldDescr::getFillChar() const {
    switch (getFormat()) {
    case SV8583_FMT_BINARY:
        return 0x00;
    case SV8583_FMT_ALPHA:
        return ' ';
    default:
        return '0';
    }
}

int32_t Sv8583FieldDescr::getMinBytes() const {
    return getFormat() == SV8583_FMT_BINARY ? bitsToBytes(getMin()) : getMin();
}

int32_t Sv8583FieldDescr::getMaxBytes() const {
    if (getMax() == -1)
        return -1;
    return getFormat() == SV8583_FMT_BINARY ? bitsToBytes(getMax()) : getMax();
}

int32_t Sv8583FieldDescr::getReadCount() const {
    if (getFormat() == SV8583_FMT_AMOUNT)
        return getMin() + 1;
    return getMinBytes();
}

Sv8583FieldDescr* getSv8583FieldDescr(int32_t fieldNumber) {
    using Ref = basalt::base::GRefPtr<Sv8583FieldDescr>;
    static const std::array<Ref, SV8583_FLD_ROWS> s_descrs = [] {
        std::array<Ref, SV8583_FLD_ROWS> all;
        for (int32_t n = 0; n < SV8583_FLD_ROWS; ++n)
            all[static_cast<size_t>(n)] = new Sv8583FieldDescr(n);
        return all;
    }();
    if (fieldNumber < 0 || fieldNumber >= SV8583_FLD_ROWS)
        fieldNumber = SV8583_FLD_END;
    return s_descrs[static_cast<size_t>(fieldNumber)].get();
}

} // namespace prot::impl::host::sv8583
