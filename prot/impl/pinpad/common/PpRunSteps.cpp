/*
 * Drives one request through a loop of numbered steps, with the device work left to the driver's
 * virtual methods. The current step lives in the driver behind setRunStep and getRunStep, and each
 * pass reads it, does the work and stores the next one. A successful run goes from parameters and
 * initial checks to opening the line, the transaction and the closing reports, while a failed step
 * goes to enLev19RcErr. Whatever way the loop ends, the line is closed after it. chooseTrmId and
 * slipImage are separate helpers that keep no state.
 */
#include "prot/impl/pinpad/common/PpRunSteps.h"

#include <chrono>

#include "framework/base/GCardMask.h"
#include "framework/base/GStringUtils.h"
#include "framework/logger/LogHelper.h"
#include "prot/base/AProtObj.h"
#include "prot/base/ProtCodes.h"
#include "prot/base/ProtOptTable.h"
#include "prot/base/ProtOptions.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/pinpad/common/PpRequestCheck.h"
#include "prot/impl/pinpad/common/ProtPpDlgHelper.h"
#include "prot/sess/ASessObj.h"

namespace prot::impl::pinpad {

using basalt::logger::LogHelper;
using String = basalt::base::string_new<char>;
using prot::base::ProtOptions;
using namespace prot::base;

namespace {

constexpr int LOG_INFO = 4;
constexpr int LOG_WARN = 5;

constexpr int32_t OPER_PURCHASE = 1;

} // namespace

// Entry 0 overrides the register's own entry. With seven characters in entry 0 and eight in entry
// 3, a request from register 3 gets entry 3. When neither qualifies, the request keeps the id it
// had.
void PpRunSteps::chooseTrmId(LogHelper& scope, const ProtOptions* opts, prot::impl::ecr::EcrDataRequest* request) {
    const int32_t ecrId = request->getReqEcrId();
    scope.trace(LOG_INFO, "nEcrId=%d!", static_cast<int>(ecrId));
    if (opts->m_arrTid[0].size() >= TID_MIN_LEN) {
        scope.trace(LOG_INFO, "1.sTrmId for ecr(0) = %s!", opts->m_arrTid[0].c_str());
        request->setTrmId(opts->m_arrTid[0].c_str());
    } else if (ecrId >= 1 && ecrId <= 9 && opts->m_arrTid[ecrId].size() >= TID_MIN_LEN) {
        scope.trace(LOG_INFO, "2.sTrmId for ecr%d = %s", static_cast<int>(ecrId), opts->m_arrTid[ecrId].c_str());
        request->setTrmId(opts->m_arrTid[ecrId].c_str());
    }
}

String PpRunSteps::slipImage(LogHelper& scope, const char* text) {
    // The doubled backslashes make this four visible characters, not the CR and LF control
    // characters that end the lines of the image.
    static constexpr char SEP[] = "\\r\\n";
    const String all(text != nullptr ? text : "");
    String image;
    scope.trace(LOG_INFO, "--------RECEIPT START--------");
    int index = 0;
    for (const String& piece : basalt::base::GStringUtils::split(all, String(SEP))) {
        // Masking applies to the log line only; the image receives the piece unchanged.
        scope.trace(LOG_INFO, "Line[%03d]=%s", index++, basalt::base::maskCardData(piece.c_str()).c_str());
        image.append(piece);
        image.append("\r\n");
    }
    return image;
}

void PpRunSteps::runSteps(LogHelper& scope, prot::base::AProtObj& prot, prot::sess::ASessObj* sess,
                          ProtOptions* opts) {
    const int32_t total = optionInt(opts, &ProtOptions::m_sTmOutTotalSession, OPT_PROT_SESS_TMOUT_TOTAL);
    // A negative total must not reach the unsigned cast, where -1 would become 4294967295.
    sess->startSessTimer(static_cast<uint32_t>(total > 0 ? total : 0));
    // The start is stamped from the steady clock, so it can be compared only with other
    // steady-clock readings, not with the time of day.
    sess->setTmOut(prot::sess::enSessTmStartSess,
                   std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count());
    const bool dlgShow = optionInt(opts, &ProtOptions::m_sUiDlgPinpad, OPT_UI_DLG_PINPAD) != 0;
    const bool topMost = optionInt(opts, &ProtOptions::m_sUiTypeTopmost, OPT_UI_TYPE_TOPMOST) != 0;
    scope.trace(LOG_INFO, "bIsDlgShow=%s,bIsDlgShow=%s!", dlgShow ? "true" : "false", topMost ? "true" : "false");

    // The step is kept in the driver, so it has to be reset before the loop reads it; otherwise a
    // value left there would choose the first case.
    setRunStep(enLev00Initial);
    prot.sendToSubjNewState(enLev00Initial, ST_PROCESSING);
    // The dialog lives until this method returns, which puts its destruction after runCloseLine.
    ProtPpDlgHelper dialog(sess, dlgShow, topMost);
    // Whether the line to the terminal was opened: a run that ends before
    // it (a refusal, a failed load or connection, a busy library, a session
    // that may not go on) sent nothing, and leaves no transaction record.
    bool opened = false;
    bool done = false;
    while (!done) {
        // Asked before each step, not during one. Leaving here bypasses enLev19RcErr, so this loop
        // records no result for such a run.
        if (!sess->isContinue()) {
            scope.trace(LOG_WARN, "The session may not go on!");
            break;
        }
        const int32_t step = getRunStep();
        switch (step) {
            case enLev00Initial:
                setRunStep(runGetParams() ? enLev01GetParms : enLev19RcErr);
                break;
            case enLev01GetParms:
                setRunStep(runInitial() ? enLev04NeedCardInsert : enLev19RcErr);
                break;
            case enLev04NeedCardInsert:
                // The prompt goes out before the line is opened, and for a purchase only.
                if (getRunOper() == OPER_PURCHASE)
                    prot.sendToSubjNewState(enLev04NeedCardInsert, ST_INSERT_CARD);
                opened = runOpenLine();
                setRunStep(opened ? enLev10CardInserted : enLev19RcErr);
                break;
            case enLev10CardInserted:
                // runTransaction returns nothing and the next step is enLev20RcOk whatever the
                // outcome was. Reaching that step means the transaction call returned, not that
                // the payment was approved. A step the driver sets inside the call is overwritten
                // below.
                runTransaction();
                if (getRunOper() == OPER_PURCHASE) {
                    prot.sendToSubjNewState(enLev10CardInserted, ST_CARD_FOUND);
                    prot.sendToSubjNewState(enLev10CardInserted, ST_CONNECTING);
                }
                setRunStep(enLev20RcOk);
                break;
            case enLev19RcErr: {
                const int rc = sess->getRtResultCode();
                // A nonzero code means a result is already there, and it is kept. The general
                // error is recorded only when the failed step left none.
                if (rc == 0)
                    runRecordResult(CODE_PROT_ERROR, TEXT_PROT_ERROR);
                else
                    scope.trace(LOG_WARN, "PNBM::isContinue,Error=%d", rc);
                // enLev30EndTrans has no case of its own in this switch, so done must be set with
                // it or the next pass would hand it to runOtherStep.
                setRunStep(enLev30EndTrans);
                done = true;
                break;
            }
            case enLev20RcOk:
                prot.sendToSubjNewState(enLev18StartTrans, ST_AUTHORISING);
                prot.sendToSubjNewState(enLev20RcOk, ST_RESP_CODE);
                setRunStep(enLev21PrintOk);
                break;
            case enLev21PrintOk:
                setRunStep(enLev30EndTrans);
                done = true;
                break;
            default:
                // The driver must store the next step itself or return true. If it does neither,
                // the same step runs again until the session may not go on.
                done = runOtherStep(scope, step);
                break;
        }
    }
    if (!opened)
        markSessRequestNotSent(sess);
    // Called also when the line was never opened, so a driver's runCloseLine has to cope with
    // that.
    runCloseLine(scope);
}

} // namespace prot::impl::pinpad
