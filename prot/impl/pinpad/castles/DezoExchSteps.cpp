#include "prot/impl/pinpad/castles/DezoExchSteps.h"

namespace prot::impl::pinpad::castles {

namespace {

constexpr StDezoExchStepDescr s_dezoExchSteps[] = {
    {enPrExchStepNotDef, "enPrExchStepNotDef", "EXCHST.NOTDEF           "},
    {enPrExchFlush, "enPrExchFlush", "FLUSH                   "},
    {enPrExchSendMsgToPp, "enPrExchSendMsgToPp", "EXCHST.SEND_MSG_TO_PP   "},
    {enPrExchRecvMsgFromPp, "enPrExchRecvMsgFromPp", "EXCHST.RECV_MSG_FROM_PP "},
    {enPrExchHandlMsgFromPp, "enPrExchHandlMsgFromPp", "EXCHST.HANDL_MSG_FROM_PP"},
    {enPrExchStepMax, "enPrExchStepMax", "EXCHST.MAX"},
};

} // namespace

const StDezoExchStepDescr* findDezoExchStepDescr(int32_t id) {
    for (const StDezoExchStepDescr& row : s_dezoExchSteps) {
        if (row.nId == id)
            return &row;
    }
    return &s_dezoExchSteps[0];
}

} // namespace prot::impl::pinpad::castles
