// The run of one cash-register request with the nlk pin pad: the run steps,
// the configuration check, the request data, the transaction and its
// exchanges.
#include "framework/base/GThread.h"
#include "framework/logger/LogHelper.h"
#include "prot/base/ProtCodes.h"
#include "prot/base/ProtOptTable.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "prot/impl/pinpad/common/PpRequestCheck.h"
#include "prot/impl/pinpad/common/PpSessTimeOuts.h"
#include "prot/impl/pinpad/nlkbase/PrNlkMain.h"
#include "prot/sess/ASessObj.h"
#include "framework/logger/LogLevels.h"

namespace prot::impl::pinpad::nlkbase {

using basalt::base::GRefPtr;
using basalt::logger::LogHelper;
using prot::base::APrAddr;
using prot::base::ProtOptions;
using prot::impl::ecr::EcrDataParams;
using prot::sess::ASessObj;
using String = basalt::base::string_new<char>;
using namespace prot::base;

namespace {

using namespace basalt::logger::levels;

// The option text must equal this exactly; doNlkBaseGetParams ends with result 985 for another
// pin-pad type, before it looks at the request.
constexpr const char PP_TYPE_NLK[] = "nlkbase";

// The closing status text of the run.
constexpr const char ST_END_TRANS[] = "ТРАНЗАКЦИЯ ЗАВЕРШЕНА";

// The request type whose amount doNlkBaseVerifInitiateTrans forces to "0", whatever the cash
// register sent.
constexpr int32_t OPER_BALANCE = 11;

// Falls back to an empty text for a step without a description, so the result can go straight into
// a %s of the trace.
const char* stepName(int32_t step) {
    const StNlkStepDescr* d = findNlkStepDescr(step);
    return d != nullptr && d->sText != nullptr ? d->sText : "";
}

// The same fallback as stepName, for the sub-steps inside one makePpExchange call.
const char* exchName(int32_t sub) {
    const StNlkStepDescr* d = findNlkPpExchStepDescr(sub);
    return d != nullptr && d->sText != nullptr ? d->sText : "";
}


} // namespace

// The base's answer is dropped and false is returned in every case, so a caller cannot tell from
// it whether the binding worked. The exchange counter restarts here and not per transaction, so
// its numbers in the log run on across runs of one instance.
bool PrNlkMain::initInstance(ASessObj* sess) {
    m_nExchangeCntIter = 0;
    APrNlkBase::initInstance(sess);
    return false;
}

// The false says nothing about the outcome: doExecuteProtNlkBase returns nothing, and what
// happened is read from the receipt result and the scope error.
bool PrNlkMain::execProtocol() {
    doExecuteProtNlkBase();
    return false;
}

// The step is kept in the member even when there is no state object, so getRunStep works without
// one. With a state object both are set together and must stay equal.
void PrNlkMain::setRunStep(int32_t step) {
    m_nRunStep = step;
    if (!m_pState.isNull())
        m_pState->setState(step);
}

int32_t PrNlkMain::getRunStep() const {
    return m_nRunStep;
}

// Frame of the whole run: without a session it ends with error -2 before anything is bound,
// otherwise runSteps drives this object with the session and the protocol options.
void PrNlkMain::doExecuteProtNlkBase() {
    LogHelper scope(getLoggerPtr(), "PNBM::doExecuteProtNlkBase");
    ASessObj* sess = getSess();
    if (sess == nullptr) {
        scope.trace(LOG_ERROR, "No session bound!");
        scope.setError(-2);
        return;
    }
    // Status events reach the session, the cancel event reaches this object;
    // both links are dropped however the run ends.
    ProtSessBinding binding(this, sess);
    // The binding is made before the try block so that it still exists while the handler
    // disconnects; inside the block it would be gone by then.
    try {
        runSteps(scope, *this, sess, getProtOptions());
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        // An exception may have left runSteps before the closing step, so the line is closed here
        // as well.
        doProtNlkBaseDisconnect();
    }
}

bool PrNlkMain::runGetParams() {
    return doNlkBaseGetParams();
}

bool PrNlkMain::runInitial() {
    // A request the driver cannot run ends before the line opens.
    return doNlkBaseInitial();
}

// True only when there is an address and the connection to it succeeded. Each failure leaves a
// receipt result, because false alone does not give the cause.
bool PrNlkMain::runOpenLine() {
    AddrRef addr = getPpNlkAddress();
    if (!addr.isNull() && doProtNlkBaseConnect(addr.get()))
        return true;
    // Only a known RS-232 address gives 970. A missing address counts with the other link kinds
    // and gives 958, so the null test has to come before getKind.
    if (!addr.isNull() && addr->getKind() == APrAddr::enAddrKindRs232)
        setReceiptResult(970, TEXT_CONN_SERIAL);
    else
        setReceiptResult(958, TEXT_CONN_OTHER);
    return false;
}

// The return value is dropped because doProtNlkBaseTransaction answers false on every path; the
// result of the operation has to be taken from the receipt.
void PrNlkMain::runTransaction() {
    doProtNlkBaseTransaction();
}

void PrNlkMain::runCloseLine(LogHelper&) {
    doProtNlkBaseDisconnect();
}

// Answers true when the step was dealt with here: the end status is sent, or an unlisted step is
// recorded as 981. The levels listed in between are known but need nothing, so they answer false
// and leave the receipt result alone. A new level must be added to that list, or it ends up as
// 981.
bool PrNlkMain::runOtherStep(LogHelper&, int32_t step) {
    switch (step) {
        case enLev30EndTrans:
            sendToSubjNewState(enLev30EndTrans, ST_END_TRANS);
            return true;
        case enLev03NeedCardRemove:
        case enLev14RepeadCardInsert:
        case enLev17PinEnter:
        case enLev18StartTrans:
        case enLev31Warning:
        case enLev38RespCode:
        case enLev39NotDef:
            return false;
        default:
            setReceiptResult(981, TEXT_PROT_STATE);
            return true;
    }
}

void PrNlkMain::runRecordResult(int32_t code, const char* text) {
    setReceiptResult(code, text);
}

// Gathers what the later steps rely on, in this order: pin-pad type, link parameters, request,
// options. The first one that fails ends the method with its own scope error (-2 to -6) and,
// except for a missing session, a receipt result. The time-outs and the terminal id are set last
// because they need the parameters, the request and the options.
bool PrNlkMain::doNlkBaseGetParams() {
    LogHelper scope(getLoggerPtr(), "PNBM::doNlkBaseGetParams");
    try {
        ASessObj* sess = getSess();
        if (sess == nullptr) {
            scope.setError(-2);
            return false;
        }
        basalt::utils::prop::IProperties* props = prot::sess::rtPropertiesOf(sess);
        const String type = readOption(props, OPT_VANTOR_PINPAD_TYPE);
        scope.trace(LOG_INFO, "sPinpadType=%s", type.c_str());
        if (type != PP_TYPE_NLK) {
            setReceiptResult(985, TEXT_PP_TYPE);
            scope.setError(-3);
            return false;
        }
        // Kept in a member and not in a local, since makePpExchange later reads the link type from
        // it.
        m_pEcrParams = sess->getSessData(EcrDataParams::CLASS_NAME);
        auto* params = dynamic_cast<EcrDataParams*>(m_pEcrParams.get());
        if (params == nullptr) {
            // An object of another type is let go, so that the member does not keep something that
            // is no EcrDataParams.
            m_pEcrParams.reset();
            setReceiptResult(956, TEXT_NO_ECR_PARAMS);
            scope.setError(-4);
            return false;
        }
        // This reference keeps the session's object alive while the raw request pointer is in use
        // below.
        GRefPtr<basalt::base::GBaseObj> reqObj = sess->getSessData(EcrDataRequest::CLASS_NAME);
        auto* request = dynamic_cast<EcrDataRequest*>(reqObj.get());
        if (request == nullptr) {
            setReceiptResult(985, TEXT_NO_REQUEST);
            scope.setError(-5);
            return false;
        }
        setRequest(request);
        ProtOptions* opts = getProtOptions();
        if (opts == nullptr) {
            setReceiptResult(981, TEXT_NO_OPTIONS);
            scope.setError(-6);
            return false;
        }
        opts->traceData(getLoggerPtr());

        setSessTimeOuts(*sess, opts, params);
        chooseTrmId(scope, opts, request);
        return true;
    } catch (...) {
        setReceiptResult(981, TEXT_EXCEPTION);
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return false;
    }
}

bool PrNlkMain::doNlkBaseInitial() {
    LogHelper scope(getLoggerPtr(), "PNBM::doNlkBaseInitial");
    try {
        // The check answers true for a refused request, while this step answers true to go on,
        // hence the negation. A refusal has already put its code and text in the receipt.
        return !doNlkBaseVerifInitiateTrans();
    } catch (...) {
        setReceiptResult(981, TEXT_EXCEPTION);
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
    }
    return false;
}

// Fills the receipt from the request and then checks the request against the rules; true means
// refused. The fields are set before the check, so a refused request also leaves a receipt with
// its number, amount and operation.
bool PrNlkMain::doNlkBaseVerifInitiateTrans() {
    LogHelper scope(getLoggerPtr(), "PNBM::doNlkBaseVerifInitiateTrans");
    EcrDataRequest* request = getRequest();
    PrNlkReceipt* receipt = getReceipt();
    if (request == nullptr || receipt == nullptr) {
        scope.trace(LOG_WARN, "No request or no receipt!");
        scope.setError(-2);
        return false;
    }
    const int32_t oper = request->getReqType();
    // The clearing has to come before the setParam calls below, which fill the receipt for this
    // request.
    receipt->clearReceipt(getLoggerPtr());
    // Changes the request itself before the amount is read, so the receipt fields, the check and
    // the message built later all work with "0".
    if (oper == OPER_BALANCE)
        request->setAmount("0");
    const String amount = request->getAmount();
    // Padded with zeros to a fixed width: register 7 becomes "007", and receipt 42 on the next
    // line "000000000042". A longer number is not cut.
    receipt->setParam(F_ECRID, String::format("%03d", static_cast<int>(request->getReqEcrId())));
    receipt->setParam(F_ECRRNMB, String::format("%012d", static_cast<int>(request->getReceiptId())));
    const char* curr = getCurrCode(2);
    receipt->setParam(F_CURR, String(curr != nullptr ? curr : "643"));
    // With the fee at "0" the total starts equal to the amount: "10150" goes into both fields.
    receipt->setParam(F_AMOUNT, amount);
    receipt->setParam(F_TRANSACTIONFEE, String("0"));
    receipt->setParam(F_TOTAL, amount);
    const char* operName = prot::impl::ecr::getEcrOperName(oper);
    receipt->setParam(F_OPER, String(operName != nullptr ? operName : ""));
    // The operation code, which settlement and look-ups read back.
    receipt->setParam(F_REQID, String::format("%d", static_cast<int>(oper)));
    prot::impl::pinpad::PpRequestRules rules;
    // An operation of the table that no message is written for would open
    // the link and send nothing.
    rules.hasOper = [](int32_t code) { return MsgNlkObj::hasEcrRequestMessage(code); };
    // An empty optional means accepted. Otherwise the refusal carries the code and text that are
    // logged and stored as the receipt result.
    const std::optional<prot::impl::pinpad::PpRequestRefusal> refusal =
        prot::impl::pinpad::PpRequestCheck::check(*request, rules);
    if (refusal) {
        scope.trace(LOG_WARN, "nOper=%d,%s", static_cast<int>(oper), refusal->pszText);
        setReceiptResult(refusal->nCode, refusal->pszText);
        return true;
    }
    return false;
}

// Repeats makePpExchange, feeding each returned step into the next call, until the session stops
// or a step beyond enPrNlkStepRecvStatus comes back. A usual run goes from enPrNlkStepEcrReq
// through enPrNlkStepRecvStatus, once for each status, to enPrNlkStepTrResult.
bool PrNlkMain::doProtNlkBaseTransaction() {
    LogHelper scope(getLoggerPtr(), "PNBM::doProtNlkBaseTransaction");
    try {
        scope.trace(LOG_TRACE, "----START-TRANSACTION----");
        m_pMsgOut->clearMsg();
        m_pMsgIn = new MsgNlkObj(enNlkMsgIdNotDef);
        // Both flags hold for one transaction and outlive a single makePpExchange call. Left set
        // from an earlier transaction, they would make the next one wait for an answer without
        // sending its request.
        m_bReqSent = false;
        m_bReqAcked = false;
        int32_t step = enPrNlkStepEcrReq;
        int32_t prev = enPrNlkStepNotDef;
        ASessObj* sess = getSess();
        const String hashes(31, '#');
        while (true) {
            if (sess == nullptr || !sess->isContinue())
                break;
            // The banner and the end test run only when the step changes, so repeated statuses do
            // not fill the log. The last step is logged before the loop ends.
            if (step != prev) {
                scope.trace(LOG_INFO, "%s", hashes.c_str());
                scope.trace(LOG_INFO, "### SA STEP = %d[%s]", static_cast<int>(step), stepName(step));
                scope.trace(LOG_INFO, "%s", hashes.c_str());
                prev = step;
                // The end depends on the numeric order of the steps: a new step that should
                // continue the exchange must not be numbered above enPrNlkStepRecvStatus.
                if (step > enPrNlkStepRecvStatus)
                    break;
            }
            step = makePpExchange(step);
        }
        scope.trace(LOG_TRACE, "----STOP--TRANSACTION----");
        if (sess != nullptr)
            scope.trace(LOG_INFO, "nRtResultCode=%d", sess->getRtResultCode());
        basalt::base::sleepMs(TRANS_END_PAUSE_MS);
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
    }
    return false;
}

// Runs one exchange as a chain of sub-steps (flush, send, receive, handle) and returns the next
// protocol step. The message is built only for enPrNlkStepEcrReq. For a later step the chain still
// enters at the send, which passes straight on to the receive once the request is acknowledged.
int32_t PrNlkMain::makePpExchange(int32_t step) {
    LogHelper scope(getLoggerPtr(), "PNBM::makePpExchange");
    try {
        ++m_nExchangeCntIter;
        if (m_pDevice.isNull()) {
            scope.trace(LOG_ERROR, "No device bound!");
            scope.setError(-2);
            return step;
        }
        ASessObj* sess = getSess();
        const int32_t oper = getReqOper();
        auto* params = dynamic_cast<EcrDataParams*>(m_pEcrParams.get());
        int32_t sub = enPrNlkPpExchSendMsgToPp;
        if (step == enPrNlkStepEcrReq) {
            m_pMsgOut->createEcrRequest(getRequest(), getProtOptions());
            // USB and TCP/IP links begin with the send. Any other link, and missing parameters
            // too, first goes through the flush sub-step.
            const bool direct = params != nullptr && (params->m_nLinkType == EcrDataParams::enLinkUsb ||
                                                      params->m_nLinkType == EcrDataParams::enLinkTcpip);
            sub = direct ? enPrNlkPpExchSendMsgToPp : enPrNlkPpExchFlush;
        }
        using namespace prot::sess;
        int32_t recvTmOut = 0;
        int32_t sendTmOut = 0;
        if (step == enPrNlkStepEcrReq) {
            // The wait for an answer depends on the operation: the first group asks with 65000,
            // operation 35 uses the host time-out with 2500, the rest ask with 6000. A balance
            // request, 11, therefore falls under 6000.
            switch (oper) {
                case 1: case 2: case 3: case 4: case 20: case 27:
                    recvTmOut = static_cast<int32_t>(sess->getTmOut(enSessTmOutRecByteFromPP, 65000));
                    break;
                case 35:
                    recvTmOut = static_cast<int32_t>(sess->getTmOut(enSessTmOutHost, 2500));
                    break;
                default:
                    recvTmOut = static_cast<int32_t>(sess->getTmOut(enSessTmOutRecByteFromPP, 6000));
                    break;
            }
            sendTmOut = static_cast<int32_t>(sess->getTmOut(enSessTmOutPinPad, 5000));
        } else {
            // After the request step the operation no longer matters: waiting and sending both use
            // the pin-pad time-out with 60000.
            recvTmOut = static_cast<int32_t>(sess->getTmOut(enSessTmOutPinPad, 60000));
            sendTmOut = static_cast<int32_t>(sess->getTmOut(enSessTmOutPinPad, 60000));
        }
        scope.trace(LOG_INFO, "TmOutPp=%d", static_cast<int>(recvTmOut));
        scope.trace(LOG_INFO, "TmOutPp=%d", static_cast<int>(sendTmOut));

        const String dashes(46, '-');
        int32_t result = step;
        bool finished = false;
        // A sub-step that wants another one sets pass to 0; the increment at the end makes it 1
        // and the loop goes on. Left at 1, it becomes 2 and the loop ends.
        int32_t pass = 1;
        while (!finished && pass <= 1) {
            // The session is asked only for sub-steps numbered up to the receive, so a stopped
            // session starts no further traffic while a later sub-step may still finish.
            if (!sess->isContinue() && sub <= enPrNlkPpExchRecvMsgFromPp) {
                result = enPrNlkStepErrContinue;
                scope.trace(LOG_WARN, "Error,Further continuation!");
                break;
            }
            // Read once for each pass. The shorter byte time-out set for a cancel stays in force
            // for the rest of this call, as nothing restores the old value.
            const bool cancel = isCancel();
            if (cancel)
                recvTmOut = CANCEL_BYTE_TMOUT;
            scope.trace(LOG_INFO, "%s", dashes.c_str());
            scope.trace(LOG_INFO, "----------->[%s],m_nExchangeCntIter=%d", exchName(sub),
                        static_cast<int>(m_nExchangeCntIter));
            scope.trace(LOG_INFO, "%s", dashes.c_str());
            switch (sub) {
                case enPrNlkPpExchFlush:
                    // Reads and discards until RecvByte answers below 0, which means nothing came
                    // in, or until the session stops.
                    while (sess->isContinue() && m_pDevice->RecvByte(200) >= 0) {
                    }
                    sub = enPrNlkPpExchSendMsgToPp;
                    pass = 0;
                    break;
                case enPrNlkPpExchSendMsgToPp: {
                    // A request the pin pad has acknowledged with a status,
                    // or one sent before a cancel, is never sent again: only
                    // its answer is still awaited.
                    if (m_bReqSent && (cancel || m_bReqAcked)) {
                        scope.trace(LOG_INFO, cancel ? "Cancel requested: the request is not sent again!"
                                                     : "The pin pad has the request: it is not sent again!");
                        sub = enPrNlkPpExchRecvMsgFromPp;
                        pass = 0;
                        break;
                    }
                    // What the pin pad sent before this request is no
                    // answer to it.
                    if (!m_bReqSent)
                        dropStaleInput();
                    // The device refuses an empty buffer.
                    const int32_t sent = m_pMsgOut->getMsgBuffer().getSize() > 0
                                             ? sendNlkMsgToPp(step, m_pMsgOut.get(), sendTmOut)
                                             : -1;
                    scope.trace(LOG_INFO, "sendMsgToPp,nRet=%d", static_cast<int>(sent));
                    // An empty message was turned into -1 above, so a request that could not be
                    // built ends here just like a failed send.
                    if (sent < 0) {
                        result = enPrNlkStepErrAny;
                        scope.trace(LOG_ERROR, "Error,1");
                        finished = true;
                    } else {
                        // A send that answers 0 still goes on to the receive but does not count as
                        // sent, so the guard above does not hold back a later send.
                        if (sent > 0)
                            m_bReqSent = true;
                        sub = enPrNlkPpExchRecvMsgFromPp;
                        pass = 0;
                    }
                    break;
                }
                case enPrNlkPpExchRecvMsgFromPp: {
                    MsgRef msg = recvNlkMsgFromPp(step, recvTmOut);
                    // Stored even when null, so a message from an earlier receive cannot be taken
                    // for the present answer; makeCmdFromPp works on this member.
                    m_pMsgIn = msg;
                    if (msg.isNull()) {
                        // Asked again and not taken from the start of the pass, because the cancel
                        // may have come during the receive.
                        if (isCancel()) {
                            // Cancelled while the answer was awaited.
                            setReceiptResult(CODE_CANCELLED, nullptr);
                            scope.trace(LOG_WARN, "Cancelled: no answer!");
                        } else {
                            scope.trace(LOG_ERROR, "Error,2");
                        }
                        result = enPrNlkStepErrAny;
                        finished = true;
                    } else {
                        sub = enPrNlkPpExchHandlMsgFromPp;
                        pass = 0;
                    }
                    break;
                }
                case enPrNlkPpExchHandlMsgFromPp:
                    // The step goes in and the next step comes out through the same variable, so a
                    // further message in this call is judged from where the last one led.
                    result = makeCmdFromPp(result);
                    // Whatever the pin pad answered, it has the request.
                    if (m_bReqSent)
                        m_bReqAcked = true;
                    // Ends this call only: doProtNlkBaseTransaction calls again with the status
                    // step, and the acknowledged request then leads directly to the next receive.
                    if (result == enPrNlkStepRecvStatus) {
                        sub = enPrNlkPpExchSendMsgToPp;
                        finished = true;
                    } else if (result == enPrNlkStepWait) {
                        sub = enPrNlkPpExchRecvMsgFromPp;
                        pass = 0;
                    } else if (result == enPrNlkStepEcrReq && m_bReqAcked) {
                        // Neither a status nor an operation: the answer is
                        // still to come, the request is not sent again.
                        scope.trace(LOG_WARN, "No status and no operation: the request is not sent again!");
                        sub = enPrNlkPpExchRecvMsgFromPp;
                        pass = 0;
                    } else {
                        finished = true;
                    }
                    break;
                default:
                    finished = true;
                    break;
            }
            ++pass;
        }
        return result;
    } catch (...) {
        scope.trace(LOG_ERROR, "Error,4");
        scope.trace(LOG_FATAL, "Unhandled exception!");
        scope.setError(-1);
        return enPrNlkStepErrException;
    }
}

// Derives the next step from the current one and the kind of the message. From enPrNlkStepEcrReq a
// status leads to enPrNlkStepRecvStatus and any other readable message that is no operation leaves
// the step as it is. From enPrNlkStepRecvStatus such messages keep the status step. A null message
// counts as undefined kind, and other steps stay unchanged unless a result arrives.
int32_t PrNlkMain::GET_NEW_STEP(int32_t step, MsgNlkObj* message) {
    const int32_t kind = message != nullptr ? message->getMsgKind() : enNlkMsgIdNotDef;
    int32_t next = step;
    // An operation message carries the result, whatever the step; so does a
    // message that cannot be read: it is the answer, and it approves nothing.
    if (kind == enNlkMsgIdOperation || (message != nullptr && message->isUnreadable()))
        next = enPrNlkStepTrResult;
    else if (step == enPrNlkStepEcrReq)
        next = kind == enNlkMsgIdStatus ? enPrNlkStepRecvStatus : enPrNlkStepEcrReq;
    else if (step == enPrNlkStepRecvStatus)
        next = enPrNlkStepRecvStatus;
    if (getLoggerPtr() != nullptr)
        getLoggerPtr()->trace(LOG_INFO, "[Next step==============>%s]", stepName(next));
    return next;
}

// Picks the handler by the next step and not by the current one, so an operation message that
// comes without a status before it is still handled as a result. A step that stays at
// enPrNlkStepEcrReq runs no handler.
int32_t PrNlkMain::makeCmdFromPp(int32_t step) {
    const int32_t next = GET_NEW_STEP(step, m_pMsgIn.get());
    if (next == enPrNlkStepRecvStatus)
        doNlkHndlStatus();
    else if (next == enPrNlkStepTrResult || next == enPrNlkStepErrTrans)
        doHndlResult();
    return next;
}

} // namespace prot::impl::pinpad::nlkbase
