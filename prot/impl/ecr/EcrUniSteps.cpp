/*
 * Finds the constant row that gives a step number its name and text. Main steps have one table;
 * exchange sub-steps have one per numbering, both made from a template in which only the number of
 * the closing row differs. Each lookup is a linear search by number, and the rows are static data,
 * so a returned pointer stays valid and must not be freed.
 */
#include "prot/impl/ecr/EcrUniSteps.h"

namespace prot::impl::ecr {

namespace {

constexpr StPrUniStepDescr s_uniSteps[] = {
    {enPrUniStepNotDef, "enPrUniStepNotDef", "ST.NOTDEF"},
    {enPrUniStepEcrReq, "enPrUniStepEcrReq", "ECR REQUEST"},
    {enPrUniStepConnToHost, "enPrUniStepConnToHost", "HOST CONNNECT"},
    {enPrUniStepHostPpCrypt, "enPrUniStepHostPpCrypt", "CRYPT HOST->PP"},
    {enPrUniStepPpHostCrypt, "enPrUniStepPpHostCrypt", "CRYPT PP->HOST"},
    {enPrUniStepDisconHost, "enPrUniStepDisconHost", "HOST DISCONNECT"},
    {enPrUniStepWait, "enPrUniStepWait", "PP WAIT"},
    {enPrUniStepRecvFromPp, "enPrUniStepRecvFromPp", "REPEAT"},
    {enPrUniStepTrResult, "enPrUniStepTrResult", "RESULT"},
    {enPrUniStepDlgCash, "enPrUniStepDlgCash", "DLG CASH"},
    {enPrUniStepErrTrans, "enPrUniStepErrTrans", "ERROR TRANS."},
    {enPrUniStepErrAny, "enPrUniStepErrAny", "ERROR ANY"},
    {enPrUniStepErrContinue, "enPrUniStepErrContinue", "ERROR CONTINUE"},
    {enPrUniStepErrException, "enPrUniStepErrException", "ERROR EXCEPTION"},
    {enPrUniStepErrRecvEOT, "enPrUniStepErrRecvEOT", "ERR.RECEIVE EOT!"},
    {enPrUniStepErrTmOut, "enPrUniStepErrTmOut", "ERROR TIMEOUT!"},
    {enPrUniStepMax, "enPrUniStepMax", "ST.NOTDEF"},
};

// One sub-step table; the value of its last row is the numbering's.
template <int32_t LastValue>
constexpr StPrUniStepDescr s_exchSteps[] = {
    {enPrExchStepNotDef, "enPrExchStepNotDef", "EXCHST.NOTDEF           "},
    {enPrExchFlush, "enPrExchFlush", "FLUSH                   "},
    {enPrExchSendMsgToPp, "enPrExchSendMsgToPp", "EXCHST.SEND_MSG_TO_PP   "},
    {enPrExchRecvMsgFromPp, "enPrExchRecvMsgFromPp", "EXCHST.RECV_MSG_FROM_PP "},
    {enPrExchHandlMsgFromPp, "enPrExchHandlMsgFromPp", "EXCHST.HANDL_MSG_FROM_PP"},
    {LastValue, "enPrExchStepMax", "EXCHST.MAX"},
};

// Rows are matched by number, not by position, so their order is free except for row 0, which
// doubles as the fallback.
template <int32_t LastValue>
const StPrUniStepDescr* exchStepRow(int32_t step) {
    for (const StPrUniStepDescr& row : s_exchSteps<LastValue>) {
        if (row.nId == step) {
            return &row;
        }
    }
    // An unknown number gets the not-defined row, so the result is never null.
    return &s_exchSteps<LastValue>[0];
}

} // namespace

const StPrUniStepDescr* getUniStepDescr(int32_t step) {
    for (const StPrUniStepDescr& row : s_uniSteps) {
        if (row.nId == step) {
            return &row;
        }
    }
    // Unlike the sub-step lookups, an unknown main step gives null, so a caller must test the
    // result before reading it.
    return nullptr;
}

const StPrUniStepDescr* getExchStepDescr(int32_t step) {
    return exchStepRow<enPrExchStepMax>(step);
}

const StPrUniStepDescr* getPpExchStepDescr(int32_t step) {
    return exchStepRow<PP_EXCH_STEP_MAX>(step);
}

} // namespace prot::impl::ecr
