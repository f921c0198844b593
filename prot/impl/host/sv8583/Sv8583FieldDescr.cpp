#include "prot/impl/host/sv8583/Sv8583FieldDescr.h"

#include <array>

namespace prot::impl::host::sv8583 {

Sv8583FieldDescr::Sv8583FieldDescr(int32_t fieldNumber) {
    const StSv8583FldRow* row = findSv8583FldRow(fieldNumber);
    m_pRow = row != nullptr ? row : findSv8583FldRow(SV8583_FLD_END);
    m_nMinBytes = toBytes(getMin());
    m_nMaxBytes = getMax() == -1 ? -1 : toBytes(getMax());
    m_nLenDigits = isFixed() ? 0 : (m_nMaxBytes >= 0 && m_nMaxBytes <= 99 ? 2 : 3);
    m_cFill = getFormat() == SV8583_FMT_BINARY ? 0x00 : (getFormat() == SV8583_FMT_ALPHA ? ' ' : '0');
}

Sv8583FieldDescr::~Sv8583FieldDescr() = default;

Sv8583FieldDescr* const* getSv8583FieldDescrTable() {
    using Ref = basalt::base::GRefPtr<Sv8583FieldDescr>;
    static const std::array<Ref, SV8583_FLD_ROWS> s_descrs = [] {
        std::array<Ref, SV8583_FLD_ROWS> all;
        for (int32_t n = 0; n < SV8583_FLD_ROWS; ++n)
            all[static_cast<size_t>(n)] = new Sv8583FieldDescr(n);
        return all;
    }();
    static const std::array<Sv8583FieldDescr*, SV8583_FLD_ROWS> s_table = [] {
        std::array<Sv8583FieldDescr*, SV8583_FLD_ROWS> all{};
        for (size_t n = 0; n < all.size(); ++n)
            all[n] = s_descrs[n].get();
        return all;
    }();
    return s_table.data();
}

} // namespace prot::impl::host::sv8583
