// An ISO 8583 message: the message type id (field 0), the primary bit map
// (field 1) and the fields 2 to 64 of the field table. Its encoded bytes live
// in the data buffer.
#pragma once

#include <cstdint>
#include <string>

#include "framework/base/GCharBuffer.h"
#include "prot/base/AMsgDecor.h"
#include "prot/base/AProtObj.h"
#include "prot/impl/host/sv8583/Sv8582MsgField.h"
#include "prot/impl/host/sv8583/Sv8583MsgTypeDescr.h"

namespace prot::impl::host::sv8583 {

class Sv8583Msg : public prot::base::AMsgDecor {
public:
    static constexpr const char CLASS_NAME[] = "Sv8583Msg";
    const char* getClassName() const override { return CLASS_NAME; }

    // Fields 0 and 1, then for a request type the required fields of its
    // descriptor in order.
    explicit Sv8583Msg(int32_t msgType = 0);
    // A decorator around the message (kept by reference); no fields of its own.
    explicit Sv8583Msg(prot::base::AMsgObj* decorated);
    ~Sv8583Msg() override;

    // ---- data-object slots
    String toString() override;
    // The message trace.
    void trace(basalt::logger::ILogger* logger) override;
    // parseData: logs and sets the result to 0.
    bool parse(const char* data, int length, int extra) override;

    // ---- message slots, in order
    // "Sv8583Msg::trace(),enter,nSize=%d,msgLength=%d", then one line per field.
    void traceMsg(basalt::logger::ILogger* logger) override;
    // Rebuilds the bit map from the field numbers (2 and up) and the buffer:
    // the fields by ascending number, a variable one with its length digits.
    // False (buffer empty) when a variable value is over its maximum.
    bool createMsgBuffer() override;
    // What parseNew answers for a message that announces a secondary bit map
    // (bit 1), which this host's messages do not have: it is not read.
    static constexpr int32_t PARSE_REFUSED = -1;
    // Copies the bytes into a buffer and parses it (see the buffer form).
    int32_t parseNew(const unsigned char* data, int32_t length) override;
    // Parses from the buffer's read position: the type id, the bit map, then
    // the announced fields by ascending number (a listed field of the number
    // reads itself, any other gets a new field). 1 when done; PARSE_REFUSED
    // when the bit map announces a secondary one (no field after the bit
    // map is read).
    virtual int32_t parseNew(basalt::base::GCharBuffer& buf);
    // The bytes become the buffer and the listed fields read themselves from
    // it (the bit map is not consulted); 3 without bytes, otherwise 1.
    int32_t parseMsgNew(const unsigned char* data, int32_t length) override;
    bool createMsgBufferDop() override { return false; }
    using AMsgObj::msgUpdate;
    // Hands every field to the source's updateMsgField; with send true the
    // buffer is rebuilt afterwards.
    virtual void msgUpdate(prot::base::AProtObj* src, bool send);
    // Bytes 1 and 2 of the buffer as packed BCD (first byte most significant).
    virtual int32_t getMsgLength();
    String getMsgName() override { return String(CLASS_NAME); }
    // A copy of the buffer.
    basalt::base::GRefPtr<basalt::base::GCharBuffer> getMsgBody() override;
    // A new 4096-byte buffer of zero bytes; nothing is read.
    virtual bool recMsgBlock(basalt::base::GRefPtr<basalt::base::GCharBuffer>& out, prot::base::AProtObj* prot,
                             int32_t timeoutMs);

    int32_t getMsgType() const { return m_nMsgType; }
    const Sv8583MsgTypeDescr* getMsgTypeDescr() const { return m_pMsgTypeDescr; }
    // The first listed field of the number, or null.
    Sv8582MsgField* findField(int32_t fieldNumber) const;
    // A new field of the number appended to the list. The field lives as
    // long as the message; a reference to it must not outlive the message.
    // A message is built, parsed and read by one thread at a time (its field
    // list is read without a lock), so the append takes no lock either.
    Sv8582MsgField* addNewField(int32_t fieldNumber);
    // The buffer with the values of fields 2, 35 and 52 replaced by '*', for
    // dumps (the values are found through the field list).
    std::string getMaskedBuffer() const;

protected:
    basalt::logger::ILogger* log() const { return m_pLogger.get(); }
    // Whether a line of the level reaches the message's log (work for a
    // line that nobody reads is skipped).
    bool logs(int level) const { return !m_pLogger.isNull() && m_pLogger->isWritten(level); }
    void setMsgType(int32_t msgType);
    // A new field of the number appended to the list (addNewField).
    Sv8582MsgField* appendNewField(int32_t fieldNumber);
    // The same for a field of the number (2..64) read from the bytes at pos:
    // made with its value, pos moved past it.
    Sv8582MsgField* appendReadField(int32_t fieldNumber, const unsigned char* data, int32_t size, int32_t& pos);
    // The first listed field of every number 0 to 64 (null where none is
    // listed): the fields in the order they stand in a message.
    using WireFields = Sv8582MsgField* [SV8583_FLD_LAST + 1];
    void wireOrder(WireFields& out) const;
    // The same packed: the first listed field of every number 0 to 64 by
    // ascending number; the count written to out (room for 65).
    int32_t inWireOrder(Sv8582MsgField** out) const;
    // Reads the type id, the bit map and the announced fields from the
    // bytes at pos and moves pos past them. False, after the bit map, when
    // its bit 1 announces a secondary bit map.
    bool parseFields(const unsigned char* data, int32_t size, int32_t& pos);
    // Logs the refusal of a message with a secondary bit map; PARSE_REFUSED.
    int32_t refusedParse();

    int32_t m_nMsgType = 0;
    const Sv8583MsgTypeDescr* m_pMsgTypeDescr = nullptr;

private:
    // A new field of the number: in the message's own storage while it has
    // room (no allocation; see Sv8582MsgField::addRef), else on the heap.
    Sv8582MsgField* newField(int32_t fieldNumber);
    // Whether the field lives in the message's own storage.
    bool inRoom(const prot::base::AMsgField* f) const {
        const auto p = reinterpret_cast<uintptr_t>(f);
        const auto room = reinterpret_cast<uintptr_t>(m_fieldRoom);
        return p >= room && p < room + static_cast<uintptr_t>(m_nFieldsInRoom) * sizeof(Sv8582MsgField);
    }
    // The listed field as the codec's field class (null when it is none);
    // a field in the room is one without a look at its type.
    Sv8582MsgField* svField(prot::base::AMsgField* f) const;

    // Fields a usual message holds without an allocation.
    static constexpr int32_t kFieldRoom = 16;
    int32_t m_nFieldsInRoom = 0;
    alignas(Sv8582MsgField) unsigned char m_fieldRoom[kFieldRoom * sizeof(Sv8582MsgField)];
};

// Two bytes of packed BCD as one number of four digits, the first byte the
// more significant (a message length in a frame).
inline int32_t readSv8583BcdPair(const unsigned char* p) {
    return ((p[0] >> 4) * 10 + (p[0] & 0x0F)) * 100 + (p[1] >> 4) * 10 + (p[1] & 0x0F);
}

// Reads a 4-character length header as a whole decimal number (blanks at
// the ends allowed); 0 when it is none.
int32_t readSv8583LenHeader(const unsigned char* data, int32_t length);

// A copy of raw message bytes (type id, bit map, then the announced fields,
// variable ones behind their length digits) with the values of fields 2, 35 and 52 replaced by '*';
// after a bit map that announces a secondary one every byte is replaced.
std::string maskSv8583Bytes(const unsigned char* data, int32_t length);

} // namespace prot::impl::host::sv8583
