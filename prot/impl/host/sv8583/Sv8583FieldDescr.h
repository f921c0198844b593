// Descriptor of one ISO 8583 field: its row of the field table.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "prot/base/AFieldDescr.h"
#include "prot/impl/host/sv8583/Sv8583Tables.h"

namespace prot::impl::host::sv8583 {

class Sv8583FieldDescr : public prot::base::AFieldDescr {
public:
    static constexpr const char CLASS_NAME[] = "Sv8583FieldDescr";
    const char* getClassName() const override { return CLASS_NAME; }

    // The row of the field number; a number outside 0..64 takes the closing row.
    explicit Sv8583FieldDescr(int32_t fieldNumber);
    ~Sv8583FieldDescr() override;

    // ---- descriptor slots, in order
    int32_t getFormatCode() const override { return getFormat(); }
    int32_t getExtra1() const override { return 0; }
    int32_t getMinLength() const override { return getMin(); }
    int32_t getMaxLength() const override { return getMax(); }
    bool isFixedLength() const override { return isFixed(); }
    int32_t getExtra2() const override { return 0; }
    unsigned char getFillByte() const override { return getFillChar(); }
    bool checkHook1() override { return false; }
    bool checkHook2() override { return false; }

    int32_t getFormat() const { return m_pRow->nFormat; }
    int32_t getMin() const { return m_pRow->nMin; }
    int32_t getMax() const { return m_pRow->nMax; }
    bool isFixed() const { return m_pRow->nMin == m_pRow->nMax; }
    // 0x00 for format 1, a blank for format 3, "0" for every other format.
    unsigned char getFillChar() const { return m_cFill; }
    const char* getName() const { return m_pRow->sName; }
    const StSv8583FldRow* getRow() const { return m_pRow; }

    // The minimum and maximum as byte counts of a value: format 1 counts
    // bits (rounded up to whole bytes), format 50 carries one character more
    // than its digits (the sign in front of the amount).
    int32_t getMinBytes() const { return m_nMinBytes; }
    int32_t getMaxBytes() const { return m_nMaxBytes; }
    // Digits of the length in front of the value on the wire: none for a
    // fixed field, 2 when the maximum is below 100 bytes, otherwise 3.
    int32_t getLenDigits() const { return m_nLenDigits; }
    // Bytes a fixed field reads from a message: its minimum in bytes.
    int32_t getReadCount() const { return m_nMinBytes; }

private:
    int32_t toBytes(int32_t n) const {
        if (getFormat() == SV8583_FMT_BINARY)
            return n > 0 ? (n + 7) / 8 : 0;
        return getFormat() == SV8583_FMT_AMOUNT ? n + 1 : n;
    }

    const StSv8583FldRow* m_pRow;
    // Taken from the row once: the codec reads them for every field.
    int32_t m_nMinBytes = 0;
    int32_t m_nMaxBytes = 0;
    int32_t m_nLenDigits = 0;
    unsigned char m_cFill = '0';
};

// The shared descriptors of the field numbers 0..65, built on first use.
Sv8583FieldDescr* const* getSv8583FieldDescrTable();

// The shared descriptor of the field number (0..65); a number outside takes
// the closing row's descriptor.
inline Sv8583FieldDescr* getSv8583FieldDescr(int32_t fieldNumber) {
    static Sv8583FieldDescr* const* const s_table = getSv8583FieldDescrTable();
    if (fieldNumber < 0 || fieldNumber >= SV8583_FLD_ROWS)
        fieldNumber = SV8583_FLD_END;
    return s_table[fieldNumber];
}

} // namespace prot::impl::host::sv8583
