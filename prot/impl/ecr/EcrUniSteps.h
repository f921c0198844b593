// Step names of the Unipos pin-pad exchange, for the drivers' log lines. The
// Unipos and Castles drivers read these tables too; their exchange sub-steps
// end with the value 5 where the table here ends with 6.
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
// The value of the last sub-step ("EXCHST.MAX") as the pin-pad drivers
// number their exchanges.
constexpr int32_t PP_EXCH_STEP_MAX = 5;
// The same sub-step rows as a pin-pad driver numbers them (the last row has
// PP_EXCH_STEP_MAX), else the first row; never null.
const StPrUniStepDescr* getPpExchStepDescr(int32_t step);

} // namespace prot::impl::ecr
