/*
 * Turns a received frame into a command row and a view of its parameters. The bytes come through a
 * constructor, or are written into frameSpace and then parsed by parseFrame; each way ends in
 * parseMsg, which sets the row, the error mark and the views. The views point into the parsed
 * bytes and do not own them.
 */
#include "prot/impl/pinpad/ingenico/MsgIngFromPos.h"

#include <cstring>

#include "prot/impl/pinpad/ingenico/MsgIngVisitor.h"

namespace prot::impl::pinpad::ingenico {

using basalt::base::GRefPtr;
using basalt::base::IGUnk;
using basalt::logger::ALogger;

MsgIngFromPos::MsgIngFromPos(const GRefPtr<ALogger>& logger) : MsgIngObj(logger, enMsgIngKindFromPos) {}

MsgIngFromPos::MsgIngFromPos(const GRefPtr<ALogger>& logger, const unsigned char* frame, int length)
    : MsgIngObj(logger, frame, length) {
    // Parses the object's own buffer, so the views do not depend on the caller's frame.
    parseMsg(frame != nullptr && length > 0 ? m_rawFrame.getData() : nullptr, length);
}

// Parses the caller's bytes in place, so they must outlive the use of the views.
MsgIngFromPos::MsgIngFromPos(const GRefPtr<ALogger>& logger, IngBytesView frame)
    : MsgIngObj(logger, enMsgIngKindNotDef) {
    m_bFresh = 0;
    parseMsg(frame.data, frame.size);
}

MsgIngFromPos::~MsgIngFromPos() = default;

IGUnk* MsgIngFromPos::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<IGUnk*>(this);
    return MsgIngObj::getInterface(name);
}

MsgIngFromPos::String MsgIngFromPos::toString() {
    return String::format("%s,kind=%d,params=%d", getClassName(), static_cast<int>(m_nKind),
                          static_cast<int>(m_paramsView.size));
}

// Write the frame through the returned pointer, then call parseFrame; until then the row and views
// do not describe the new bytes.
unsigned char* MsgIngFromPos::frameSpace(int length) {
    m_bFresh = 0;
    m_nKind = enMsgIngKindNotDef;
    m_rawFrame.assign(nullptr, 0);
    m_rawFrame.resize(length > 0 ? length : 0);
    return m_rawFrame.getData();
}

bool MsgIngFromPos::parseFrame() {
    return parseMsg(m_rawFrame.getData(), m_rawFrame.getSize());
}

void MsgIngFromPos::accept(MsgIngVisitor& visitor) {
    visitor.visit(*this);
}

bool MsgIngFromPos::parseMsg(const unsigned char* bytes, int length) {
    ALogger* lg = log();
    try {
        if (lg != nullptr)
            lg->trace(3, "MsgIngPosCmdReq::parseMsg,nMsgLength=%d", length);
        m_frameView = IngBytesView{bytes, bytes != nullptr && length > 0 ? length : 0};
        if (bytes != nullptr && length > 2 && bytes[0] == SOH) {
            const unsigned char* body = bytes + HEADER_LEN;
            const int avail = length - HEADER_LEN;
            // The body text ends at its first zero byte.
            const void* zero = avail > 0 ? std::memchr(body, 0, static_cast<size_t>(avail)) : nullptr;
            // The zero byte limits only the word match. A frame with nothing after the header
            // gives a length of 0 or less, which no word fits.
            const int textLen = zero != nullptr ? static_cast<int>(static_cast<const unsigned char*>(zero) - body) : avail;
            for (int id = 0; id < ING_CMD_COUNT; ++id) {
                const IngCommandRow* row = findIngCommandRow(id);
                if (row->nWordLen <= textLen && std::memcmp(body, row->pszWord, static_cast<size_t>(row->nWordLen)) == 0) {
                    m_pCmdRow = row;
                    m_nParseError = 0;
                    const int from = HEADER_LEN + row->nWordLen;
                    // Parameters run to the end of the frame, even past a zero byte, so binary
                    // data is kept whole.
                    m_paramsView = from < length ? IngBytesView{bytes + from, length - from} : IngBytesView{};
                    return true;
                }
            }
        }
        // Row 0 is also what a body beginning with "NOTDEF" matches, so m_nParseError, not the
        // row, tells a failure.
        m_pCmdRow = findIngCommandRow(CmdIdNotDef);
        m_nParseError = 1;
        m_paramsView = IngBytesView{};
        if (lg != nullptr)
            lg->trace(3, "MsgIngPosCmdReq::parseMsg,exit,error!");
    } catch (...) {
        // Leaves the same state as an unknown command, so an exception reaches the caller as
        // false.
        m_pCmdRow = findIngCommandRow(CmdIdNotDef);
        m_nParseError = 1;
        m_paramsView = IngBytesView{};
        if (lg != nullptr)
            lg->trace(7, "MsgIngPosCmdReq::parseMsg,exit,Unhandled exception!");
    }
    return false;
}

} // namespace prot::impl::pinpad::ingenico
