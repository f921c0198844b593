/*
 * Wraps a family's field records in a checksummed STX frame and finds such a frame again in
 * received bytes. Sending takes the body from fieldBytes, puts the head before it and the CRC
 * after it, and keeps the result in m_raw. Receiving scans for STX, checks the stated length and
 * the CRC and hands out the bare body, which parseMsg uses only to judge the input. Bytes shown in
 * the log's input and body dumps pass through the family's maskedBody first.
 */
#include "prot/impl/pinpad/common/PpFieldMsg.h"

#include <cstring>

#include "framework/base/GCardMask.h"
#include "framework/base/GNumUtils.h"
#include "prot/impl/pinpad/common/PpFieldRecord.h"

namespace prot::impl::pinpad::common {

using basalt::base::GCharBuffer;
using basalt::base::GParseBuffer;
using basalt::logger::LogHelper;

namespace {

// Refusals and failures answer a fresh empty buffer, so callers can test the size without meeting
// a null reference.
APpFieldMsg::BufRef emptyBuf() { return APpFieldMsg::BufRef(new GCharBuffer()); }

} // namespace

// The texts are held by reference, so they must outlive the message.
APpFieldMsg::APpFieldMsg(int32_t kind, const PpFrameTexts& texts) : m_nKind(kind), m_texts(texts) {}

APpFieldMsg::~APpFieldMsg() = default;

std::string APpFieldMsg::maskedFrame(const unsigned char* frame, int length) const {
    if (frame == nullptr || length <= 0)
        return std::string();
    std::string copy(reinterpret_cast<const char*>(frame), static_cast<size_t>(length));
    if (copy.size() >= FRAME_HEAD_LEN) {
        size_t n = frame[1] | (frame[2] << 8);
        // The stated length may exceed what arrived: with 5 stated and 3 bytes after the head,
        // only 3 are masked.
        if (n > copy.size() - FRAME_HEAD_LEN)
            n = copy.size() - FRAME_HEAD_LEN;
        const std::string body = maskedBody(frame + FRAME_HEAD_LEN, static_cast<int>(n));
        // The whole answer of maskedBody is copied back, so it must be as long as the body it was
        // given.
        std::memcpy(copy.data() + FRAME_HEAD_LEN, body.data(), body.size());
    }
    // A second pass over the whole copy also covers bytes outside the stated body, such as those
    // after the frame.
    basalt::base::maskCardDataInPlace(copy.data(), copy.size());
    return copy;
}

APpFieldMsg::BufRef APpFieldMsg::createMsgBufToSend() {
    LogHelper lh(getLogger(), m_texts.sendScope, false, false);
    BufRef frame = emptyBuf();
    try {
        if (m_nKind != KIND_TO_SEND)
            return frame;
        BufRef body = fieldBytes();
        const int n = body->getSize();
        // The head has two bytes for the length, so a longer body could not be stated.
        if (n > PpFieldRecord::MAX_VALUE_LEN) {
            lh.trace(6, "Error, %d data bytes do not fit a frame!", n);
            lh.setError(-1);
            return frame;
        }
        // A body of 10 bytes gives a frame of 15: head at 0 to 2, body at 3 to 12, CRC at 13 and
        // 14.
        frame->resize(FRAME_HEAD_LEN + n + FRAME_CRC_LEN);
        unsigned char* w = frame->getData();
        w[0] = STX;
        w[1] = static_cast<unsigned char>(n & 0xFF);
        w[2] = static_cast<unsigned char>((n >> 8) & 0xFF);
        // Only the three head bytes are set at this point; the body and CRC follow.
        traceFrameHead(lh, w);
        if (n > 0)
            std::memcpy(w + FRAME_HEAD_LEN, body->getData(), static_cast<size_t>(n));
        lh.trace(2, "nMsgLen=%d", n);
        // Head and body must both be in place by now, since the CRC covers them from STX on.
        const uint16_t crc = basalt::utils::crc16MsbFirst(w, FRAME_HEAD_LEN + n);
        lh.trace(2, "CRC(CALC)=%04X", crc);
        // Low byte of the swapped value first: the CRC's high byte leads.
        w[FRAME_HEAD_LEN + n] = static_cast<unsigned char>(crc & 0xFF);
        w[FRAME_HEAD_LEN + n + 1] = static_cast<unsigned char>((crc >> 8) & 0xFF);
        lh.dumpLevel(2, "BUF_CRC:", w + FRAME_HEAD_LEN + n, FRAME_CRC_LEN, 0);
        traceFrame(lh, w, frame->getSize());
        // Reached only by a finished frame: another kind or an oversized body leaves m_raw as it
        // was.
        m_raw.assign(frame->getData(), frame->getSize());
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
        // Drops a partly written frame so that the caller gets an empty one.
        frame = emptyBuf();
    }
    return frame;
}

APpFieldMsg::BufRef APpFieldMsg::getMsgBlock(GParseBuffer& input) {
    LogHelper lh(getLogger(), m_texts.blockScope, false, false);
    BufRef out = emptyBuf();
    try {
        const unsigned char* data = input.getData();
        const int length = input.getLength();
        if (data == nullptr || length <= 0)
            return out;
        // The masked copy is built only when the level is written, which spares the work
        // otherwise.
        if (lh.writes(2)) {
            const std::string shown = maskedFrame(data, length);
            lh.dumpLevel(2, "BUF-IN:", shown.data(), length, 0);
        }
        int pos = 0;
        while (pos < length) {
            if (data[pos] != STX) {
                ++pos;
                continue;
            }
            const int start = pos;
            lh.trace(2, "Found STX,nOffset=%d", start);
            // Too few bytes for a head end the search with an empty answer and no error set.
            if (length - start < FRAME_HEAD_LEN)
                break;
            const int msgLen = data[start + 1] | (data[start + 2] << 8);
            lh.trace(3, m_texts.lengthLine, msgLen);
            if (msgLen < MIN_MSG_LEN) {
                lh.trace(6, "Error,nMsgLength");
                // Skips the whole refused head, so an STX value within its length bytes is not
                // taken for a start.
                pos = start + FRAME_HEAD_LEN;
                continue;
            }
            // A stated length of 4 needs 9 bytes from STX on; with 8 the search ends, and later
            // bytes are not tried.
            if (length - start < FRAME_HEAD_LEN + msgLen + FRAME_CRC_LEN)
                break;
            const uint16_t calc = basalt::utils::crc16MsbFirst(data + start, FRAME_HEAD_LEN + msgLen);
            const unsigned char* c = data + start + FRAME_HEAD_LEN + msgLen;
            // Read in the order createMsgBufToSend writes it: a calculated 0x1234 matches the
            // bytes 34 12.
            const uint16_t recv = static_cast<uint16_t>(c[0] | (c[1] << 8));
            lh.trace(2, "CRC(CALC)=%04X", calc);
            lh.trace(2, "CRC(RECV)=%04X", recv);
            if (calc != recv) {
                lh.setError(-1);
                lh.trace(6, "Error,Checksum!");
                return out;
            }
            out->assign(data + start + FRAME_HEAD_LEN, msgLen);
            if (lh.writes(2)) {
                const std::string body = maskedBody(out->getData(), msgLen);
                lh.dumpLevel(2, "MSGBL(RECV):", body.data(), msgLen, 0);
            }
            return out;
        }
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
    }
    return out;
}

bool APpFieldMsg::parseMsg(const char* data, int length) {
    LogHelper lh(getLogger(), m_texts.parseScope, false, false);
    try {
        lh.trace(3, "Message length=%d", length);
        // Null, shorter or otherwise starting input skips the check and leaves the error at 0, so
        // the answer is true.
        if (data != nullptr && length >= FRAME_HEAD_LEN && static_cast<unsigned char>(data[0]) == STX) {
            lh.trace(3, "parseMsg,1");
            GParseBuffer input(data, length);
            // The finder may pass over a refused head, so the frame that satisfies this check can
            // start later than the first byte.
            BufRef block = getMsgBlock(input);
            if (block.isNull())
                lh.setError(-2);
            else if (block->getSize() == 0)
                lh.setError(-1);
        }
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
    }
    return lh.getError() == 0;
}

} // namespace prot::impl::pinpad::common
