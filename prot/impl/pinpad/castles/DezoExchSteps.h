// Steps of the Castles pin-pad exchange, with their log texts.
#pragma once

#include <cstdint>

#include "prot/impl/ecr/EcrUniSteps.h"

namespace prot::impl::pinpad::castles {

enum EnDezoExchStep : int32_t {
    enPrExchStepNotDef = 0,
    enPrExchFlush = 1,
    enPrExchSendMsgToPp = 2,
    enPrExchRecvMsgFromPp = 3,
    enPrExchHandlMsgFromPp = 4,
    enPrExchStepMax = prot::impl::ecr::PP_EXCH_STEP_MAX,
};

// A step row: id, enumerator name, log text (blank-padded to 24 characters,
// the last row excepted); the rows of the pin-pad drivers' sub-step table.
using StDezoExchStepDescr = prot::impl::ecr::StPrUniStepDescr;

// The first row of the step; row 0 when there is none. Never null.
const StDezoExchStepDescr* findDezoExchStepDescr(int32_t id);

} // namespace prot::impl::pinpad::castles
