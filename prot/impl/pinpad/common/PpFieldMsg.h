// A pin-pad message of a tagged field list carried in one STX frame (the
// Unipos and Castles links): its kind and raw buffer, the frame writer and
// the frame finder. The frame is STX, the body length as two bytes low byte
// first, the body (the field records) and the CRC-16 over STX, length and
// body, high byte first. A family gives its field list's body, the masked
// copy of a body for the log, its scope names and length line, and may add
// dumps of the frame it builds.
#pragma once

#include <cstdint>
#include <string>

#include "framework/base/GCharBuffer.h"
#include "framework/base/GParseBuffer.h"
#include "framework/logger/LogHelper.h"
#include "prot/base/APrData.h"

namespace prot::impl::pinpad::common {

// The scope names and the length line a family's frame code writes under.
struct PpFrameTexts {
    const char* sendScope;   // of createMsgBufToSend
    const char* blockScope;  // of getMsgBlock
    const char* parseScope;  // of parseMsg
    const char* lengthLine;  // the length of a frame found, "%d"
};

class APpFieldMsg : public prot::base::APrData {
public:
    using BufRef = basalt::base::GRefPtr<basalt::base::GCharBuffer>;

    static constexpr unsigned char STX = 0x02;
    static constexpr int FRAME_HEAD_LEN = 3;
    static constexpr int FRAME_CRC_LEN = 2;
    // Frames of fewer data bytes are refused.
    static constexpr int MIN_MSG_LEN = 4;
    // The kind of a message to be framed.
    static constexpr int32_t KIND_TO_SEND = 1;

    int32_t getKind() const { return m_nKind; }

    // The frame of the field list (kind 1 only; empty otherwise), kept in
    // the raw buffer too.
    BufRef createMsgBufToSend();
    // The body of the first complete STX frame in the input; empty when there
    // is none or its checksum is wrong (a bad checksum ends the search).
    BufRef getMsgBlock(basalt::base::GParseBuffer& input);
    // True unless the bytes start with STX and hold no valid frame; stores
    // nothing.
    virtual bool parseMsg(const char* data, int length);

protected:
    APpFieldMsg(int32_t kind, const PpFrameTexts& texts);
    ~APpFieldMsg() override;

    // The records of the message's fields.
    virtual BufRef fieldBytes() = 0;
    // A copy of a body for the log with card data hidden.
    virtual std::string maskedBody(const unsigned char* body, int length) const = 0;
    // Further dumps of a frame being built: once its head is written, and
    // once it is whole.
    virtual void traceFrameHead(basalt::logger::LogHelper&, const unsigned char*) {}
    virtual void traceFrame(basalt::logger::LogHelper&, const unsigned char*, int) {}

    // A copy of bytes read as a frame (start byte, stated length, body
    // bounded by what is there, the rest) with the body masked.
    std::string maskedFrame(const unsigned char* frame, int length) const;

    int32_t m_nKind;
    basalt::base::GCharBuffer m_raw;

private:
    const PpFrameTexts& m_texts;
};

} // namespace prot::impl::pinpad::common
