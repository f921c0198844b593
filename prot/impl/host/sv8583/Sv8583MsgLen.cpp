/*
 * Puts a four-digit length header in front of a decorated ISO 8583 message, takes it off again,
 * and reads STX-framed blocks from a device. Field work goes to the decorated message while the
 * inherited m_buffer holds the header, so the two must be kept in step. Outgoing, the message is
 * built first and createMsgBuffer then measures it; incoming, the header is checked against the
 * byte count before the message parses the rest. recMsgBlock stands apart and touches neither
 * header nor message.
 */
#include "prot/impl/host/sv8583/Sv8583MsgLen.h"

#include <chrono>
#include <cstdio>

#include "prot/sess/ASessObj.h"

namespace prot::impl::host::sv8583 {

using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::logger::ILogger;

namespace {

constexpr int32_t kHeaderLen = 4;
constexpr int32_t kHeaderMax = 9999;

// The literal 0 matches the int32_t constructor exactly, so the pointer one is not picked. A
// message made here goes straight to the decorator, which keeps it by reference.
Sv8583Msg* orNew(Sv8583Msg* msg) {
    return msg != nullptr ? msg : new Sv8583Msg(0);
}

} // namespace

Sv8583MsgLen::Sv8583MsgLen(Sv8583Msg* msg) : Sv8583Msg(static_cast<prot::base::AMsgObj*>(orNew(msg))) {}

Sv8583MsgLen::~Sv8583MsgLen() = default;

void Sv8583MsgLen::traceMsg(ILogger* logger) {
    ILogger* l = logger != nullptr ? logger : log();
    if (l != nullptr)
        l->trace(4, "Sv8583MsgLen::trace(),enter,nLength=%d", static_cast<int>(getMsgLength()));
    if (Sv8583Msg* msg = getMsg())
        msg->traceMsg(l);
}

// Measures the decorated message's present bytes and does not rebuild them, so that message must
// have built its buffer before this call. A body of 87 bytes gives the header 0087.
bool Sv8583MsgLen::createMsgBuffer() {
    ILogger* l = log();
    try {
        Sv8583Msg* msg = getMsg();
        if (msg == nullptr)
            throw 0;
        GRefPtr<GCharBuffer> body = msg->getMsgBody();
        // Masking copies the whole buffer, so it is done only when level 2 is written; logs() also
        // proves that l is not null.
        if (logs(2)) {
            const std::string masked = msg->getMaskedBuffer();
            l->dumpMaskedLevel(2, "MSGOUT:", masked.data(), static_cast<int>(masked.size()), 0);
        }
        const int32_t len = body->getSize();
        if (len < 0 || len > kHeaderMax)
            throw 0;
        char header[16];
        std::snprintf(header, sizeof header, "%04d", static_cast<int>(len));
        m_buffer.assign(header, kHeaderLen);
        if (l)
            l->trace(3, "Sv8583MsgLen::createMsgBuffer(),exit,Ok");
        return true;
    } catch (...) {
        if (l)
            l->trace(6, "Sv8583MsgLen::createMsgBuffer(),exit,error");
        return false;
    }
}

void Sv8583MsgLen::msgUpdate(prot::base::AProtObj* src, bool send) {
    try {
        if (Sv8583Msg* msg = getMsg())
            msg->msgUpdate(src, send);
        // The header comes after the message's own update, which rebuilds its bytes when send is
        // true; the other way round it would carry the old length.
        if (send)
            createMsgBuffer();
    } catch (...) {
        if (ILogger* l = log())
            l->trace(7, "Sv8583MsgLen::msgUpdate(),Unhandled exception!");
    }
}

int32_t Sv8583MsgLen::getMsgLength() {
    return readSv8583LenHeader(m_buffer.getData(), m_buffer.getSize());
}

GRefPtr<GCharBuffer> Sv8583MsgLen::getMsgBody() {
    // Before a header is built or parsed the buffer may hold fewer than four bytes, so the copy is
    // capped at what is there.
    const int32_t n = m_buffer.getSize() < kHeaderLen ? m_buffer.getSize() : kHeaderLen;
    GRefPtr<GCharBuffer> out(new GCharBuffer(m_buffer.getData(), n));
    if (Sv8583Msg* msg = getMsg()) {
        GRefPtr<GCharBuffer> body = msg->getMsgBody();
        out->append(body.get());
    }
    return out;
}

int32_t Sv8583MsgLen::parseMsgNew(const unsigned char* data, int32_t length) {
    ILogger* l = log();
    if (data == nullptr || length <= 0) {
        if (l)
            l->trace(6, "Sv8583MsgLen::parseMsg(),exit,error,enMsgRetErrDataToParse");
        return 3;
    }
    // A header alone is not enough: four bytes of 0000 with no body end here with 4.
    if (length < kHeaderLen + 1) {
        if (l)
            l->trace(6, "Sv8583MsgLen::parseMsg(),exit,error,enMsgRetErrParseLen");
        return 4;
    }
    try {
        setBuffer(data, length);
        const int32_t msgLen = readSv8583LenHeader(data, kHeaderLen);
        if (l)
            l->trace(3, "Sv8583MsgLen::parseMsg(),nMsgLen=%d", static_cast<int>(msgLen));
        // The header counts only what follows it: 0120 fits 124 bytes in all, neither more nor
        // fewer. A header that is no number reads as 0 and fails here too, since length is at
        // least 5.
        if (length != msgLen + kHeaderLen) {
            if (l)
                l->trace(6, "Sv8583MsgLen::parseMsg(),exit,error,enMsgRetErrExcept");
            return 1;
        }
        Sv8583Msg* msg = getMsg();
        if (msg == nullptr) {
            if (l)
                l->trace(6, "Sv8583MsgLen::parseMsg(),exit,error,enMsgRetErrParseLen");
            return 5;
        }
        GCharBuffer rest(data + kHeaderLen, length - kHeaderLen);
        const bool refused = msg->parseNew(rest) == Sv8583Msg::PARSE_REFUSED;
        // The buffer is cut back to the header, refused or not, because getMsgLength reads the
        // whole of it as the header; the fields belong to the decorated message.
        m_buffer.assign(data, kHeaderLen);
        if (refused) {
            if (l)
                l->trace(6, "Sv8583MsgLen::parseMsg(),exit,error,enMsgRetErrExcept");
            return 1;
        }
        if (l)
            l->trace(3, "Sv8583MsgLen::parseMsg(),exit,Ok!");
        return 0;
    } catch (...) {
        if (l) {
            l->trace(7, "Sv8583MsgLen::parseMsg(),Unhandled exception!");
            l->trace(6, "Sv8583MsgLen::parseMsg(),exit,error,enMsgRetErrExcept");
        }
        return 1;
    }
}

int32_t Sv8583MsgLen::parseNew(const unsigned char* data, int32_t length) {
    // The bytes are copied in as the buffer is made (one allocation).
    GCharBuffer buf = data != nullptr && length > 0 ? GCharBuffer(data, length) : GCharBuffer();
    return parseNew(buf);
}

// Success is 0 here and -1 covers every failure, unlike the base class form, whose success is 1.
int32_t Sv8583MsgLen::parseNew(GCharBuffer& buf) {
    ILogger* l = log();
    try {
        const int32_t length = buf.getSize();
        if (length <= kHeaderLen) {
            if (l)
                l->trace(6, "Sv8583MsgLen::parseNew(),error,nLength<=4");
        } else {
            GRefPtr<GCharBuffer> header = buf.read(kHeaderLen, true);
            m_buffer.assign(header.get());
            const int32_t msgLen = readSv8583LenHeader(header->getData(), header->getSize());
            Sv8583Msg* msg = getMsg();
            if (msgLen + kHeaderLen == length && msg != nullptr) {
                if (msg->parseNew(buf) != Sv8583Msg::PARSE_REFUSED) {
                    if (l)
                        l->trace(3, "Sv8583MsgLen::parseNew(),exit,true");
                    return 0;
                }
            } else if (l) {
                l->trace(6, "Sv8583MsgLen::parseNew(),error,nMsgLen!=nLength");
            }
        }
    } catch (...) {
        if (l)
            l->trace(7, "Sv8583MsgLen::parseNew(),Unhandled exception!");
    }
    if (l)
        l->trace(6, "Sv8583MsgLen::parseNew(),exit,false");
    return -1;
}

// Runs as three states: skip to STX, collect through ETX, compare the check byte. out is set only
// when the check byte matches. A bad length, ETX or check byte ends the call at once with false,
// without a search for another STX.
bool Sv8583MsgLen::recMsgBlock(GRefPtr<GCharBuffer>& out, prot::base::AProtObj* prot, int32_t timeoutMs) {
    ILogger* l = log();
    enum class St { WaitStx, Body, Check };
    const char* failure = "Sv8583MsgLen::recMsgBlock(),exit,false,RECEIVE";
    try {
        const int64_t limit = timeoutMs < MIN_TOTAL_TMOUT_MS ? MIN_TOTAL_TMOUT_MS : timeoutMs;
        const auto start = std::chrono::steady_clock::now();
        unsigned char frame[FRAME_BUFFER_SIZE];
        int32_t offset = 0;
        int32_t msgLen = 0;
        St state = St::WaitStx;
        while (prot != nullptr) {
            prot::sess::ASessObj* sess = prot->getSess();
            basalt::io::IDevice* dev = prot->getDevice().get();
            // A stop of the session or the device ends the read without a frame.
            if (sess == nullptr || !sess->isContinue() || dev == nullptr || !dev->isConnected())
                break;
            const int32_t byte = dev->RecvByte(BYTE_TMOUT_MS);
            const int64_t elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            // Tested after the read, so the call can outlast the limit by one byte wait, and a
            // byte that comes in too late is dropped.
            if (elapsed > limit) {
                if (l)
                    l->trace(6, "Sv8583MsgLen::recMsgBlock(),exit,false,TIMEOUT");
                return false;
            }
            // A negative result means no byte; the loop goes round and tests the session and the
            // device again.
            if (byte < 0)
                continue;
            const unsigned char b = static_cast<unsigned char>(byte);
            if (state == St::WaitStx) {
                // Bytes before STX are not kept.
                if (b != STX)
                    continue;
                if (l)
                    l->trace(3, "Sv8583MsgLen::recMsgBlock,STX");
                frame[0] = b;
                offset = 1;
                state = St::Body;
                continue;
            }
            if (state == St::Body) {
                // Index of the byte being stored: 0 is STX, 1 and 2 the length, 3 to N + 2 the
                // data, N + 3 the ETX. With N = 1 the data byte is at 3 and the ETX at 4.
                const int32_t at = offset;
                frame[offset++] = b;
                if (at == 2) {
                    msgLen = readSv8583BcdPair(frame + 1);
                    // Checked before any data byte is stored: a length of 1020 puts the ETX at
                    // index 1023, the last place in the frame array, and 1021 is turned down.
                    if (msgLen + 4 > FRAME_BUFFER_SIZE) {
                        if (l)
                            l->trace(6, "Sv8583MsgLen::recMsgBlock,error,nMsgLength=%d", static_cast<int>(msgLen));
                        break;
                    }
                    continue;
                }
                // Position alone finds the end, so a data byte of 0x03 does not close the frame
                // early.
                if (at < 3 || at < msgLen + 3)
                    continue;
                // The byte at N + 3 must be the ETX.
                if (b != ETX) {
                    if (l)
                        l->trace(6, "Sv8583MsgLen::recMsgBlock,error,ETX");
                    break;
                }
                if (l) {
                    l->trace(3, "Sv8583MsgLen::recMsgBlock,ETX");
                    l->trace(3, "Sv8583MsgLen::recMsgBlock,nOffset==nMsgLength+3(%d)", static_cast<int>(at));
                }
                state = St::Check;
                continue;
            }
            // Check byte.
            unsigned char lrc = 0;
            // STX at index 0 is left out. For the hex bytes 02 00 01 41 03 the result is 00 ^ 01 ^
            // 41 ^ 03 = 43.
            for (int32_t i = 1; i < offset; ++i)
                lrc ^= frame[i];
            if (l)
                l->trace(3, "Sv8583MsgLen::recMsgBlock,bLrc = %02X", static_cast<unsigned>(lrc));
            if (b != lrc) {
                if (l)
                    l->trace(6, "Sv8583MsgLen::recMsgBlock,error,LRC");
                break;
            }
            if (l) {
                l->trace(3, "Sv8583MsgLen::recMsgBlock,bByte == bLrc");
                l->trace(3, "Sv8583MsgLen::recMsgBlock,Ok!");
            }
            out = new GCharBuffer(frame, offset);
            if (l)
                l->trace(3, "Sv8583MsgLen::recMsgBlock(),exit,true");
            return true;
        }
    } catch (...) {
        if (l)
            l->trace(7, "Sv8583MsgLen::recMsgBlock(),Unhandld exception!");
    }
    if (l)
        l->trace(6, failure);
    return false;
}

} // namespace prot::impl::host::sv8583
