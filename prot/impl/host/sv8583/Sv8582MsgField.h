// One field of an ISO 8583 message: its number, its descriptor (the row of
// the field table) and its value bytes.
#pragma once

#include <cstdint>
#include <string_view>

#include "framework/base/GCharBuffer.h"
#include "prot/base/AMsgField.h"
#include "prot/impl/host/sv8583/Sv8583FieldDescr.h"

namespace prot::impl::host::sv8583 {

class Sv8583Msg;

class Sv8582MsgField : public prot::base::AMsgField {
public:
    static constexpr const char CLASS_NAME[] = "Sv8582MsgField";
    const char* getClassName() const override { return CLASS_NAME; }

    // A field of the owner (not owned, may be null) with its initial value;
    // the flag is kept as given.
    Sv8582MsgField(prot::base::AMsgObj* owner, int32_t nFldNmb, bool bFlag = true);
    ~Sv8582MsgField() override = default;

    // A field made by its message in the message's own storage lives and
    // dies with the message: references to it count nothing (no reference
    // may outlive the message). Any other field counts as every object does.
    int32_t addRef() final { return m_bInMsg ? 1 : AMsgField::addRef(); }
    int32_t release() final { return m_bInMsg ? 1 : AMsgField::release(); }

    // ---- field slots that differ from the base
    // One line "%03d=[%02d],[%-18s],[%s]" (index, number, name, value text).
    void trace(int32_t index, basalt::logger::ILogger* logger) override;
    // Fields have no separate field object.
    basalt::base::GRefPtr<basalt::base::GBaseObj> getFieldObj() override { return createNewBuffer(); }
    // Reads the bytes at the start of the data (see parseField of a buffer).
    bool parseField(const unsigned char* data, int32_t length) override;
    String getFieldName() override { return String(getName()); }
    // The fill byte comes from the descriptor; the one given is not used.
    bool createFieldStr(const char* text, unsigned char fill) override;

    virtual basalt::base::GRefPtr<basalt::base::GBaseObj> createNewBuffer();
    // Takes the field from the buffer's read position: a fixed field its
    // descriptor's read count, a variable one its length digits and then that
    // many bytes; fewer when the buffer ends first. True when all arrived.
    // A length that is no number or above the maximum leaves the value empty
    // and the read position at the end (nothing after it can be found).
    virtual bool parseField(basalt::base::GCharBuffer& buf);
    // The same over plain bytes: reads at pos (0 <= pos <= size) and moves
    // pos past the bytes taken.
    bool parseBytes(const unsigned char* data, int32_t size, int32_t& pos);
    // The value as a log shows it: hex ("\x%02X" a byte) for fields 1, 2 and
    // 35, text for the others; fields 2, 35 and 52 as one '*' a byte.
    virtual String getValueText();
    // The value becomes the minimum number of bytes of the fill character.
    virtual void initValue();
    // The value from a text: the size is the minimum when the field is fixed
    // or the text shorter, the maximum (the text cut, a warning logged) when
    // the text is longer; otherwise the text's length. The text stands
    // right-aligned in fill characters, with blanks trimmed on both sides
    // (formats 5 and 9) or fill characters trimmed on the left (the others).
    // An empty text leaves the value as it is.
    virtual bool createFieldStr(const char* text);
    // The same for bytes that may hold zero bytes (a PIN block, chip data).
    bool createFieldStr(std::string_view text);

    // Bytes of the field in a message: the length digits of a variable
    // field, then the value.
    int32_t getWireSize() const { return m_pSvDescr->getLenDigits() + m_value.getSize(); }
    // Writes the field as it stands in a message; past the last byte written.
    unsigned char* writeWire(unsigned char* out);

    // Where a field of the descriptor stands in the bytes at pos (0 <= pos
    // <= size): its value's first byte and count, and the position past it.
    // A length that is no number or above the maximum gives no value and
    // the end of the bytes; whole is false when the bytes end first.
    struct WireSpan {
        int32_t at;
        int32_t count;
        int32_t next;
        bool whole;
    };
    static WireSpan wireSpan(const Sv8583FieldDescr* d, const unsigned char* data, int32_t size, int32_t pos) {
        const int32_t left = size - pos;
        const unsigned char* at = data + pos;
        int32_t count = d->getReadCount();
        const int32_t head = d->getLenDigits();
        if (head > 0) {
            int32_t len = 0;
            bool number = left >= head;
            for (int32_t i = 0; number && i < head; ++i) {
                number = at[i] >= '0' && at[i] <= '9';
                len = len * 10 + (at[i] - '0');
            }
            if (!number || len > d->getMaxBytes())
                return WireSpan{pos, 0, size, false};
            count = len;
        }
        int32_t n = left - head < count ? left - head : count;
        if (n < 0)
            n = 0;
        return WireSpan{pos + head, n, pos + head + n, n == count};
    }

    // The value buffer without the virtual call (the codec's own loops).
    const basalt::base::GCharBuffer& value() const { return m_value; }
    Sv8583FieldDescr* getDescr() const { return m_pSvDescr; }
    const char* getName() const { return m_pSvDescr->getName(); }
    int32_t getNumber() const { return m_nFldNmb; }
    bool getFlag() const { return m_bFlag; }

private:
    friend class Sv8583Msg;
    // A field in the storage of its message (see addRef).
    struct InMsg {};
    // The number is 0..65 and the descriptor its row's.
    Sv8582MsgField(InMsg, prot::base::AMsgObj* owner, int32_t nFldNmb, Sv8583FieldDescr* descr)
        : AMsgField(InOwner{}, owner, static_cast<uint8_t>(nFldNmb), descr->getMinBytes(), descr->getFillChar()),
          m_pSvDescr(descr),
          m_bFlag(true),
          m_bInMsg(true) {
        m_pLastingDescr = m_pSvDescr;
    }
    // The same with a copy of the bytes as its value (a field read from a
    // message: its value's fill byte is 0, as a read leaves it).
    Sv8582MsgField(InMsg, prot::base::AMsgObj* owner, int32_t nFldNmb, Sv8583FieldDescr* descr,
                   const unsigned char* value, int32_t size)
        : AMsgField(InOwner{}, owner, static_cast<uint8_t>(nFldNmb), value, size),
          m_pSvDescr(descr),
          m_bFlag(true),
          m_bInMsg(true) {
        m_pLastingDescr = m_pSvDescr;
    }
    Sv8582MsgField(prot::base::AMsgObj* owner, int32_t nFldNmb, bool bFlag, Sv8583FieldDescr* descr);

    Sv8583FieldDescr* m_pSvDescr;
    bool m_bFlag;
    bool m_bInMsg = false;
};

} // namespace prot::impl::host::sv8583
