// Builds ISO 8583 messages for a protocol object: the message type of the
// session's cash-register request, a message of a type (plain or framed as
// the session's "HOST_PARAMS" entry says) filled by the protocol object and
// encoded, or a message parsed from received bytes whose fields the protocol
// object takes over.
#pragma once

#include <cstdint>

#include "framework/base/GCharBuffer.h"
#include "prot/base/AProtObj.h"
#include "prot/impl/host/sv8583/Sv8583Msg.h"

namespace prot::impl::host::sv8583 {

// Session data key of the cash-register request.
inline constexpr const char SV8583_KEY_ECR_REQUEST[] = "ECR_REQUEST";

class ProtSv8583MsgHelper {
public:
    using MsgRef = basalt::base::GRefPtr<Sv8583Msg>;

    // Operation 1 gives 9; 2, 22 and 23 give 17; 3 gives 11; 4 gives 13;
    // 5 gives 15; 11 gives 7; 21 gives 5; any other, or no request, 0.
    static int32_t getMsgTypeFromRequest(prot::base::AProtObj* prot);
    // A new message of the type, framed when "HOST_PARAMS" says so; none
    // without that entry.
    static MsgRef getCreated(prot::base::AProtObj* prot, int32_t msgType);
    // A message of the type filled by the protocol object and encoded.
    static MsgRef createMessageFromIdToSend(prot::base::AProtObj* prot, int32_t msgType);
    // A message of the type parsed from the buffer; its fields go to the
    // protocol object when the parse succeeded.
    static MsgRef createMessageFromData(prot::base::AProtObj* prot, int32_t msgType,
                                        const basalt::base::GCharBuffer* buf);
    // An empty message of type 0, framed when asked.
    static MsgRef createMessage(bool bIsMsgLen);
};

} // namespace prot::impl::host::sv8583
