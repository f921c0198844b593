// Descriptor of one ISO 8583 message type: its row of the message-type table
// (the fields a message of the type is created with) and its response type.
#pragma once

#include <cstdint>

#include "prot/impl/host/sv8583/Sv8583Tables.h"

namespace prot::impl::host::sv8583 {

class Sv8583MsgTypeDescr {
public:
    explicit constexpr Sv8583MsgTypeDescr(int32_t msgType) : m_nMsgType(msgType) {}

    int32_t getMsgType() const { return m_nMsgType; }
    // The row of the type (never null for a descriptor findMsgTypeDescr gives).
    const StSv8583MsgTypeRow* getRow() const { return findSv8583MsgTypeRow(m_nMsgType); }
    int32_t getRespType() const { return getSv8583RespType(m_nMsgType); }

private:
    int32_t m_nMsgType;
};

// The descriptor of the types 0 and 5 to 18; null for every other type.
const Sv8583MsgTypeDescr* findMsgTypeDescr(int32_t msgType);

} // namespace prot::impl::host::sv8583
