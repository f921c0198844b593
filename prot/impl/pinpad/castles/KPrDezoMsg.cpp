/*
 * Builds and reads the STX/ETX text frame of one message, with a log copy that has card numbers
 * masked. For sending, createMsgToSend joins id, block and body into a frame and keeps it as the
 * send buffer. For receiving, recevieMsg pulls one frame off the device piece by piece under a
 * single deadline, then hands the bytes to parseMsgLockal, which checks them again from the start
 * and fills the public id, block and body. The outcome of a parse lives in the return code, so
 * read that before the fields.
 */
#include "prot/impl/pinpad/castles/KPrDezoMsg.h"

#include <chrono>
#include <cstring>
#include <string>

#include "framework/base/StrictNumber.h"
#include "framework/base/GCardMask.h"
#include "framework/logger/LogHelper.h"

namespace prot::impl::pinpad::castles {

using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::logger::LogHelper;
using Clock = std::chrono::steady_clock;

namespace {

constexpr struct {
    int32_t code;
    const char* name;
} s_retNames[] = {
    {enDezoMsgRetNotDef, "NotDef"},           {enDezoMsgRetOk, "Ok"},
    {enDezoMsgRetErrExcept, "ErrExcept"},     {enDezoMsgRetErrSystem, "ErrSystem"},
    {enDezoMsgRetErrDataToParse, "ErrDataToParse"}, {enDezoMsgRetErrParseLen, "ErrParseLen"},
    {enDezoMsgRetErrChildObj, "RetErrChildObj"}, {enDezoMsgRetMax, "RetMax"},
};

// The n bytes as a whole decimal number; -1 when they are none.
int64_t leadingNumber(const unsigned char* p, int n) {
    if (p == nullptr || n <= 0)
        return -1;
    // The strict reader takes the whole range or nothing, so "0000001x" gives -1, not 1. The wider
    // signed result keeps -1 apart from every value a uint32_t can hold.
    const std::optional<uint32_t> v =
        basalt::base::readStrictUInt(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n)));
    return v ? static_cast<int64_t>(*v) : -1;
}

// Reads exactly n bytes into out (appending) until the deadline; false when
// fewer arrived (time-out, close or error).
bool readExact(basalt::io::IDevice* device, int n, Clock::time_point deadline, std::string& out) {
    // Bytes arrive in pieces of at most 4096, so a long body takes several rounds. On failure the
    // bytes already read stay in out.
    unsigned char buf[4096];
    int got = 0;
    while (got < n) {
        // The wait is worked out afresh each round from the fixed deadline, so a peer that
        // trickles bytes cannot stretch the total time. Less than one millisecond left rounds down
        // to 0 and counts as over.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        const int want = std::min<int>(n - got, static_cast<int>(sizeof buf));
        const int32_t r = device->Recv(buf, want, static_cast<int32_t>(left));
        if (r > 0) {
            out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(r));
            got += r;
        } else if (r < 0 || !device->isConnected()) {
            return false;
        }
    }
    return true;
}

// A copy of frame bytes for the log with card numbers masked.
std::string shownFrame(const void* data, size_t n) {
    std::string copy(static_cast<const char*>(data), n);
    basalt::base::maskCardDataInPlace(copy.data(), copy.size());
    return copy;
}

} // namespace

const char* getDezoMsgRetName(int32_t code) {
    for (const auto& row : s_retNames) {
        if (row.code == code)
            return row.name;
    }
    return "NotDef";
}

KPrDezoMsg::KPrDezoMsg(int32_t kind) : m_nKind(kind) {}

KPrDezoMsg::~KPrDezoMsg() = default;

basalt::base::IGUnk* KPrDezoMsg::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return this;
    return AMsgObj::getInterface(name);
}

KPrDezoMsg::BufRef KPrDezoMsg::createMsgToSend(const char* id, int32_t block, const char* body) {
    LogHelper lh(getLogger(), "KPrDezoMsg::createMsgToSend", false, false);
    // The frame is 17 fixed bytes plus id and body. Id "P", block 0 and body "AB" give STX,
    // "00000002:P:0000;AB", ETX: 20 bytes. Null id or body counts as empty text. An exception
    // returns a new empty buffer, so callers can test the size.
    BufRef out(new GCharBuffer());
    try {
        const std::string idText(id != nullptr ? id : "");
        const std::string bodyText(body != nullptr ? body : "");
        std::string frame;
        frame.reserve(FRAME_OVERHEAD + idText.size() + bodyText.size());
        frame.push_back(static_cast<char>(STX));
        frame += String::format("%0*d", LEN_DIGITS, static_cast<int>(bodyText.size())).c_str();
        frame.push_back(':');
        frame += idText;
        frame.push_back(':');
        // The width is a minimum, not a limit: block must stay within 0 to 9999, because the
        // parser counts exactly four digits before it expects ';'.
        frame += String::format("%0*d", BLK_DIGITS, static_cast<int>(block)).c_str();
        frame.push_back(';');
        frame += bodyText;
        frame.push_back(static_cast<char>(ETX));
        out->assign(frame.data(), static_cast<int>(frame.size()));
        // The member and the returned reference share one buffer object, so a change made through
        // either shows in both.
        m_pSendBuf = out;
        // Masking works on a separate copy, so the bytes to be sent keep the full card number
        // while the log does not.
        const std::string shown = shownFrame(frame.data(), frame.size());
        lh.dumpLevel(3, "createMsgToSend,1.9: ", shown.data(), static_cast<int>(shown.size()), 0);
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        lh.setError(-1);
        out = BufRef(new GCharBuffer());
    }
    return out;
}

int32_t KPrDezoMsg::getMsgLen(const unsigned char* bytes, int32_t count) {
    if (bytes == nullptr || count < 1 + LEN_DIGITS)
        return 0;
    // Skips STX and reads the eight digits after it. Digits that do not form a number give -1,
    // which recevieMsg refuses by the same test as 0.
    const int64_t n = leadingNumber(bytes + 1, LEN_DIGITS);
    return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

GRefPtr<KPrDezoMsg> KPrDezoMsg::recevieMsg(basalt::io::IDevice* device, int32_t tmoutMs,
                                           basalt::logger::ILogger* logger) {
    LogHelper lh(logger, "KPrDezoMsg::recevieMsg", false, false);
    GRefPtr<KPrDezoMsg> none;
    try {
        if (device == nullptr)
            return none;
        // One deadline covers all the reads of the frame, not each of them. A time-out of 0 or
        // less is already over at the first read, so the result is empty.
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(tmoutMs > 0 ? tmoutMs : 0);
        // Head, first step: STX, the length digits, ':' and the byte after it.
        std::string frame;
        // These 11 bytes are the most that can be read before the id is known to be empty or not:
        // the last one is either the id character or the second ':'.
        if (!readExact(device, 1 + LEN_DIGITS + 2, deadline, frame)) {
            lh.setError(-1);
            return none;
        }
        const int32_t length = getMsgLen(reinterpret_cast<const unsigned char*>(frame.data()),
                                         static_cast<int32_t>(frame.size()));
        // The length comes from the peer, so it is bounded before the body is read and frame grows
        // by it. 1048576 is still accepted, 1048577 is not.
        if (length <= 0 || length > MAX_BODY_LEN) {
            lh.trace(6, "Error, stated body length %d refused!", length);
            lh.setError(-2);
            return none;
        }
        // Second step: the rest of the head (an empty id has no byte of its own).
        const bool emptyId = frame.back() == ':';
        // After an empty id 5 bytes of head remain (four digits and ';'), otherwise 6, as the ':'
        // after the id is still to come. The body read takes one byte more for ETX. With id "P"
        // and a 2-byte body the reads are 11, 6 and 3 bytes, 20 in all.
        if (!readExact(device, emptyId ? BLK_DIGITS + 1 : 1 + BLK_DIGITS + 1, deadline, frame) ||
            !readExact(device, length + 1, deadline, frame)) {
            lh.trace(6, "Error, frame cut short!");
            lh.setError(-3);
            return none;
        }
        lh.trace(4, "**********(RCV)EnIpMsgId=%d!", static_cast<unsigned char>(frame[9]));
        GRefPtr<KPrDezoMsg> msg(new KPrDezoMsg(KIND_RECEIVED));
        // The parse result is not tested here: a malformed frame still comes back as a message, so
        // the caller must look at getMsgRetCode().
        msg->parseMsgLockal(reinterpret_cast<const unsigned char*>(frame.data()), static_cast<int32_t>(frame.size()));
        lh.trace(4, "***EnIpMsgId=%d!", msg->getMsgKind());
        return msg;
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        lh.setError(-4);
        return none;
    }
}

const char* KPrDezoMsg::parseMsgLockal(const unsigned char* bytes, int32_t length) {
    LogHelper lh(getLogger(), "KPrDezoMsg::parseMsgLockal", false, false);
    // Reset first, so that a reused object cannot show the code of an earlier parse. sMsgId and
    // sMsgBody change only once every check has passed; after a failure they still hold their
    // former values.
    m_nRetCode = enDezoMsgRetNotDef;
    try {
        if (bytes == nullptr || length <= 0) {
            m_nRetCode = enDezoMsgRetNoStx;
            return nullptr;
        }
        // Stored before any check, so getRecvPart can also show a frame that fails to parse.
        m_pRecvBuf = BufRef(new GCharBuffer(bytes, length));
        const std::string shown = shownFrame(bytes, static_cast<size_t>(length));
        lh.dumpLevel(3, "parseMsgLockal,1.5: ", shown.data(), length, 0);
        int pos = 0;
        // Positions past the end read as nothing here: every test below
        // fails on them.
        const auto at = [&](int i) -> int { return i < length ? bytes[i] : -1; };
        if (at(pos++) != STX) {
            m_nRetCode = enDezoMsgRetNoStx;
            return nullptr;
        }
        // leadingNumber reads the bytes directly, not through at(), so the digits must be known to
        // be present first. The block digits below need the same test.
        if (length - pos < LEN_DIGITS) {
            m_nRetCode = enDezoMsgRetZeroLen;
            return nullptr;
        }
        const int64_t bodyLen = leadingNumber(bytes + pos, LEN_DIGITS);
        pos += LEN_DIGITS;
        if (bodyLen <= 0) {
            m_nRetCode = enDezoMsgRetZeroLen;
            return nullptr;
        }
        if (at(pos++) != ':') {
            m_nRetCode = enDezoMsgRetNoColon;
            return nullptr;
        }
        String id;
        // ':' is tested first, so an empty id ("::") is taken before the one-character form
        // ("P:"). A longer id fails as enDezoMsgRetBadId.
        if (at(pos) == ':') {
            ++pos;
        } else if (at(pos) >= 0 && at(pos + 1) == ':') {
            id = String(std::string(1, static_cast<char>(bytes[pos])).c_str());
            pos += 2;
        } else {
            m_nRetCode = enDezoMsgRetBadId;
            return nullptr;
        }
        if (length - pos < BLK_DIGITS) {
            m_nRetCode = enDezoMsgRetBadTail;
            return nullptr;
        }
        const int64_t blk = leadingNumber(bytes + pos, BLK_DIGITS);
        nMsgBlk = static_cast<int32_t>(blk);
        pos += BLK_DIGITS;
        // The order matters: pos moves past ';' before the stated body length is compared with the
        // bytes left, and that comparison keeps the copy below inside the input.
        if (blk < 0 || at(pos++) != ';' || bodyLen > length - pos) {
            m_nRetCode = enDezoMsgRetBadTail;
            return nullptr;
        }
        const std::string body(reinterpret_cast<const char*>(bytes + pos), static_cast<size_t>(bodyLen));
        pos += static_cast<int>(bodyLen);
        // ETX must stand exactly where the stated length ends. Bytes after it are not looked at.
        if (at(pos) != ETX) {
            m_nRetCode = enDezoMsgRetBadTail;
            return nullptr;
        }
        sMsgId = id;
        sMsgBody.assign(body.data(), body.size());
        const std::string shownBody = shownFrame(body.data(), body.size());
        lh.trace(4, "sMsgId=%s,nMsgBlk=%d,sMsgBody=%s", sMsgId.c_str(), nMsgBlk, shownBody.c_str());
        m_nRetCode = enDezoMsgRetOk;
        m_nKind = KIND_RECEIVED;
        // The pointer belongs to sMsgId, so it holds only until that string changes or the message
        // goes away. An empty id gives "" here, which differs from the null of a failure.
        return sMsgId.c_str();
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        m_nRetCode = enDezoMsgRetErrExcept;
        return nullptr;
    }
}

GRefPtr<GCharBuffer> KPrDezoMsg::getMsgBody() {
    return GRefPtr<GCharBuffer>(new GCharBuffer(sMsgBody.data(), static_cast<int>(sMsgBody.size())));
}

KPrDezoMsg::String KPrDezoMsg::getRecvPart() const {
    // The first 10 bytes are STX, the eight digits and ':', so the text starts at the id. A buffer
    // of 12 bytes or fewer has nothing between the two cuts.
    if (m_pRecvBuf.isNull() || m_pRecvBuf->getSize() <= 12)
        return String();
    const int n = m_pRecvBuf->getSize() - 10 - 2;
    return String(std::string(reinterpret_cast<const char*>(m_pRecvBuf->getData()) + 10, static_cast<size_t>(n)).c_str());
}

} // namespace prot::impl::pinpad::castles
