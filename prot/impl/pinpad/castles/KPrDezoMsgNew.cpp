#include "prot/impl/pinpad/castles/KPrDezoMsgNew.h"

#include <cstring>
#include <string>

#include "framework/base/GNumUtils.h"
#include "framework/logger/LogHelper.h"

namespace prot::impl::pinpad::castles {

using basalt::base::GCharBuffer;
using basalt::base::GParseBuffer;
using basalt::base::GRefPtr;
using basalt::logger::LogHelper;

namespace {

KPrDezoMsgNew::BufRef emptyBuf() { return KPrDezoMsgNew::BufRef(new GCharBuffer()); }

} // namespace

KPrDezoMsgNew::KPrDezoMsgNew(int32_t kind) : m_nKind(kind), m_fields(new KPrListDezoFlds()) {}

KPrDezoMsgNew::~KPrDezoMsgNew() = default;

basalt::base::IGUnk* KPrDezoMsgNew::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return this;
    return APrData::getInterface(name);
}

basalt::base::IGUnk* MsgNlkSrvToEcr::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return this;
    return KPrDezoMsgNew::getInterface(name);
}

basalt::base::IGUnk* MsgEcrToNlkSrv::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return this;
    return KPrDezoMsgNew::getInterface(name);
}

void KPrDezoMsgNew::trace(basalt::logger::ILogger*) { m_fields->traceList(); }

void KPrDezoMsgNew::clear() {
    m_nKind = 0;
    m_raw.resize(0);
}

void KPrDezoMsgNew::setMsgBuf(const void* bytes, int length) {
    if (bytes == nullptr || length <= 0)
        m_raw.resize(0);
    else
        m_raw.assign(bytes, length);
}

int32_t KPrDezoMsgNew::getFldInt(int32_t id) const {
    if (!m_fields->hasFld(id))
        return -1;
    return m_fields->getFld(id).getValueInt();
}

KPrDezoMsgNew::BufRef KPrDezoMsgNew::createMsgBufToSend() {
    LogHelper lh(getLogger(), "KPrDezoMsgNew::createMsgBufToSend", false, false);
    BufRef frame = emptyBuf();
    try {
        if (m_nKind != KIND_TO_SEND)
            return frame;
        BufRef body = m_fields->createAllFldsBuf();
        const int n = body->getSize();
        if (n > KPrDezoFld::MAX_VALUE_LEN) {
            lh.trace(6, "Error, %d data bytes do not fit a frame!", n);
            lh.setError(-1);
            return frame;
        }
        frame->resize(FRAME_HEAD_LEN + n + FRAME_CRC_LEN);
        unsigned char* w = frame->getData();
        w[0] = STX;
        w[1] = static_cast<unsigned char>(n & 0xFF);
        w[2] = static_cast<unsigned char>((n >> 8) & 0xFF);
        lh.dumpLevel(2, "BF:", w, FRAME_HEAD_LEN, 0);
        if (n > 0)
            std::memcpy(w + FRAME_HEAD_LEN, body->getData(), static_cast<size_t>(n));
        const uint16_t crc = basalt::utils::crc16MsbFirst(w, FRAME_HEAD_LEN + n);
        // Low byte of the swapped value first: the CRC's high byte leads.
        w[FRAME_HEAD_LEN + n] = static_cast<unsigned char>(crc & 0xFF);
        w[FRAME_HEAD_LEN + n + 1] = static_cast<unsigned char>((crc >> 8) & 0xFF);
        std::string shown(reinterpret_cast<const char*>(w), static_cast<size_t>(frame->getSize()));
        const std::string body_ = maskDezoBody(w + FRAME_HEAD_LEN, n);
        shown.replace(FRAME_HEAD_LEN, body_.size(), body_);
        lh.dumpLevel(2, "FLD+LEN+FBODY:", shown.data(), static_cast<int>(shown.size()), 0);
        m_raw.assign(frame->getData(), frame->getSize());
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
        frame = emptyBuf();
    }
    return frame;
}

KPrDezoMsgNew::BufRef KPrDezoMsgNew::getMsgBlock(GParseBuffer& input) {
    LogHelper lh(getLogger(), "KPrDezoMsgNew::getMsgBlock", false, false);
    BufRef out = emptyBuf();
    try {
        const unsigned char* data = input.getData();
        const int length = input.getLength();
        if (data == nullptr || length <= 0)
            return out;
        int pos = 0;
        while (pos < length) {
            if (data[pos] != STX) {
                ++pos;
                continue;
            }
            const int start = pos;
            if (length - start < FRAME_HEAD_LEN)
                break;
            const int msgLen = data[start + 1] | (data[start + 2] << 8);
            lh.trace(3, "nMsgLength==%d", msgLen);
            if (msgLen < MIN_MSG_LEN) {
                lh.trace(6, "Error,nMsgLength");
                pos = start + FRAME_HEAD_LEN;
                continue;
            }
            if (length - start < FRAME_HEAD_LEN + msgLen + FRAME_CRC_LEN)
                break;
            const uint16_t calc = basalt::utils::crc16MsbFirst(data + start, FRAME_HEAD_LEN + msgLen);
            const unsigned char* c = data + start + FRAME_HEAD_LEN + msgLen;
            const uint16_t recv = static_cast<uint16_t>(c[0] | (c[1] << 8));
            lh.trace(2, "CRC(CALC)=%04X", calc);
            lh.trace(2, "CRC(RECV)=%04X", recv);
            if (calc != recv) {
                lh.setError(-1);
                lh.trace(6, "Error,Checksum!");
                return out;
            }
            out->assign(data + start + FRAME_HEAD_LEN, msgLen);
            const std::string body = maskDezoBody(out->getData(), msgLen);
            lh.dumpLevel(2, "MSGBL(RECV):", body.data(), msgLen, 0);
            return out;
        }
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
    }
    return out;
}

bool KPrDezoMsgNew::parseMsg(const char* data, int length) {
    LogHelper lh(getLogger(), "KPrDezoMsgNew::parseMsg", false, false);
    try {
        lh.trace(3, "Message length=%d", length);
        if (data != nullptr && length >= 3 && static_cast<unsigned char>(data[0]) == STX) {
            GParseBuffer input(data, length);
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

bool KPrDezoMsgNew::createEcrRequest(const prot::impl::ecr::EcrDataRequest* request) {
    LogHelper lh(getLogger(), "KPrDezoMsgNew::createEcrRequest", false, false);
    try {
        if (request == nullptr)
            return false;
        // The request line as the request object received it (its data
        // buffer, up to a first zero byte).
        const basalt::base::GCharBuffer& buf = request->getBuffer();
        const char* p = reinterpret_cast<const char*>(buf.getData());
        const String text = p != nullptr ? String(std::string(p, strnlen(p, static_cast<size_t>(buf.getSize()))))
                                         : String();
        setMsgBuf(text.data(), static_cast<int>(text.size()));
        lh.traceMasked(4, "Ecr Request=%s", text.c_str());
        return true;
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
        return false;
    }
}

bool KPrDezoMsgNew::createMsgEcrPpResult(KPrDezoMsgNew& received, int32_t result) {
    LogHelper lh(getLogger(), "KPrDezoMsgNew::createMsgEcrPpResult", false, false);
    try {
        m_fields->clear();
        m_fields->addUniFld(received.getFields().getFld(enDezoFldId25OpCode));
        m_fields->addUniFld(received.getFields().getFld(enDezoFldId65UserCmdMode2));
        const String digits = String::format("%d", static_cast<int>(result));
        m_fields->addNewUniFld(enDezoFldId67UserCmdResult, digits.data(), 1);
        return true;
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
        return false;
    }
}

} // namespace prot::impl::pinpad::castles
