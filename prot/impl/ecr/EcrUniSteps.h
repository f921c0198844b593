// Step names of the Unipos pin-pad exchange, for the driver's log lines.
#pragma once

#include <cstdint>

namespace prot::impl::ecr {

enum EnPrUniStep : int32_t {
    enPrUniStepNotDef = -1,
    enPrUniStepEcrReq = 0,
    enPrUniStepConnToHost = 1,
    enPrUniStepHostPpCrypt = 2,
    enPrUniStepPpHostCrypt = 3,
    enPrUniStepDisconHost = 4,
    enPrUniStepWait = 5,
    enPrUniStepRecvFromPp = 6,
    enPrUniStepDlgCash = 7,
    enPrUniStepTrResult = 8,
    enPrUniStepErrTrans = 9,
    enPrUniStepErrAny = 10,
    enPrUniStepErrContinue = 11,
    enPrUniStepErrException = 12,
    enPrUniStepErrRecvEOT = 13,
    enPrUniStepErrTmOut = 14,
    enPrUniStepMax = 15,
};

enum EnPrExchStep : int32_t {
    enPrExchStepNotDef = 0,
    enPrExchFlush = 1,
    enPrExchSendMsgToPp = 2,
    enPrExchRecvMsgFromPp = 3,
    enPrExchHandlMsgFromPp = 4,
    enPrExchStepMax = 6,
};

// A step row: value, enumerator name, log text.
struct StPrUniStepDescr {
    int32_t nId;
    const char* sName;
    const char* sText;
};

// The row of the Unipos step, or null.
const StPrUniStepDescr* getUniStepDescr(int32_t step);
// The row of the exchange sub-step (texts up to row 4 filled with blanks to
// 24 characters), else the first row ("EXCHST.NOTDEF"); never null.
const StPrUniStepDescr* getExchStepDescr(int32_t step);

} // namespace prot::impl::ecr
