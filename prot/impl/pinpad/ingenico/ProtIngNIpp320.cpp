/*
 * Runs one operation with the pin pad as a loop of steps in execProtocol(): open the line, send
 * the opening request, then read commands until one ends the transaction or a failure does.
 * receiveCommand() takes each command, dispatchCommand() picks its handler, and the outcome left
 * in m_pAnswer is sent back. The handlers collect codes and print lines in m_pReceipt and answer
 * fields in m_answerFields, which checkAnswer() weighs after the loop. initInstance() has to run
 * first, since it finds the receipt that the later steps fill.
 */
#include "prot/impl/pinpad/ingenico/ProtIngNIpp320.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <memory>
#include <vector>

#include "framework/base/StrictNumber.h"
#include "framework/logger/LogHelper.h"
#include "prot/base/PrDataTrack1.h"
#include "prot/base/PrDataTrack2.h"
#include "prot/base/ProtCancelThread.h"
#include "prot/base/ProtCodes.h"
#include "prot/base/ProtOptTable.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/host/svhyper/ProtHyperHostParams.h"
#include "prot/impl/pinpad/common/PpRequestCheck.h"
#include "prot/impl/pinpad/common/PpSessTimeOuts.h"
#include "prot/impl/pinpad/common/PpStaleInput.h"
#include "prot/impl/pinpad/common/ProtPpConnHelper.h"
#include "prot/impl/pinpad/common/ProtPpDlgHelper.h"
#include "prot/impl/pinpad/ingenico/IngAnswerFields.h"
#include "prot/impl/pinpad/ingenico/MsgIngIpp320EcrReq.h"
#include "prot/sess/ASessObj.h"

namespace prot::impl::pinpad::ingenico {

using basalt::base::GBaseObj;
using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::logger::LogHelper;
using prot::base::ProtOptions;
using prot::impl::ecr::EcrDataParams;
using prot::impl::ecr::EcrDataRequest;
using prot::impl::pinpad::PpAnswerCheck;
using prot::impl::pinpad::PpAnswerRequest;
using prot::impl::pinpad::PpAnswerVerdict;
using prot::impl::pinpad::PpRequestCheck;
using prot::impl::pinpad::PpRequestRefusal;
using prot::impl::pinpad::PpRequestRules;
using prot::impl::pinpad::markSessRequestNotSent;

namespace {

// The rows lie in step order because getIngStateName() uses the step as the index; a row out of
// place would put a wrong name into the log. Row 0 also answers for a step outside the table.
constexpr IngStepRow kSteps[enIngStepCount] = {
    {0, "Состояние не определено!", "The state is not defined!"},
    {1, "Начальное состояние", "Initial state"},
    {2, "Подготовка параметров", "Preparing parameters"},
    {3, "Подключение к POS", "Connecting to the POS"},
    {4, "Отключение от POS", "Disconnecting from POS"},
    {5, "Подключение к PC", "Connection to processing"},
    {6, "Отключение от PC", "Disconnecting from processing"},
    {7, "Взаимодействие с PC", "Exchange with processing"},
    {8, "Принят ответ из PC", "The response from PC is accepted"},
    {9, "Формирование запроса на POS", "Request preparation to POS"},
    {10, "Первая команда из POS", "The first command from POS"},
    {11, "Следующие команды из POS", "The following commands from POS"},
    {12, "Обработка команды от POS", "Processing a command from POS"},
    {13, "Передача ответа на POS", "Sending a response to POS"},
    {14, "Прерывание по инициативе POS", "Interruption initiated by POS"},
    {15, "Вывод сообщения!", "Message output"},
    {16, "Вывод диалога!", "Dialog output"},
    {17, "Параметры соединения", "Connection Parameters"},
    {18, "Подключение к PC", "Connection to processing"},
    {19, "Разрыв соединения с PC", "Disconnecting from processing"},
    {20, "Конец транзакции", "End of transaction"},
    {21, "Завершение по ошибке", "Completion by error code"},
};

constexpr const char STATUS_BEGIN_TR[] = "НАЧАЛО ТРАНЗАКЦИИ";
constexpr const char STATUS_END_TR_RU[] = "ТРАНЗАКЦИЯ ЗАВЕРШЕНА";
constexpr const char STATUS_END_TR_EN[] = "THE TRANSACTION IS COMPLETED";
constexpr const char STATUS_RESP_CODE[] = "КОД ОТВЕТА";
constexpr const char STATUS_SLIP_FORMED[] = "СЛИП СФОРМИРОВАН";
// Value of the state object once the slip has been reported; announceReceiptFormed() stays silent
// from this value on.
constexpr int32_t STATE_SLIP_FORMED = 21;
// Progress levels are compared by size, so their order matters as much as their values.
// workENDTR() splits the range after 10 and 17 and again at 21, and doCmdPrint() treats a level
// below 21 as a slip not yet reported.
constexpr int32_t LEV_BEGIN_TR = 18;
constexpr int32_t LEV_RC_ERR = 19;
constexpr int32_t LEV_RC_OK = 20;
constexpr int32_t LEV_PRINT_OK = 21;
constexpr int32_t LEV_END_TR = 30;
constexpr int32_t LEV_CARD_INSERTED = 10;
constexpr int32_t RC_CASTLES_FROM = 225;
constexpr int32_t RC_CASTLES_TO = 220;
// The code a cleared receipt holds until the pin pad stores one.
constexpr int32_t RC_NO_RESULT = 950;

} // namespace

const IngStepRow* getIngStateName(int32_t step) {
    if (step < 0 || step >= enIngStepCount)
        return &kSteps[0];
    return &kSteps[step];
}

ProtIngNIpp320::ProtIngNIpp320(int32_t protId)
    : AProtIngBase(protId), m_answerFields(getIngAnswerFields(), getIngAnswerFieldCount()) {}

// The watcher thread was given a pointer to this object, so it is joined before the members go
// away. Exceptions are swallowed because one that leaves a destructor would end the program.
ProtIngNIpp320::~ProtIngNIpp320() {
    try {
        joinWorkerThread();
    } catch (...) {
    }
}

int32_t ProtIngNIpp320::getOper() const {
    return m_pRequest.get() != nullptr ? m_pRequest->getReqType() : 0;
}

// The params are a view into the frame without a guaranteed closing zero, so the scan is bounded
// by their size and also stops at a zero byte: the bytes 'O', 'K', 0, '1' give "OK". The result is
// a copy and outlives the command. Without a command or data it is empty.
ProtIngNIpp320::String ProtIngNIpp320::getParamsText() const {
    if (m_pLastCmd.isNull())
        return String();
    const IngBytesView params = m_pLastCmd->getParams();
    const char* data = reinterpret_cast<const char*>(params.getData());
    size_t n = 0;
    const size_t size = static_cast<size_t>(params.getSize());
    while (data != nullptr && n < size && data[n] != '\0')
        ++n;
    return data != nullptr ? String(data, n) : String();
}

bool ProtIngNIpp320::initInstance(prot::sess::ASessObj* sess) {
    // Used by the catch block when a failure comes before the driver has a logger of its own.
    basalt::logger::ALogger* earlyLog = sess != nullptr ? sess->getLoggerPtr() : nullptr;
    try {
        if (!AProtIngBase::initInstance(sess))
            return false;
        LogHelper lh(getLoggerPtr(), "ProtIngNIpp320,initInstance:");
        // The watcher is registered as the worker thread before it is started, so a running
        // watcher is already known to the driver. It is started only when there is a cancel
        // directory; without one the thread object just stays idle.
        GRefPtr<prot::base::ProtCancelThread> watcher(new prot::base::ProtCancelThread(this));
        setWorkerThread(GRefPtr<basalt::base::GThread>(watcher.get()));
        if (watcher->isCancelDirExist())
            watcher->start();

        // Stays null when the session holds no host params or an object of another type;
        // initialisation goes on either way.
        m_pHostParams = dynamic_cast<prot::impl::host::svhyper::ProtHyperHostParams*>(
            sess->getSessData(prot::sess::SESS_KEY_HOST_PARAMS).get());

        ProtOptions* opts = getProtOptions();
        if (opts != nullptr) {
            // Splits the test option at ';'. An empty piece before a ';' is kept so that later
            // points do not move up, while nothing after the last ';' adds no piece: "3 7;;5"
            // gives "3 7", "" and "5", and "1;" gives just "1".
            std::vector<String> items;
            {
                const char* p = opts->m_sTestId.c_str();
                const char* start = p;
                for (;; ++p) {
                    if (*p == ';' || *p == '\0') {
                        if (p != start || *p == ';')
                            items.emplace_back(start, static_cast<size_t>(p - start));
                        if (*p == '\0')
                            break;
                        start = p + 1;
                    }
                }
            }
            std::vector<prot::base::ProtTstPoint>& points = getTstPoints();
            // One default point per piece; the points of an earlier initialisation are replaced,
            // and a piece with missing numbers keeps the defaults for them.
            points.assign(items.size(), prot::base::ProtTstPoint());
            for (size_t i = 0; i < items.size(); ++i) {
                // Up to four numbers separated by blanks: "2 40 1 9" sets the id to 2, the event
                // to 40, the offset to 1 and the params to 9. Text that is no number counts as 0.
                // The id is taken only below 6, but the other three numbers are stored even when
                // the id is not.
                int32_t vals[4] = {0, 0, 0, 0};
                int count = 0;
                const char* q = items[i].c_str();
                while (*q != '\0' && count < 4) {
                    while (*q == ' ')
                        ++q;
                    if (*q == '\0')
                        break;
                    vals[count++] = static_cast<int32_t>(std::strtol(q, nullptr, 10));
                    while (*q != '\0' && *q != ' ')
                        ++q;
                }
                if (count > 0 && vals[0] < 6)
                    points[i].enTstId = vals[0];
                if (count > 1)
                    points[i].nTstEventId = vals[1];
                if (count > 2)
                    points[i].nTstEventIdOffset = vals[2];
                if (count > 3)
                    points[i].nTstEvParams = vals[3];
            }
        }

        sess->putSessData(prot::base::PrDataTrack1::CLASS_NAME,
                          GRefPtr<GBaseObj>(new prot::base::PrDataTrack1()));
        sess->putSessData(prot::base::PrDataTrack2::CLASS_NAME,
                          GRefPtr<GBaseObj>(new prot::base::PrDataTrack2()));

        prot::base::AReceipt* receipt = sess->getSessReceipt();
        // A missing receipt, or one of another class, leaves this null and does not fail the
        // initialisation; doInitiateTrans() refuses to send a request in that case.
        m_pReceipt = receipt != nullptr
                         ? dynamic_cast<ProtIngReceipt*>(receipt->getInterface(ProtIngReceipt::CLASS_NAME))
                         : nullptr;
        lh.trace(4, "Exit,Ok");
        return true;
    } catch (...) {
        basalt::logger::ALogger* log = getLoggerPtr() != nullptr ? getLoggerPtr() : earlyLog;
        if (log != nullptr)
            log->trace(7, "ProtIngNIpp320,initInstance:Unhandled exception!");
        return false;
    }
}

// A null result has already been reported when there is a session: missing link params and params
// that yield no address have codes of their own. execProtocol() hands the address to connToEcr()
// unchecked and reports a port error in addition when the connection fails.
GRefPtr<prot::base::APrAddr> ProtIngNIpp320::getDevParams() {
    GRefPtr<prot::base::APrAddr> addr;
    prot::sess::ASessObj* sess = getSess();
    if (sess == nullptr)
        return addr;
    GRefPtr<GBaseObj> obj = sess->getSessData(prot::sess::SESS_KEY_ECR_PARAMS);
    auto* params = dynamic_cast<EcrDataParams*>(obj.get());
    if (params == nullptr) {
        sess->sessErrHandler(ERR_GROUP_CODE, RC_NO_LINK_PARAMS, nullptr);
        return addr;
    }
    addr = ProtPpConnHelper::linkAddress(params);
    if (addr.isNull())
        sess->sessErrHandler(ERR_GROUP_CODE, RC_NO_ADDRESS, nullptr);
    return addr;
}

// Does nothing without a host link, so finish() can call it for every run, including those that
// never connected to the host.
void ProtIngNIpp320::closeHostLink() {
    if (!m_pHostLink.isNull()) {
        m_pHostLink->disconnect();
        if (getLoggerPtr() != nullptr)
            getLoggerPtr()->trace(4, "Disconnected from host!");
    }
}

// The result tells whether the run reached its end, not whether the operation was approved: a
// failed read or a refusal by the pin pad still returns true, with the outcome in the session and
// the receipt. False means no session, a dialog that did not open, a refused request or an
// exception.
bool ProtIngNIpp320::execProtocol() {
    LogHelper lh(getLoggerPtr(), "PINI320::execProtocol()");
    prot::sess::ASessObj* sess = getSess();
    if (sess == nullptr) {
        lh.setError(-1);
        return false;
    }
    // The helpers and finish are declared outside the try block so that the catch block can
    // release them too.
    std::unique_ptr<ProtPpDlgHelper> dlg;
    std::unique_ptr<ProtPpConnHelper> conn;
    std::unique_ptr<prot::base::ProtSessBinding> binding;
    // A run that ends before the line to the pin pad opens sent nothing: the
    // request leaves no record.
    bool opened = false;
    // Shared ending of every run past this point. The cancel flags are cleared so that a cancel
    // meant for this run does not stop the next one. The binding is released before the links are
    // closed, which ends the exchange of events between session and driver first.
    const auto finish = [&]() {
        if (!opened)
            markSessRequestNotSent(sess);
        sess->setCancelRequest(false);
        setCancel(false);
        binding.reset();
        closeHostLink();
        disconnect();
    };
    try {
        // 1-2. Progress and the level the state object kept.
        setState(0);
        m_nCntRead = 0;
        m_nCntWrite = 0;
        m_bRestartSessTimer = 1;
        // A state value of 0 makes the run start with a cancel pending and moves the state to 19.
        // Any other value is set back to 0 and the run starts normally.
        if (m_pState.get() != nullptr) {
            if (m_pState->getStateAct() != 0) {
                m_pState->setState(0);
            } else {
                lh.trace(3, "set m_bIsSendCansel=true!");
                lh.trace(5, "!!!!!Send CANCEL because of the state!!!!!");
                setCancel(true);
                m_pState->setState(LEV_RC_ERR);
            }
        }
        // 3. Status events to the session, cancel events to the driver.
        binding = std::make_unique<prot::base::ProtSessBinding>(this, sess);
        ProtOptions* opts = getProtOptions();
        // 4.
        if (opts != nullptr)
            opts->traceData(getLoggerPtr());
        // 5. Operator dialog.
        const bool show = opts != nullptr && String::toInt(opts->m_sUiDlgPinpad) != 0 && sess->getDlgEnabled() != 0;
        const bool topMost = opts != nullptr && String::toInt(opts->m_sUiTypeTopmost) != 0;
        lh.trace(4, "bIsDlgShow=%s,bIsDlgTopMost=%s!", show ? "true" : "false", topMost ? "true" : "false");
        dlg = std::make_unique<ProtPpDlgHelper>(sess, show, topMost);
        // The dialog was asked for but is not there, so the run ends before the line is opened,
        // and finish() marks the request as not sent.
        if (show && !dlg->isUiOpened()) {
            sess->sessErrHandler(ERR_GROUP_DETAIL, 32, nullptr);
            lh.trace(6, "Error,Dialog not opened!");
            lh.trace(6, "Exit,1,false");
            dlg.reset();
            finish();
            return false;
        }
        // 6.
        if (sess->getSessData(prot::sess::SESS_KEY_ECR_PARAMS).isNull())
            sess->sessErrHandler(ERR_GROUP_DETAIL, 9, nullptr);
        // Null when the session holds no request or another type. refuseRequest() lets a null
        // request pass, and doInitiateTrans() is the place that stops it.
        m_pRequest = GRefPtr<EcrDataRequest>(
            dynamic_cast<EcrDataRequest*>(sess->getSessData(prot::sess::SESS_KEY_REQUEST).get()));
        const int32_t op = getOper();
        // A request the driver cannot run ends here, before the pin pad.
        if (refuseRequest()) {
            dlg.reset();
            finish();
            return false;
        }
        // 7.
        conn = std::make_unique<ProtPpConnHelper>(this, m_pRequest.get());
        // 8. Time-outs.
        int32_t tmRecv = opts != nullptr ? String::toInt(opts->m_sTmOutPinPadForReceive) : 3000;
        // The fixed values apply only when there are no options at all: 3 seconds for a command,
        // 130 for the session and 29 for the first command, all given in milliseconds.
        int32_t tmTotal = opts != nullptr ? String::toInt(opts->m_sTmOutTotalSession) : 130000;
        const int32_t tmStart = opts != nullptr ? String::toInt(opts->m_sPinPadTmOutStart) : 29000;
        const int32_t tmEcho = opts != nullptr ? String::toInt(opts->m_sTmOutEchoTest) : 0;
        if (opts != nullptr)
            setSendDelay(String::toInt(opts->m_sPinpadTmOutResp));
        // The echo test uses one limit for both a command and the whole session. The wait for its
        // first command is still tmStart, which is chosen by step and not by operation.
        if (op == OPER_ECHO_TEST && tmEcho != 0) {
            tmRecv = tmEcho;
            tmTotal = tmEcho;
        }
        // 9.
        sess->startSessTimer(static_cast<uint32_t>(tmTotal > 0 ? tmTotal : 0));
        setCancelSent(false);

        // 10. The loop.
        int32_t step = enIngStepInitial;
        int32_t stepPrev = enIngStepNotDef;
        bool banner = true;
        bool end = false;
        // The pin pad closed the transaction with its own command.
        bool closed = false;
        // Tells how a failed read is to be treated, and is kept from pass to pass without going
        // back to 0. 1 means checkingForSessionTermination() was true, 2 a failed read after a
        // PRINT, 3 a failed read for operation 1 or 2 when the command before the last was a PING
        // or none.
        int32_t kind = 0;
        const String stars(49, '*');
        while (!end) {
            if (!sess->isContinue())
                break;
            if (banner) {
                lh.trace(4, "%s", stars.c_str());
                lh.trace(4, "********[%s]", getIngStateName(step)->pszNameEn);
                lh.trace(4, "%s", stars.c_str());
                banner = false;
            }
            // The flag is 1 when the loop starts, so the session time is counted anew from the
            // first pass. Setting it again later restarts the time once, on the next pass.
            if (m_bRestartSessTimer != 0) {
                sess->startSessTimer(static_cast<uint32_t>(tmTotal > 0 ? tmTotal : 0));
                m_bRestartSessTimer = 0;
            }
            // The read of a command cuts its wait to what the session has left.
            const int32_t tm = step == enIngStepFirstCmd ? tmStart : tmRecv;
            switch (step) {
                case enIngStepInitial:
                    step = enIngStepConnPos;
                    break;
                case enIngStepConnPos: {
                    GRefPtr<prot::base::APrAddr> addr = getDevParams();
                    if (conn->connToEcr(addr.get())) {
                        // From here on the pin pad may have received something, so finish() no
                        // longer marks the request as not sent.
                        opened = true;
                        step = enIngStepReqToPos;
                    } else {
                        sess->sessErrHandler(ERR_GROUP_CODE, RC_PORT_ERR, nullptr);
                        end = true;
                    }
                    break;
                }
                // The step moves on even when sending failed; that has no effect, because end
                // stops the loop before the new step runs.
                case enIngStepReqToPos:
                    if (!doInitiateTrans(tm)) {
                        sess->sessErrHandler(ERR_GROUP_CODE, RC_USER_REFUSE, nullptr);
                        end = true;
                    }
                    step = enIngStepFirstCmd;
                    break;
                case enIngStepFirstCmd:
                    // An ENDTR as the very first command closes the transaction without
                    // workENDTR(), so no code is derived from the progress level here. A command
                    // that was answered ER lands in the failure branch just like a missing one.
                    if (receiveCommand(tm)) {
                        if (isCmdEndTr()) {
                            closed = true;
                            end = true;
                        }
                        step = enIngStepNextCmd;
                    } else {
                        sess->sessErrHandler(ERR_GROUP_CODE, RC_RECV_ERR, nullptr);
                        sess->setFailureCause(RC_RECV_ERR, m_sRecvFailCause.c_str());
                        // Every operation but the echo test asks for a device restart when the
                        // first command fails.
                        if (op != OPER_ECHO_TEST)
                            conn->devRestart();
                        end = true;
                    }
                    break;
                case enIngStepNextCmd:
                    if (receiveCommand(tm)) {
                        // workENDTR() runs after the ENDTR was handled and answered, and it
                        // reports the code that fits how far the operation got. A pending
                        // termination does not stop the loop; it sets kind, which matters when a
                        // later read fails.
                        if (isCmdEndTr()) {
                            workENDTR();
                            closed = true;
                            end = true;
                        } else if (checkingForSessionTermination()) {
                            kind = 1;
                        }
                        break;
                    }
                    // A read without a command, or a command answered ER.
                    if (m_nCmdIdAct == CmdIdTime) {
                    } else if (m_nCmdIdAct == CmdIdPrint) {
                        kind = 2;
                        sess->sessErrHandler(ERR_GROUP_CODE, RC_TIMEOUT, nullptr);
                    } else if ((op == 1 || op == 2) && (m_nCmdIdPrev == 0 || m_nCmdIdPrev == CmdIdPing)) {
                        kind = 3;
                    }
                    // For an operation without a time limit a failed read need not be the end.
                    // With kind 0 the loop stops if the read itself failed, but goes on if a
                    // command came and was answered ER. Kind 3 stops it. Kinds 1 and 2 show the
                    // cancel button, report a time-out and read again, so that the session or the
                    // pin pad decides when it ends.
                    if (sess->isUnLimitedOper(op)) {
                        if (kind == 0) {
                            if (m_nRecvFailCount > 0) {
                                sess->sessErrHandler(ERR_GROUP_CODE, RC_TIMEOUT, nullptr);
                                lh.trace(6, "===[%d]PinPad error!===", static_cast<int>(kind));
                                end = true;
                            }
                        } else if (kind == 3) {
                            sess->sessErrHandler(ERR_GROUP_CODE, RC_POS_BREAK, nullptr);
                            lh.trace(6, "===[%d]PinPad error!===", static_cast<int>(kind));
                            end = true;
                        } else {
                            sess->sessUiShowCancelButton();
                            sess->sessErrHandler(ERR_GROUP_CODE, RC_TIMEOUT, nullptr);
                            lh.trace(6, "===[%d]Timeout overflow 1!===", static_cast<int>(kind));
                        }
                    } else {
                        // Every other operation ends at the first failure. The cause text is
                        // passed on only if a read failed, since a command answered ER leaves the
                        // fail count at 0.
                        sess->sessUiShowCancelButton();
                        sess->sessErrHandler(ERR_GROUP_CODE, RC_NO_DEV_ANSWER, nullptr);
                        if (m_nRecvFailCount > 0)
                            sess->setFailureCause(RC_NO_DEV_ANSWER, m_sRecvFailCause.c_str());
                        lh.trace(6, "===[%d]Response error!===", static_cast<int>(kind));
                        end = true;
                    }
                    break;
                default:
                    end = true;
                    break;
            }
            if (step != stepPrev) {
                stepPrev = step;
                banner = true;
            }
        }
        // What the pin pad answered approves only what it plainly approves.
        checkAnswer();
        // A run the pin pad closed, with nothing failed or cancelled, leaves
        // nothing of its own on the line for the next request.
        bool cancelled = isCancelSent() || sess->isCancelRequest();
        {
            // isCancel() is read under the mutex because another thread can set it. The whole test
            // has to stand before finish(), which clears both cancel flags.
            basalt::base::GSynchAutoLock guard(getProtMutex());
            cancelled = cancelled || isCancel();
        }
        // m_bLineFault stays set even if later reads succeeded, so one bad read during the request
        // is enough to leave the line unmarked.
        if (closed && !m_bLineFault && !cancelled && !m_sLineName.empty())
            prot::impl::pinpad::PpStaleInput::markLineEnd(m_sLineName, true);
        // 12.
        finish();
        // 13.
        if (op == OPER_TMS_ID && m_pReceipt != nullptr) {
            if (basalt::utils::prop::AProperties* props = prot::sess::rtPropertiesOf(sess))
                props->setProperty("vantor.pinpad.tmsid", m_pReceipt->getParam(prot::base::F_TID));
        }
        // 14.
        conn.reset();
        dlg.reset();
        return true;
    } catch (...) {
        lh.setError(-2);
        lh.trace(7, "Unhandled exception!");
        // The error report and the clean-up may throw as well; their own try block keeps a second
        // exception inside the driver.
        try {
            sess->sessErrHandler(ERR_GROUP_DETAIL, 2, nullptr);
            finish();
            conn.reset();
            dlg.reset();
        } catch (...) {
        }
        return false;
    }
}

// Reads one command, has it handled and sends the answer. False covers three cases: no command was
// read, the command was answered ER, or an exception was caught. Callers tell the first from the
// second by m_nRecvFailCount, which is above 0 only after a failed read.
bool ProtIngNIpp320::receiveCommand(int32_t tmOutMs) {
    LogHelper lh(getLoggerPtr(), "PR_CMD", false, false);
    try {
        GRefPtr<MsgIngFromPos> cmd = receiveMsg(tmOutMs);
        if (cmd.isNull()) {
            // Counts failed reads in a row, since a good read sets it back to 0. m_bLineFault, in
            // contrast, lasts until the next opening request.
            ++m_nRecvFailCount;
            m_bLineFault = true;
            // What happened: a wait that ran out, a line that is gone, or
            // bytes that are no command.
            String& cause = m_sRecvFailCause;
            if (lastRecvEnd() == RecvEnd::TimedOut) {
                lh.trace(5, "Warning!The message was not received during nTimeout=%d!", static_cast<int>(tmOutMs));
                cause = String::format("the pin pad's command was not received during nTimeout=%d",
                                       static_cast<int>(tmOutMs));
            } else if (lastRecvEnd() == RecvEnd::LineLost) {
                lh.trace(6, "Error!The line to the pin pad is lost: no message can come!");
                cause = "The line to the pin pad is lost";
            } else {
                lh.trace(5, "Warning!What the pin pad sent is no message that can be read!");
                cause = "what the pin pad sent is no message that can be read";
            }
            // The pin pad is answered ER even when nothing readable came. The result of this send
            // is not looked at, because the read has already failed.
            m_pAnswer->setResp(CmdRespData(enCmdRespEr, nullptr));
            sendMsg(m_pAnswer.get(), tmOutMs, false);
            return false;
        }
        lh.trace(3, "Msg received!");
        m_nRecvFailCount = 0;
        // Has to come before dispatchCommand(): the handlers take their params from m_pLastCmd and
        // not from an argument.
        setLastCmd(cmd);
        dispatchCommand();
        sendMsg(m_pAnswer.get(), tmOutMs, false);
        return m_pAnswer->getResp().getStatus() != enCmdRespEr;
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

// After a cancel was sent, true means the session has no time left. Before that, true means a
// cancel is pending while the pin pad is at PIN entry. Neither case ends the loop by itself:
// execProtocol() sets kind to 1, and the next failed read is treated accordingly. An exception
// counts as false.
bool ProtIngNIpp320::checkingForSessionTermination() {
    LogHelper lh(getLoggerPtr(), "PINI320::checkingForSessionTermination()", false, false);
    try {
        prot::sess::ASessObj* sess = getSess();
        if (isCancelSent()) {
            if (sess != nullptr && sess->getSessTmLeft() == 0) {
                lh.trace(4, "Is not remaining Session time!");
                return true;
            }
            return false;
        }
        bool pending = false;
        {
            // The lock is held just for reading the flag and is released before the level is
            // looked at.
            basalt::base::GSynchAutoLock guard(getProtMutex());
            pending = isCancel();
        }
        if (pending && getProtLevel() == prot::base::enLev17PinEnter) {
            lh.trace(4, "Is not remaining Session time!");
            return true;
        }
        return false;
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

// Picks the code to report at ENDTR from the progress level, the operation and the receipt's
// response code. The result is false on every path and carries no information; execProtocol()
// ignores it.
bool ProtIngNIpp320::workENDTR() {
    LogHelper lh(getLoggerPtr(), "PINI320::workENDTR()");
    try {
        prot::sess::ASessObj* sess = getSess();
        const int32_t level = getProgLevel();
        const int32_t op = getOper();
        const int32_t rc = m_pReceipt != nullptr ? String::toInt(m_pReceipt->getParam(prot::base::F_RESCOD)) : 0;
        const auto report = [&](int32_t code) {
            if (sess != nullptr)
                sess->sessErrHandler(ERR_GROUP_CODE, code, nullptr);
        };
        // The operation got no further than level 10. For operations 1 to 5 the receipt's code is
        // reported if there is one. Without a code, 1 to 4 count as refused by the user and 5
        // reports nothing. The echo test reports nothing either, and a card read without a code
        // means a card that is not served.
        if (level <= 10) {
            lh.trace(2, "1");
            if (op >= 1 && op <= 5) {
                lh.trace(2, "1.1");
                if (rc != 0)
                    report(rc);
                else if (op != 5)
                    report(RC_USER_REFUSE);
            } else {
                lh.trace(2, "1.2");
                if (op == OPER_ECHO_TEST) {
                } else if (op == OPER_CARD_READ) {
                    if (rc == 0)
                        report(RC_CARD_NOT_SERVED);
                } else {
                    report(RC_USER_REFUSE);
                }
            }
        } else if (level <= 17) {
            // At levels 11 to 17 a missing code is not turned into a refusal: nothing is reported
            // when rc is 0.
            lh.trace(2, "2");
            if (rc != 0)
                report(rc);
        } else {
            // Levels 18 to 20 mean the transaction had begun but no slip was reported, which
            // counts as a refusal; from 21 on nothing is added.
            lh.trace(2, "3");
            if (level < 21)
                report(RC_USER_REFUSE);
        }
        lh.trace(2, "4");
        return false;
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

// Supplies the test for known operations. In stand-alone mode a row in the stand-alone table is
// enough, otherwise the four-digit table decides, in the same order in which doInitiateTrans()
// looks for the row. The flag is captured by value, so the rules can be used after this call has
// returned.
PpRequestRules ProtIngNIpp320::requestRules(bool standAlone) {
    PpRequestRules rules;
    rules.hasOper = [standAlone](int32_t op) {
        if (standAlone && findIngAloneOperRow(op) != nullptr)
            return true;
        // Row 0 of the table stands for every code it has no row for.
        return op != 0 && findIpp320OperRow(op)->nEcrOper == op;
    };
    return rules;
}

// True means the request was refused and the reason already reported, so the caller just has to
// end the run. Without a session or request it returns false, since there is nothing to check.
bool ProtIngNIpp320::refuseRequest() {
    prot::sess::ASessObj* sess = getSess();
    EcrDataRequest* req = m_pRequest.get();
    if (sess == nullptr || req == nullptr)
        return false;
    ProtOptions* opts = getProtOptions();
    const bool alone = opts != nullptr && opts->isStandAlone();
    const std::optional<PpRequestRefusal> refusal = PpRequestCheck::check(*req, requestRules(alone));
    if (!refusal)
        return false;
    if (getLoggerPtr() != nullptr)
        getLoggerPtr()->trace(5, "PINI320::execProtocol(),nOper=%d,%s", static_cast<int>(req->getReqType()),
                              refusal->pszText);
    sess->sessErrHandler(ERR_GROUP_CODE, refusal->nCode, refusal->pszText);
    return true;
}

// Prepares the receipt, builds the opening request for the chosen mode, drops old input and sends
// the request. The receipt is filled before sending so that it describes the request even if no
// answer comes. False makes execProtocol() end the run with the user-refusal code.
bool ProtIngNIpp320::doInitiateTrans(int32_t tmOutMs) {
    LogHelper lh(getLoggerPtr(), "PR320,doInitiateTrans:");
    try {
        EcrDataRequest* req = m_pRequest.get();
        prot::sess::ASessObj* sess = getSess();
        if (req == nullptr || m_pReceipt == nullptr) {
            lh.setError(-1);
            lh.trace(6, "Error,no request or receipt!");
            return false;
        }
        const int32_t op = req->getReqType();
        // 1-2.
        m_pReceipt->clearReceipt(getLoggerPtr());
        // The numbers are padded with zeros to a fixed width: ECR 7 is stored as "007" and receipt
        // 42 as "000000000042".
        m_pReceipt->setParam(prot::base::F_ECRID, String::format("%03d", static_cast<int>(req->getReqEcrId())));
        m_pReceipt->setParam(prot::base::F_ECRRNMB,
                             String::format("%012d", static_cast<int>(req->getReceiptId())));
        m_pReceipt->setParam(prot::base::F_CURR, String(prot::base::getCurrCode(prot::base::CURR_INDEX_DEFAULT)));
        // The zero is written into the request itself before the amount is read, so the receipt
        // and the message to the pin pad both carry it.
        if (op == OPER_BALANCE)
            req->setAmount("0");
        const String amount = req->getAmount();
        m_pReceipt->setParam(prot::base::F_AMOUNT, amount);
        m_pReceipt->setParam(prot::base::F_TRANSACTIONFEE, String("0"));
        // Starts as the amount asked for; checkAnswer() can replace it with the total the pin pad
        // approved.
        m_pReceipt->setParam(prot::base::F_TOTAL, amount);
        m_pReceipt->setParam(prot::base::F_OPER, String(prot::impl::ecr::getEcrOperName(op)));
        m_pReceipt->setParam(prot::base::F_REQID, String::format("%d", static_cast<int>(op)));
        // 3. A missing, zero or oversized amount was refused before the link opened.
        // 4.
        int32_t reqOp = op;
        // The option changes only the row that is looked up for the message. The receipt keeps the
        // operation that was requested, because F_REQID was set from op.
        if (op == OPER_CARD_READ &&
            prot::base::readOption(prot::sess::rtPropertiesOf(sess), prot::base::OPT_VANTOR_PINPAD_READ_RT2_OLD) == "1")
            reqOp = OPER_CARD_READ_OLD;
        // 5.
        const String amountText = req->getAmountStr(2);
        const String track2 = req->getTrack2();
        const String currency = req->getCurrency();
        const int32_t receiptNo = req->getReceiptId();
        // 6-7.
        ProtOptions* opts = getProtOptions();
        GRefPtr<MsgIngIpp320EcrReq> msg;
        // In stand-alone mode the stand-alone table comes first and the four-digit table fills the
        // gaps. In the other mode the four-digit table is used alone and the host is connected
        // before the request goes out.
        if (opts != nullptr && opts->isStandAlone()) {
            const IngOperRow* row = findIngAloneOperRow(reqOp);
            if (row == nullptr)
                row = findIpp320OperRow(reqOp);
            // The code that is really sent is remembered, so that answerRequest() compares the
            // answer with it and not with the ECR's operation number.
            m_sSentOper = String::format("%d", static_cast<int>(row->nCode));
            msg = new MsgIngIpp320EcrReq(m_pLogger, row, amountText.c_str(), track2.c_str(), currency.c_str(),
                                         receiptNo);
        } else {
            m_sSentOper = String::format("%d", static_cast<int>(findIpp320OperRow(reqOp)->nCode));
            msg = new MsgIngIpp320EcrReq(m_pLogger, reqOp, amountText.c_str(), track2.c_str(), currency.c_str(),
                                         receiptNo);
            // A failed host connection is logged and nothing more: the request is still sent to
            // the pin pad.
            if (!connectToHost())
                lh.trace(6, "Error,Connect to host!");
        }
        // 8.
        if (sess != nullptr)
            sess->putSessData(MsgIngIpp320EcrReq::CLASS_NAME, GRefPtr<GBaseObj>(msg.get()));
        // 9. What the pin pad sent before this request answers an earlier
        // one: it is dropped, and only what follows the request is read.
        // The line is read off until it has been quiet a while (within
        // the session's time and a bound of its own: a pin pad that never
        // goes quiet gets the request after it).
        m_answerFields.clear();
        // These flags and the held prints describe one request. Left over from the one before,
        // they would make dispatchCommand() accept a late answer or drop a good one.
        m_bReqTaken = false;
        m_bDeclineBeforeBegin = false;
        m_bStaleApproval = false;
        m_heldPrints.clear();
        m_sSentRrn.clear();
        m_bLineFault = false;
        // The name stays empty without a session, and execProtocol() then does not mark the end of
        // the line's use.
        m_sLineName = sess != nullptr ? ProtPpConnHelper::lineName(dynamic_cast<EcrDataParams*>(
                                            sess->getSessData(prot::sess::SESS_KEY_ECR_PARAMS).get()))
                                      : std::string();
        prot::impl::pinpad::PpStaleInput::dropBeforeRequest(
            getDevice().get(), getLoggerPtr(), "PR320,doInitiateTrans:the pin pad's input before the request",
            m_sLineName, prot::impl::pinpad::sessBoundWait(sess, true, STALE_QUIET_MS),
            prot::impl::pinpad::sessBoundWait(sess, true, STALE_DRAIN_MAX_MS));
        return sendMsg(msg.get(), tmOutMs, true);
    } catch (...) {
        lh.setError(-2);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

// Handles the command in m_pLastCmd in three stages: decide whether it belongs to this request,
// log a form that hides sensitive params, then run the handler. The handler's outcome is stored in
// m_pAnswer, which receiveCommand() sends afterwards.
void ProtIngNIpp320::dispatchCommand() {
    LogHelper lh(getLoggerPtr(), "DO_CMD", false, false);
    try {
        ProtOptions* opts = getProtOptions();
        const int32_t id = getCmdId();
        const IngCommandRow* row = findIngCommandRow(id);
        // For an operation that moves money, a balance request or a card
        // read, the transaction is this request's from BEGINTR, or from any
        // other command but STORERC, ENDTR and PRINT. Before that an approving
        // STORERC may be an earlier request's late answer: it is answered and
        // dropped, with the PRINTs before it and the ENDTR after it. A STORERC
        // that approves nothing counts, and the ENDTR after it ends the
        // request with its code. PRINTs wait for what follows them.
        if (!m_bReqTaken && !beginsWithTransaction(getOper())) {
            // The line was read off before the request: its first command is
            // this request's.
            m_bReqTaken = true;
        } else if (!m_bReqTaken) {
            // The dropped command is replaced by an empty one with id 0, so the loop in
            // execProtocol() does not take a dropped ENDTR for the end of this request. The pin
            // pad still gets OK and can go on.
            const auto dropped = [&]() {
                lh.trace(5, "---%s before the transaction began: no answer to this request, dropped!", row->pszWord);
                m_pLastCmd = GRefPtr<MsgIngFromPos>(new MsgIngFromPos(m_pLogger));
                m_pAnswer->setResp(CmdRespData(enCmdRespOk, nullptr));
            };
            if (id == CmdIdPrint) {
                // The print is answered at once but neither shown nor counted yet. The command ids
                // are moved on here because this path returns before the common place below.
                m_heldPrints.push_back(m_pLastCmd);
                m_nCmdIdPrev = m_nCmdIdAct;
                m_nCmdIdAct = id;
                m_pAnswer->setResp(CmdRespData(enCmdRespOk, nullptr));
                return;
            }
            // For a sale-like request the sequence PRINT, STORERC approving, ENDTR, BEGINTR runs
            // like this: the print is held, the STORERC discards it and sets m_bStaleApproval, the
            // ENDTR is dropped, and BEGINTR then makes the transaction this request's.
            if (id == CmdIdStoreRC && storeRcApproves(getParamsText())) {
                m_heldPrints.clear();
                m_bStaleApproval = true;
                dropped();
                return;
            }
            // Once a STORERC that approves nothing has been taken, the ENDTR is no longer dropped,
            // even if a stale approval came earlier.
            if (id == CmdIdEnDTR && m_bStaleApproval && !m_bDeclineBeforeBegin) {
                m_heldPrints.clear();
                dropped();
                return;
            }
            // A declining STORERC leaves m_bReqTaken false, so an approving one after it would
            // still be dropped. An ENDTR with no STORERC before it sets neither flag but is
            // handled normally and ends the request.
            if (id == CmdIdStoreRC)
                m_bDeclineBeforeBegin = true;
            else if (id != CmdIdEnDTR)
                m_bReqTaken = true;
            // The held prints go first, so the slip's lines keep the order in which the pin pad
            // sent them.
            replayHeldPrints();
        }
        // Both ids are moved on before the handler runs; execProtocol() reads them after a failed
        // read to decide what the silence means.
        m_nCmdIdPrev = m_nCmdIdAct;
        m_nCmdIdAct = id;

        // The logged form of the params: card data, pass results and
        // transaction data never reach the log.
        const IngBytesView params = m_pLastCmd->getParams();
        const char* pdata = reinterpret_cast<const char*>(params.getData());
        const int psize = params.getSize();
        const bool alone = opts != nullptr && opts->isStandAlone();
        String shown;
        switch (id) {
            case CmdIdWrite:
            case CmdIdRead:
            case CmdIdPrint: {
                int n = psize;
                // With a host connection at most 10 bytes of a PRINT reach the log. In stand-alone
                // mode it is 24, and for WRITE and READ a masked dump of up to 16 bytes is added.
                if (!alone) {
                    if (n > 3 && n > 10)
                        n = 10;
                } else {
                    const int limit = id == CmdIdPrint ? 24 : 16;
                    if (n > limit)
                        n = limit;
                    if (id != CmdIdPrint)
                        lh.dumpMaskedLevel(3, String::format("%s:", row->pszEnumName).c_str(), pdata, n, 0);
                }
                if (id != CmdIdPrint) {
                    // Host traffic may carry card data: only its length.
                    shown = String::format("[%d bytes]", psize);
                } else if (pdata != nullptr && n > 0) {
                    shown = String(pdata, static_cast<size_t>(n));
                }
                break;
            }
            // shown stays empty for these three, so just the command word is logged.
            case CmdIdSetTags:
            case enCmdIdTransData:
            case enCmdIdPassRes:
                break;
            case CmdIdSpResult: {
                // The value goes to parameter 47 and is starred as it is there.
                shown = getParamsText();
                // The part before the colon stays readable and each character after it becomes a
                // star: "12:3456" is shown as "12:****".
                const size_t colon = shown.find(':');
                if (colon != String::npos)
                    shown.replace(colon + 1, String::npos, shown.size() - colon - 1, '*');
                break;
            }
            case enCmdIdPhoneNumber: {
                const String text = getParamsText();
                const size_t len = text.length();
                // Only the last four characters are logged: "1234567" is shown as "4567". A text
                // of four characters or fewer is shown as it is.
                shown = len > 4 ? String(text.c_str() + (len - 4)) : text;
                break;
            }
            default:
                shown = getParamsText();
                break;
        }
        if (id == CmdIdWrite || id == CmdIdRead)
            lh.trace(4, "---%s", row->pszWord);
        else
            lh.traceMasked(4, "---%s %s", row->pszWord, shown.c_str());

        // OK is the starting outcome, so a command whose case does not assign resp, such as
        // BEGINTR, is answered OK.
        CmdRespData resp(enCmdRespOk, nullptr);
        // Raises the progress to 10 and leaves a higher level alone, so a message or menu late in
        // the transaction does not set it back.
        const auto levelAtLeast10 = [this]() {
            if (getProgLevel() < LEV_CARD_INSERTED)
                setState(LEV_CARD_INSERTED);
        };
        switch (id) {
            case CmdIdTime:
                resp = doCmdTime(resp);
                break;
            case CmdIdPing:
                setState(0);
                resp = doCmdPing(resp);
                break;
            case CmdIdOpen:
                resp = doOpen(resp);
                break;
            case CmdIdSpResult:
                resp = doCmdSPResult(resp);
                break;
            case enCmdIdMfStart:
                resp = doCmdMfSession(resp);
                setState(0);
                break;
            case enCmdIdMfOk:
                resp = doCmdMfOk(resp);
                setState(0);
                break;
            case CmdIdStoreRC:
                resp = doCmdStoreRC(resp);
                break;
            case CmdIdStatus:
                resp = doCmdStatus(resp);
                levelAtLeast10();
                break;
            case CmdIdMenu:
                resp = doCmdMenu(resp);
                levelAtLeast10();
                break;
            case CmdIdData:
                resp = doCmdDataEntry(resp);
                levelAtLeast10();
                break;
            case CmdIdWarning:
                resp = doCmdWarning(resp);
                levelAtLeast10();
                break;
            case CmdIdYesNo:
                resp = doCmdYesNo(resp);
                levelAtLeast10();
                break;
            case CmdIdEnDTR: {
                // Runs before the end status is sent, so listeners hear of a formed slip before
                // they hear that the transaction is over.
                resp = doCmdEndTr(resp);
                const bool english = opts != nullptr && opts->m_sAsyncMsgAngl == "1";
                sendToSubjNewState(LEV_END_TR, english ? STATUS_END_TR_EN : STATUS_END_TR_RU, nullptr);
                break;
            }
            case CmdIdPrint:
                resp = doCmdPrint(resp);
                break;
            case CmdIdBegin:
                if (m_pState.get() != nullptr)
                    m_pState->setState(LEV_BEGIN_TR);
                sendToSubjNewState(LEV_BEGIN_TR, STATUS_BEGIN_TR, nullptr);
                break;
            case CmdIdOpDet:
                resp = doCmdOpDat(resp);
                break;
            case CmdIdIoctl:
                resp = doCmdIOCtrl(resp);
                break;
            case CmdIdConnect:
                resp = doCmdConnectToHost(resp);
                break;
            case CmdIdDisconnect:
                resp = doCmdDisconnectHost(resp);
                break;
            case CmdIdWrite:
            case CmdIdRead: {
                // TMS operations pass their host traffic through handlers of their own, but not in
                // stand-alone mode, where the ordinary read and write handlers serve every
                // operation.
                const bool relayed = !(opts != nullptr && opts->isStandAlone()) &&
                                     EcrDataRequest::isTmsOper(getOper());
                if (id == CmdIdWrite)
                    resp = relayed ? doCmdWriteTms(resp) : doCmdWrite(resp);
                else
                    resp = relayed ? doCmdReadTms(resp) : doCmdRead(resp);
                break;
            }
            case CmdIdGetTags:
                resp = doCmdGetTags(resp);
                lh.dumpMaskedLevel(4, "GT:", resp.getData().getData(), resp.getData().getSize(), 0);
                break;
            case CmdIdSetTags:
                resp = doCmdSetTags(resp);
                setState(0);
                break;
            case enCmdIdTransData:
                // Shares the handler with SetTags but, unlike that case, leaves the progress level
                // where it is.
                resp = doCmdSetTags(resp);
                break;
            case enCmdIdPassRq:
                resp = doCmdDlgParams(resp);
                break;
            case enCmdIdPassRes:
                resp = doCmdPassResult(resp);
                break;
            case enCmdIdPhoneNumber:
                resp = doCmdPhoneNumber(resp);
                break;
            default:
                // Commands whose handlers are not part of the driver yet, and
                // the commands without a handler, are answered OK.
                break;
        }
        m_pAnswer->setResp(resp);
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
    }
}

// Tells for which operations dispatchCommand() has to tell a late answer from a new transaction.
// For the others the first command is accepted at once, whatever it is.
bool ProtIngNIpp320::beginsWithTransaction(int32_t oper) {
    return PpRequestRules().isAmountOper(oper) || oper == OPER_BALANCE || oper == OPER_CARD_READ ||
           oper == OPER_CARD_READ_OLD;
}

void ProtIngNIpp320::replayHeldPrints() {
    if (m_heldPrints.empty())
        return;
    // doCmdPrint() reads its text from m_pLastCmd, so each held print is put there in turn and the
    // current command is restored afterwards. The list is emptied by the swap before the first
    // print is handled, so no print is replayed twice.
    const GRefPtr<MsgIngFromPos> current = m_pLastCmd;
    std::vector<GRefPtr<MsgIngFromPos>> held;
    held.swap(m_heldPrints);
    for (const GRefPtr<MsgIngFromPos>& print : held) {
        m_pLastCmd = print;
        doCmdPrint(CmdRespData(enCmdRespOk, nullptr));
    }
    m_pLastCmd = current;
}

// Judges a STORERC before it is accepted, by the field table's own list of approving codes. Text
// that cannot be read as a code counts as not approving, so dispatchCommand() lets it through as a
// result of this request.
bool ProtIngNIpp320::storeRcApproves(const String& text) const {
    const prot::impl::pinpad::PpAnswerField* row = m_answerFields.rowNamed(ING_ANSWER_STORERC);
    if (row == nullptr)
        return false;
    const auto code =
        prot::impl::pinpad::PpFieldForms::read(*row, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return code && prot::impl::pinpad::PpFieldForms::inList(row->pszApproving, *code);
}

// Sends the whole slip image to the listeners unless the state already says it was reported.
// doCmdPrint() sets the same state value with the first line it reports, so this call speaks up
// only where that has not happened. Without prints, state object, receipt or image it does
// nothing.
void ProtIngNIpp320::announceReceiptFormed() {
    if (m_nPrintCount <= 0 || m_pState.get() == nullptr || m_pReceipt == nullptr)
        return;
    if (m_pState->getStateAct() >= STATE_SLIP_FORMED)
        return;
    const char* image = m_pReceipt->getRecImage();
    if (image == nullptr || *image == '\0')
        return;
    // The copy keeps the text valid should a listener change the receipt while it is being told.
    const String copy(image);
    sendToSubjNewState(LEV_PRINT_OK, STATUS_SLIP_FORMED, copy.c_str());
    m_pState->setState(STATE_SLIP_FORMED);
}

// Handles two forms of the result code. The code as the pin pad sent it goes to the receipt's list
// of return codes and decides whether the operation counts as successful; the code mapped to the
// library's numbering goes to setRespCode() as the result. A code without a row in the map is used
// unchanged.
CmdRespData ProtIngNIpp320::doCmdStoreRC(CmdRespData resp) {
    try {
        if (getLoggerPtr() != nullptr)
            getLoggerPtr()->trace(3, "ProtIngNIpp320::doCmdStoreRC(),enter!");
        const String text = getParamsText();
        if (getLoggerPtr() != nullptr)
            getLoggerPtr()->trace(4, "sRet=%s!", text.c_str());
        // Each STORERC is a message of its own: the last code stands.
        m_answerFields.beginMessage();
        m_answerFields.putName(ING_ANSWER_STORERC, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        // The whole text has to be a number. The 0 put in for unreadable text does not get out,
        // because the branch below replaces it at once.
        const std::optional<int32_t> read = basalt::base::readStrictCount(std::string_view(text.data(), text.size()));
        int32_t code = read.value_or(0);
        if (!read) {
            // No number is no approval: the operation answers "no answer".
            code = RC_NO_DEV_ANSWER;
            if (m_pReceipt != nullptr)
                m_pReceipt->pushRetCode(code);
        } else {
            if (m_pReceipt != nullptr)
                m_pReceipt->pushRetCode(code);
            if (const IngRespCodeRow* map = findIngRespCodeRow(code))
                code = map->nLibCode;
        }
        if (m_nPrintCount > 0)
            setState(LEV_PRINT_OK);
        // Without a receipt the marker for "no code" is used in place of a real one.
        const int32_t last = m_pReceipt != nullptr ? m_pReceipt->getLastRetCode() : ProtIngReceipt::CODE_NO_RET_CODE;
        ProtOptions* opts = getProtOptions();
        // Compared after the mapping, so the rule applies to the library's code; the code kept in
        // the receipt's list is not changed by it.
        if (opts != nullptr && opts->m_sPosType == "castles" && code == RC_CASTLES_FROM)
            code = RC_CASTLES_TO;
        if (ProtIngReceipt::isCodeSuccessful(last)) {
            const String status = String::format("%s=%d", STATUS_RESP_CODE, static_cast<int>(last));
            sendToSubjNewState(LEV_RC_OK, status.c_str(), nullptr);
        } else {
            setState(LEV_RC_ERR);
        }
        setRespCode(code);
        resp.set(enCmdRespOk, nullptr);
        return resp;
    } catch (...) {
        if (getLoggerPtr() != nullptr) {
            getLoggerPtr()->trace(7, "ProtIngNIpp320::doCmdStoreRC(),Unhandled exception!");
            getLoggerPtr()->trace(6, "ProtIngNIpp320::doCmdStoreRC(),return,error!");
        }
        resp.set(enCmdRespEr, nullptr);
        return resp;
    }
}

// Adds one line to the slip. The first line that finds the progress below 21 also marks the slip
// as formed and tells the listeners; later lines are just added to the image.
CmdRespData ProtIngNIpp320::doCmdPrint(CmdRespData resp) {
    try {
        // Counted before anything else, since doCmdStoreRC() and announceReceiptFormed() use the
        // count to see whether any print has come.
        ++m_nPrintCount;
        if (m_pReceipt != nullptr)
            m_pReceipt->setPrintCount(m_nPrintCount);
        const String text = getParamsText();
        if (getProgLevel() < LEV_PRINT_OK) {
            if (m_pReceipt != nullptr)
                m_pReceipt->appendRecImageLine(text.c_str(), true);
            if (m_pState.get() != nullptr)
                m_pState->setState(STATE_SLIP_FORMED);
            setState(LEV_PRINT_OK);
            sendToSubjNewState(LEV_PRINT_OK, STATUS_SLIP_FORMED, nullptr);
        } else if (m_pReceipt != nullptr) {
            m_pReceipt->appendRecImageLine(text.c_str(), false);
        }
        resp.set(enCmdRespOk, nullptr);
        return resp;
    } catch (...) {
        if (getLoggerPtr() != nullptr) {
            getLoggerPtr()->trace(7, "ProtIngNIpp320::doCmdPrint(),Unhandled exception!");
            getLoggerPtr()->trace(6, "ProtIngNIpp320::doCmdPrint(),return,error!");
        }
        resp.set(enCmdRespEr, nullptr);
        return resp;
    }
}

// Answers with data in every case, "1" normally and "0" after an exception. As the status is never
// ER, receiveCommand() does not treat this command as failed.
CmdRespData ProtIngNIpp320::doCmdOpDat(CmdRespData resp) {
    try {
        if (getLoggerPtr() != nullptr) {
            getLoggerPtr()->trace(3, "ProtIngNIpp320::doCmdOpDat(),enter!");
            getLoggerPtr()->trace(3, "sRet=%s!", getParamsText().c_str());
            getLoggerPtr()->trace(3, "ProtIngNIpp320::doCmdOpDat(),return,Ok!");
        }
        resp.set(enCmdRespData, "1", 1);
        return resp;
    } catch (...) {
        if (getLoggerPtr() != nullptr) {
            getLoggerPtr()->trace(3, "ProtIngNIpp320::doCmdOpDat(),Unhandled exception!");
            getLoggerPtr()->trace(3, "ProtIngNIpp320::doCmdOpDat(),return,error!");
        }
        resp.set(enCmdRespData, "0", 1);
        return resp;
    }
}

// Ends the transaction only towards the listeners. The codes are dealt with later, when
// execProtocol() calls workENDTR() and checkAnswer().
CmdRespData ProtIngNIpp320::doCmdEndTr(CmdRespData resp) {
    LogHelper lh(getLoggerPtr(), "doCmdEndTr()");
    try {
        announceReceiptFormed();
        resp.set(enCmdRespOk, nullptr);
        return resp;
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        resp.set(enCmdRespEr, nullptr);
        return resp;
    }
}

// Collects what this request really asked for, so that the answer can be compared with it. The
// operation code is the one noted when the message was built, not the ECR's number. Without a
// request the result is empty.
PpAnswerRequest ProtIngNIpp320::answerRequest() const {
    PpAnswerRequest out;
    const EcrDataRequest* req = m_pRequest.get();
    if (req == nullptr)
        return out;
    const int32_t op = req->getReqType();
    out.oper = m_sSentOper;
    out.rrn = m_sSentRrn;
    out.sendsRrn = !m_sSentRrn.empty();
    // The currency the opening request sent, or the one the receipt records.
    out.currency = req->getCurrency();
    // The same default as doInitiateTrans() wrote to the receipt, so both agree when the request
    // names no currency.
    if (out.currency.empty())
        out.currency = prot::base::getCurrCode(prot::base::CURR_INDEX_DEFAULT);
    out.amountBounded = PpRequestRules().isBoundedOper(op);
    // An amount that cannot be read or is 0, as for a balance request, is left unset instead of
    // being passed on as 0.
    const auto amount = prot::impl::pinpad::PpFieldForms::number(req->getAmount());
    if (amount && *amount > 0)
        out.amount = amount;
    return out;
}

// Called once after the loop, whether it ended well or not, and before finish(). It can turn an
// approval into a refusal but does not turn a refusal into an approval, because a refusing code
// leaves the method early.
void ProtIngNIpp320::checkAnswer() {
    LogHelper lh(getLoggerPtr(), "PINI320::checkAnswer()", false, false);
    try {
        // Nothing of this request came: nothing to weigh. A STORERC taken
        // before the transaction began is weighed as any other.
        if (m_pReceipt == nullptr || m_pRequest.get() == nullptr || (!m_bReqTaken && !m_bDeclineBeforeBegin))
            return;
        // A code that does not approve stays the answer; the check weighs the
        // approvals (and an end without any code, which the session weighs).
        const int32_t rc = m_pReceipt->getResultCode();
        // Three kinds of code go on to the check: 0, 950 for a receipt that never got a code, and
        // the successful ones.
        if (rc != 0 && rc != RC_NO_RESULT && !ProtIngReceipt::isCodeSuccessful(rc))
            return;
        const PpAnswerRequest asked = answerRequest();
        const PpAnswerVerdict verdict = PpAnswerCheck::check(asked, m_answerFields, rc, "");
        if (verdict.approved() && asked.amountBounded) {
            // Without a total of its own the total is what the answer
            // approved: its amount and commission, never the amount asked.
            const prot::impl::pinpad::PpAnswerMoney money = PpAnswerCheck::money(asked, m_answerFields);
            // Until now F_TOTAL has held the amount asked for, written by doInitiateTrans(). A
            // total sent by the pin pad itself is left alone.
            if (!money.ownTotal && money.total)
                m_pReceipt->setParam(prot::base::F_TOTAL, String(std::to_string(*money.total)));
        }
        // Only an answer that could not be read or that contradicts the request overrides the
        // code; with every other verdict the receipt keeps its result.
        if (verdict.kind != PpAnswerVerdict::NotRead && verdict.kind != PpAnswerVerdict::Disagree)
            return;
        lh.trace(6, "The pin pad's code %d is no approval of this request: %s (nRc=%d)!", static_cast<int>(rc),
                 verdict.pszText, static_cast<int>(verdict.nCode));
        // The receipt and the session get the same code and text, so neither still shows the pin
        // pad's approval.
        m_pReceipt->setResultCode(verdict.nCode, verdict.pszText);
        if (prot::sess::ASessObj* sess = getSess())
            sess->sessErrHandler(ERR_GROUP_CODE, verdict.nCode, verdict.pszText);
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
    }
}

// Stores the final code of the operation in the receipt; without a receipt it does nothing. A
// failed settlement is treated differently, since its slip also has to show what went wrong.
void ProtIngNIpp320::setRespCode(int32_t code) {
    if (m_pReceipt == nullptr)
        return;
    if (code != 0 && getOper() == OPER_SETTLEMENT) {
        // The mapped code is replaced by the last one in the receipt's own list, so the slip and
        // the stored result show the same number. With a last code of 5 the slip gets "==== Error
        // 5 ====", then one line per status text and a closing line.
        code = m_pReceipt->getLastRetCode();
        m_pReceipt->appendRecImageLine(String::format("==== Error %d ====", static_cast<int>(code)).c_str(), false);
        for (const String& text : m_pReceipt->getStatusTexts())
            m_pReceipt->appendRecImageLine(text.c_str(), false);
        m_pReceipt->appendRecImageLine("==================", false);
    }
    m_pReceipt->setResultCode(code, "");
}

} // namespace prot::impl::pinpad::ingenico
