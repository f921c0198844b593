// The length-framed ISO 8583 message: 4 ASCII decimal digits giving the
// length of the message that follows, then the message. It decorates a
// separate Sv8583Msg that carries the fields; its own buffer holds the
// header. It also reads a message in an STX frame (recMsgBlock).
#pragma once

#include <cstdint>

#include "prot/impl/host/sv8583/Sv8583Msg.h"

namespace prot::impl::host::sv8583 {

class Sv8583MsgLen : public Sv8583Msg {
public:
    // STX frame: STX, a 2-byte packed BCD length N, N bytes, ETX, a check
    // byte (XOR of the N + 3 bytes from the first length byte through ETX).
    static constexpr unsigned char STX = 0x02;
    static constexpr unsigned char ETX = 0x03;
    // The frame buffer (STX through ETX) and the read limits.
    static constexpr int32_t FRAME_BUFFER_SIZE = 1024;
    static constexpr int32_t MIN_TOTAL_TMOUT_MS = 10000;
    static constexpr int32_t BYTE_TMOUT_MS = 2000;

    // Keeps the message (a new empty type-0 message for null).
    explicit Sv8583MsgLen(Sv8583Msg* msg);
    ~Sv8583MsgLen() override;

    void traceMsg(basalt::logger::ILogger* logger) override;
    // Dumps the decorated message's bytes ("MSGOUT:", masked) and sets the
    // header to their length. False when the length does not fit 4 digits.
    bool createMsgBuffer() override;
    int32_t parseNew(const unsigned char* data, int32_t length) override;
    // The header from the start of the buffer; when the size is the header's
    // number plus 4 the decorated message parses the rest: 0, otherwise
    // (also when the decorated message refuses a secondary bit map) -1.
    int32_t parseNew(basalt::base::GCharBuffer& buf) override;
    // parseMsg: 3 no bytes, 4 fewer than 5, 1 a length other than the
    // header's number plus 4 or a secondary bit map, 5 no decorated message,
    // 0 parsed.
    int32_t parseMsgNew(const unsigned char* data, int32_t length) override;
    using Sv8583Msg::msgUpdate;
    // The decorated message updates itself; with send true the header follows.
    void msgUpdate(prot::base::AProtObj* src, bool send) override;
    // The header read as a decimal number.
    int32_t getMsgLength() override;
    // The header followed by the decorated message's body.
    basalt::base::GRefPtr<basalt::base::GCharBuffer> getMsgBody() override;
    // Reads one STX frame, a byte at a time, from the protocol object's
    // device while its session continues; out gets STX through ETX (without
    // the check byte). The overall time-out is at least 10000 ms.
    bool recMsgBlock(basalt::base::GRefPtr<basalt::base::GCharBuffer>& out, prot::base::AProtObj* prot,
                     int32_t timeoutMs) override;

    Sv8583Msg* getMsg() const { return dynamic_cast<Sv8583Msg*>(getDecorated()); }
};

} // namespace prot::impl::host::sv8583
