/*
 * Turns the outcome of a command handler into the bytes of an answer. setResp() writes them to
 * m_params, and createBody() later gives a copy of them to the framing in the base class, so
 * setResp() has to come before the answer is framed.
 */
#include "prot/impl/pinpad/ingenico/MsgIngToPos.h"

#include <cstring>

#include "framework/logger/LogHelper.h"
#include "prot/impl/pinpad/ingenico/MsgIngVisitor.h"

namespace prot::impl::pinpad::ingenico {

using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::base::IGUnk;
using basalt::logger::ALogger;
using basalt::logger::LogHelper;

namespace {
// Bytes of a data answer shown in the log.
constexpr int RESP_DUMP_LIMIT = 16;
}

MsgIngToPos::MsgIngToPos(const GRefPtr<ALogger>& logger)
    : MsgIngObj(logger, enMsgIngKindToPos), m_resp(enCmdRespOk, nullptr, 0) {}

MsgIngToPos::~MsgIngToPos() = default;

IGUnk* MsgIngToPos::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<IGUnk*>(this);
    return MsgIngObj::getInterface(name);
}

void MsgIngToPos::accept(MsgIngVisitor& visitor) {
    visitor.visit(*this);
}

GCharBuffer MsgIngToPos::createBody() {
    return GCharBuffer(m_params);
}

void MsgIngToPos::setResp(const CmdRespData& resp) {
    LogHelper scope(log(), "SET_RD", false, false);
    try {
        // The outcome is copied first, and the data case below reads from this copy, so the params
        // do not depend on the caller's object.
        m_resp = resp;
        switch (m_resp.getStatus()) {
        case enCmdRespOk:
            m_params.assign("OK", 2);
            scope.trace(4, "RESP:OK!");
            break;
        case enCmdRespEr:
            m_params.assign("ER", 2);
            scope.trace(4, "RESP:ER!");
            break;
        case enCmdRespData: {
            const GCharBuffer& data = m_resp.getData();
            m_params.assign(data.getData(), data.getSize());
            scope.trace(3, "RESP:Len=%d:", data.getSize());
            // The data can carry card data: the dump is masked.
            int shown = data.getSize() < RESP_DUMP_LIMIT ? data.getSize() : RESP_DUMP_LIMIT;
            // Secret data is not dumped even in masked form; its length has already been logged.
            if (m_resp.isSecret())
                shown = 0;
            if (shown > 0)
                scope.dumpMaskedLevel(3, "RESP:Len", data.getData(), shown, 0);
            break;
        }
        // The params stay untouched here, so an answer object that is used again keeps the bytes
        // of the outcome before.
        default:
            break;
        }
    } catch (...) {
        scope.setError(-1);
        scope.trace(7, "Unhandled exception!");
    }
}

} // namespace prot::impl::pinpad::ingenico
