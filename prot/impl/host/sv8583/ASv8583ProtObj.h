// A protocol object that fills in and takes over the fields of ISO 8583
// messages: the source given to Sv8583Msg::msgUpdate and to the message
// builder.
#pragma once

#include <cstdint>

#include "prot/base/AProtObj.h"

namespace prot::impl::host::sv8583 {

class Sv8582MsgField;

class ASv8583ProtObj : public prot::base::AProtObj {
public:
    explicit ASv8583ProtObj(int32_t protId) : AProtObj(protId) {}
    ~ASv8583ProtObj() override = default;

    // One field of a message of the type: filled in while building a message
    // to send (send true), taken over after parsing a received one (send
    // false). The codec passes false as the flag.
    virtual bool updateMsgField(int32_t msgType, Sv8582MsgField* field, bool flag, bool send) = 0;
};

} // namespace prot::impl::host::sv8583
