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
    parseMsg(frame, length);
}

MsgIngFromPos::~MsgIngFromPos() = default;

IGUnk* MsgIngFromPos::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<IGUnk*>(this);
    return MsgIngObj::getInterface(name);
}

void MsgIngFromPos::accept(MsgIngVisitor& visitor) {
    visitor.visit(*this);
}

bool MsgIngFromPos::parseMsg(const unsigned char* bytes, int length) {
    ALogger* lg = log();
    try {
        if (lg != nullptr)
            lg->trace(3, "MsgIngPosCmdReq::parseMsg,nMsgLength=%d", length);
        if (bytes != nullptr && length > 2 && bytes[0] == SOH) {
            const unsigned char* body = bytes + HEADER_LEN;
            const int avail = length - HEADER_LEN;
            // The body text ends at its first zero byte.
            const void* zero = avail > 0 ? std::memchr(body, 0, static_cast<size_t>(avail)) : nullptr;
            const int textLen = zero != nullptr ? static_cast<int>(static_cast<const unsigned char*>(zero) - body) : avail;
            for (int id = 0; id < ING_CMD_COUNT; ++id) {
                const IngCommandRow* row = findIngCommandRow(id);
                if (row->nWordLen <= textLen && std::memcmp(body, row->pszWord, static_cast<size_t>(row->nWordLen)) == 0) {
                    m_pCmdRow = row;
                    m_nParseError = 0;
                    const int from = HEADER_LEN + row->nWordLen;
                    if (from < length)
                        m_params.assign(bytes + from, length - from);
                    else
                        m_params.assign(nullptr, 0);
                    return true;
                }
            }
        }
        m_pCmdRow = findIngCommandRow(CmdIdNotDef);
        m_nParseError = 1;
        m_params.assign(nullptr, 0);
        if (lg != nullptr)
            lg->trace(3, "MsgIngPosCmdReq::parseMsg,exit,error!");
    } catch (...) {
        m_pCmdRow = findIngCommandRow(CmdIdNotDef);
        m_nParseError = 1;
        if (lg != nullptr)
            lg->trace(7, "MsgIngPosCmdReq::parseMsg,exit,Unhandled exception!");
    }
    return false;
}

} // namespace prot::impl::pinpad::ingenico
