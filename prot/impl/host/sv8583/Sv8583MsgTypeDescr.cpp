/*
 * Looks up the descriptor of a message type in a small constant table.
 */
#include "prot/impl/host/sv8583/Sv8583MsgTypeDescr.h"

namespace prot::impl::host::sv8583 {

// The table is static, so the returned pointer stays valid after the call and is not the caller's
// to free. Type 7 gives its entry; 3 and 19 give null.
const Sv8583MsgTypeDescr* findMsgTypeDescr(int32_t msgType) {
    // Types 1 to 4 have no descriptor (their messages get fields 0 and 1 alone).
    static const Sv8583MsgTypeDescr s_descrs[] = {
        Sv8583MsgTypeDescr(0),  Sv8583MsgTypeDescr(5),  Sv8583MsgTypeDescr(6),  Sv8583MsgTypeDescr(7),
        Sv8583MsgTypeDescr(8),  Sv8583MsgTypeDescr(9),  Sv8583MsgTypeDescr(10), Sv8583MsgTypeDescr(11),
        Sv8583MsgTypeDescr(12), Sv8583MsgTypeDescr(13), Sv8583MsgTypeDescr(14), Sv8583MsgTypeDescr(15),
        Sv8583MsgTypeDescr(16), Sv8583MsgTypeDescr(17), Sv8583MsgTypeDescr(18),
    };
    for (const Sv8583MsgTypeDescr& d : s_descrs) {
        if (d.getMsgType() == msgType)
            return &d;
    }
    return nullptr;
}

} // namespace prot::impl::host::sv8583
