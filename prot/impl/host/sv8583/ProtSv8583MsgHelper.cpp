/*
 * Creates ISO 8583 messages for a protocol object, in the plain or the length-framed form. The
 * session's host parameters choose the form in getCreated, while createMessage takes it from its
 * caller. For sending, a new message is filled from the protocol object; for receiving, the bytes
 * are parsed first and the fields are then handed to the object. The session-based creators log
 * exceptions and return an empty reference, so callers must test the result before using it.
 */
#include "prot/impl/host/sv8583/ProtSv8583MsgHelper.h"

#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/host/sv8583/Sv8583HostParams.h"
#include "prot/impl/host/sv8583/Sv8583MsgLen.h"
#include "prot/sess/ASessObj.h"

namespace prot::impl::host::sv8583 {

using basalt::base::GBaseObj;
using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::logger::ILogger;

namespace {

// The session's logger comes before the object's own. The result can be null, so callers test it
// before tracing.
ILogger* loggerOf(prot::base::AProtObj* prot) {
    if (prot == nullptr)
        return nullptr;
    if (prot::sess::ASessObj* sess = prot->getSess()) {
        if (sess->getLoggerPtr() != nullptr)
            return sess->getLoggerPtr();
    }
    return prot->getLoggerPtr();
}

// Without an object or a session the reference is empty; the callers' dynamic_cast then gives
// null, the same as for an entry of another type.
GRefPtr<GBaseObj> sessEntry(prot::base::AProtObj* prot, const char* name) {
    if (prot == nullptr || prot->getSess() == nullptr)
        return GRefPtr<GBaseObj>();
    return prot->getSess()->getSessData(name);
}

// The framed form wraps a plain message of the same type, so both forms can be used through one
// reference type.
ProtSv8583MsgHelper::MsgRef makeMsg(bool framed, int32_t msgType) {
    if (framed)
        return ProtSv8583MsgHelper::MsgRef(new Sv8583MsgLen(new Sv8583Msg(msgType)));
    return ProtSv8583MsgHelper::MsgRef(new Sv8583Msg(msgType));
}

} // namespace

// Turns the request type of the session's ECR request into a message type. Types 2, 22 and 23
// share message type 17; a missing request or an unlisted type gives 0.
int32_t ProtSv8583MsgHelper::getMsgTypeFromRequest(prot::base::AProtObj* prot) {
    GRefPtr<GBaseObj> obj = sessEntry(prot, SV8583_KEY_ECR_REQUEST);
    auto* req = dynamic_cast<prot::impl::ecr::EcrDataRequest*>(obj.get());
    if (req == nullptr)
        return 0;
    switch (req->getReqType()) {
    case 1:
        return 9;
    case 2:
    case 22:
    case 23:
        return 17;
    case 3:
        return 11;
    case 4:
        return 13;
    case 5:
        return 15;
    case 11:
        return 7;
    case 21:
        return 5;
    default:
        return 0;
    }
}

ProtSv8583MsgHelper::MsgRef ProtSv8583MsgHelper::getCreated(prot::base::AProtObj* prot, int32_t msgType) {
    try {
        GRefPtr<GBaseObj> obj = sessEntry(prot, SV8583_KEY_HOST_PARAMS);
        auto* params = dynamic_cast<Sv8583HostParams*>(obj.get());
        // Without host parameters the form is unknown, so no message is created.
        if (params == nullptr)
            return MsgRef();
        return makeMsg(params->isMsgLen(), msgType);
    } catch (...) {
        if (ILogger* l = loggerOf(prot))
            l->trace(7, "ProtSv8583MsgHelper::getCreated(),Unhandled exception");
        return MsgRef();
    }
}

ProtSv8583MsgHelper::MsgRef ProtSv8583MsgHelper::createMessageFromIdToSend(prot::base::AProtObj* prot,
                                                                           int32_t msgType) {
    ILogger* l = loggerOf(prot);
    try {
        if (l)
            l->trace(3, "ProtSv8583MsgHelper::createMessageFromIdToSend(),enter");
        MsgRef msg = getCreated(prot, msgType);
        if (msg.isNull()) {
            if (l) {
                l->trace(6, "ProtSv8583MsgHelper::createMessageFromIdToSend(),Ошибка создания сообщения");
                l->trace(6, "ProtSv8583MsgHelper::createMessageFromIdToSend(),exit,false");
            }
            return MsgRef();
        }
        // The fields are filled before the trace, so the log shows the message as it will be
        // returned.
        msg->msgUpdate(prot, true);
        msg->traceMsg(l);
        return msg;
    } catch (...) {
        if (l)
            l->trace(7, "ProtSv8583MsgHelper::createMessageFromIdToSend(),Unhandled exception!");
        return MsgRef();
    }
}

ProtSv8583MsgHelper::MsgRef ProtSv8583MsgHelper::createMessageFromData(prot::base::AProtObj* prot, int32_t msgType,
                                                                       const GCharBuffer* buf) {
    ILogger* l = loggerOf(prot);
    try {
        MsgRef msg = getCreated(prot, msgType);
        if (l)
            l->trace(3, "ProtSv8583MsgHelper::createMessageFromData(),enter");
        // Checked before the message is, so a call without bytes returns without raising the
        // session's error hook.
        if (buf == nullptr) {
            if (l)
                l->trace(6, "ProtSv8583MsgHelper::createMessageFromData(),exit,false");
            return MsgRef();
        }
        if (msg.isNull()) {
            if (prot != nullptr && prot->getSess() != nullptr)
                prot->getSess()->sessErrHook(904, 981, 0);
            return MsgRef();
        }
        // The plain form answers 1 when parsed, the framed form 0.
        GCharBuffer bytes(*buf);
        // The parser gets a copy, which leaves the caller's const buffer untouched.
        const int32_t rc = msg->parseNew(bytes);
        // The form decides how to read the code: an rc of 1 means success for a plain message and
        // failure for a framed one.
        const bool parsed = dynamic_cast<Sv8583MsgLen*>(msg.get()) != nullptr ? rc == 0 : rc == 1;
        // Fields reach the protocol object only after a successful parse.
        if (parsed)
            msg->msgUpdate(prot, false);
        if (l)
            l->trace(3, "ProtSv8583MsgHelper::createMessageFromData(),exit,Ok!");
        msg->traceMsg(l);
        return msg;
    } catch (...) {
        if (l)
            l->trace(7, "ProtSv8583MsgHelper::createMessageFromData(),Unhandled exception!");
        return MsgRef();
    }
}

// Needs no session: the caller names the form and the type is 0, which suits verifyHostMsgReq,
// where only a block's bytes are at hand.
ProtSv8583MsgHelper::MsgRef ProtSv8583MsgHelper::createMessage(bool bIsMsgLen) {
    return makeMsg(bIsMsgLen, 0);
}

} // namespace prot::impl::host::sv8583
