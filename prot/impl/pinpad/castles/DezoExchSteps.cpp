/*
 * Forwards the lookup to the step table that the pin-pad drivers share.
 */
#include "prot/impl/pinpad/castles/DezoExchSteps.h"

namespace prot::impl::pinpad::castles {

const StDezoExchStepDescr* findDezoExchStepDescr(int32_t id) {
    return prot::impl::ecr::getPpExchStepDescr(id);
}

} // namespace prot::impl::pinpad::castles
