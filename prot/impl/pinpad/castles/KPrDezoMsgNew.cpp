/*
 * Holds a message in two independent forms: a raw byte buffer, which takes the cash-register
 * request line, and a field list, which the answer to a pin-pad command is built from. Filling one
 * does not update the other. Framing and parsing come from APpFieldMsg; this code adds the field
 * access, the trace of frames and the interface names.
 */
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

const prot::impl::pinpad::common::PpFrameTexts kDezoFrameTexts = {
    "KPrDezoMsgNew::createMsgBufToSend", "KPrDezoMsgNew::getMsgBlock", "KPrDezoMsgNew::parseMsg", "nMsgLength==%d"};

} // namespace

// The list is made here and not replaced afterwards, so the other methods use m_fields without a
// null test.
KPrDezoMsgNew::KPrDezoMsgNew(int32_t kind) : APpFieldMsg(kind, kDezoFrameTexts), m_fields(new KPrListDezoFlds()) {}

KPrDezoMsgNew::~KPrDezoMsgNew() = default;

basalt::base::IGUnk* KPrDezoMsgNew::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return this;
    return APpFieldMsg::getInterface(name);
}

basalt::base::IGUnk* MsgNlkSrvToEcr::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return this;
    // An unknown name goes on up the chain, so this object answers to its own name and to
    // "KPrDezoMsgNew" as well.
    return KPrDezoMsgNew::getInterface(name);
}

basalt::base::IGUnk* MsgEcrToNlkSrv::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return this;
    return KPrDezoMsgNew::getInterface(name);
}

void KPrDezoMsgNew::trace(basalt::logger::ILogger*) { m_fields->traceList(); }

void KPrDezoMsgNew::clear() {
    // Only the kind and the raw bytes are reset; the field list keeps its contents.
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
    // The -1 for an absent field cannot be told from a stored -1; use isFld where that matters.
    if (!m_fields->hasFld(id))
        return -1;
    return m_fields->getFld(id).getValueInt();
}

void KPrDezoMsgNew::traceFrameHead(LogHelper& lh, const unsigned char* head) {
    lh.dumpLevel(2, "BF:", head, FRAME_HEAD_LEN, 0);
}

void KPrDezoMsgNew::traceFrame(LogHelper& lh, const unsigned char* frame, int size) {
    // The masked copy is built only when level 2 is written, which spares the work on each frame
    // otherwise.
    if (!lh.writes(2))
        return;
    lh.dumpLevel(2, "FLD+LEN+FBODY:", maskedFrame(frame, size).data(), size, 0);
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
        // strnlen stops at the first zero byte but never goes past the buffer's size, so the data
        // needs no terminator. Missing data gives an empty text, which empties the raw buffer and
        // still returns true; only a null request leaves the buffer as it was.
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
        // The list is emptied before the fields of received are read, so received must be another
        // object than this one.
        m_fields->clear();
        m_fields->addUniFld(received.getFields().getFld(enDezoFldId25OpCode));
        m_fields->addUniFld(received.getFields().getFld(enDezoFldId65UserCmdMode2));
        const String digits = String::format("%d", static_cast<int>(result));
        // The length of 1 passes on a single character, so result should lie within 0 to 9: 12
        // would go out as "1".
        m_fields->addNewUniFld(enDezoFldId67UserCmdResult, digits.data(), 1);
        return true;
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
        return false;
    }
}

} // namespace prot::impl::pinpad::castles
