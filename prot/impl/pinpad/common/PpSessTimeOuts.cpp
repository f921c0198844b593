/*
 * Copies configured time-outs into the session and shortens single waits to what the session's
 * timer has left. The two functions work independently: the first writes the session's time-out
 * slots, while the second reads only its running timer.
 */
#include "prot/impl/pinpad/common/PpSessTimeOuts.h"

#include "prot/base/ProtOptions.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "framework/sys/ATimer.h"
#include "prot/sess/ASessObj.h"

namespace prot::impl::pinpad {

void setSessTimeOuts(prot::sess::ASessObj& sess, const prot::base::ProtOptions* opts,
                     const prot::impl::ecr::EcrDataParams* params) {
    using namespace prot::sess;
    using String = basalt::base::string_new<char>;
    if (opts != nullptr) {
        sess.setTmOut(enSessTmOutSess, String::toInt(opts->m_sTmOutTotalSession));
        sess.setTmOut(enSessTmOutPinPad, String::toInt(opts->m_sTmOutPinPad));
        // Sending and the wait for a byte take the same option, so changing it moves both.
        sess.setTmOut(enSessTmOutSendToPp, String::toInt(opts->m_sTmOutPinPadForReceive));
        sess.setTmOut(enSessTmOutRecByteFromPP, String::toInt(opts->m_sTmOutPinPadForReceive));
        sess.setTmOut(enSessTmOutHost, String::toInt(opts->m_sTmOutHost));
        sess.setTmOut(enSessTmOutTms, String::toInt(opts->m_sTmOutTms));
    }
    if (params != nullptr) {
        sess.setTmOut(enSessTmOutMsg, params->getTmOutMsg());
        sess.setTmOut(enSessTmOutByte, params->m_nTmOutByte);
    }
}

int32_t sessBoundWait(prot::sess::ASessObj* sess, bool sessBound, int32_t waitMs) {
    if (waitMs <= 0)
        return 0;
    // The timer is looked up only when the total bounds the operation; a null timer then means an
    // unbounded wait.
    basalt::sys::ATimer* timer = sess != nullptr && sessBound ? sess->getSessTimer() : nullptr;
    if (timer == nullptr || !timer->isStarted())
        return waitMs;
    const uint32_t left = timer->getTimeLeft();
    // With 1500 left, a wait of 5000 becomes 1500 and one of 1000 stays. waitMs is positive here,
    // so the unsigned comparison is exact and the result fits int32_t.
    return left < static_cast<uint32_t>(waitMs) ? static_cast<int32_t>(left) : waitMs;
}

} // namespace prot::impl::pinpad
