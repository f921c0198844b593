/*
 * Runs the payment session for Unipos pin pads on top of the Ingenico session, replacing the
 * receipt, the cancel handling, the dialog exchange and the result commands. A request enters
 * through acceptEvent, which drops the previous dialog result before takeRequest stores the new
 * request, and isContinue then decides whether work on it may go on. Dialog commands leave through
 * sendDlgRequest, which keeps the answer until sessUiIsGetDlgRetCode turns it into the result code
 * that isContinue tests for a cancel. The dialog mutex guards this shared answer and result,
 * because displaying, polling and testing are separate calls.
 */
#include "payvantor/sess/EmvSessUnipos.h"

#include <cstring>

#include "framework/logger/LogHelper.h"
#include "payvantor/sess/CmdSessUnipos.h"
#include "prot/base/ProtCodes.h"
#include "prot/base/ProtOptTable.h"
#include "prot/base/ProtOptions.h"
#include "prot/impl/pinpad/unipos/EvProtUniStatus.h"
#include "prot/impl/pinpad/unipos/ProtUniposReceipt.h"

namespace vantor::impl::emv::sess {

using basalt::base::GRefPtr;
using basalt::base::GSynchAutoLock;
using basalt::logger::LogHelper;
using basalt::ui::UiCmdBase;
using basalt::ui::UiCmdBaseRequest;
using basalt::ui::UiCmdBaseResponce;
using prot::base::AReceipt;
using prot::impl::pinpad::unipos::ProtUniposReceipt;
using String = EmvSessUnipos::String;
namespace pb = prot::base;
namespace ui = basalt::ui;

namespace {

constexpr int LV_DEBUG = 3;
constexpr int LV_INFO = 4;
constexpr int LV_ERROR = 6;
constexpr int LV_FATAL = 7;

constexpr int UI_SEND_ARG = 1000;
constexpr int UI_ANSWER_LONG_MS = 100000;
// A state text waits this much beyond the caller's time for its answer.
constexpr int UI_STATE_EXTRA_MS = 200;

constexpr int RC_USER_CANCEL = 977;

// The dialog mutex: the session name's form with the number 2.
String dlgMutexName(const String& sessName) {
    // Only the part after the last dash is replaced, so "A-B-1" gives "A-B-2"; a name without a
    // dash is kept whole and "-2" is appended.
    const size_t dash = sessName.rfind('-');
    return (dash == String::npos ? sessName : String(sessName, 0, dash)) + "-2";
}

// Operations whose dialog offers the cancel button.
bool hasCancelButton(int operation) {
    switch (operation) {
    case 1:
    case 4:
    case 9:
    case 10:
    case 35:
        return true;
    default:
        return false;
    }
}

} // namespace

EmvSessUnipos::EmvSessUnipos(prot::sess::ISessRuntime* runtime)
    : EmvSessIng(runtime),
      m_pDlgMutex(std::make_unique<basalt::base::GMutex>(dlgMutexName(createSessName()).c_str(),
                                                         basalt::base::GMutex::Scope::Process)) {
    // Setting a time-out here means the base class's fallback for an unset one does not apply to
    // this session.
    setTmOut(prot::sess::enSessTmOutSess, SESS_TMOUT_MS);
}

EmvSessUnipos::~EmvSessUnipos() = default;

basalt::base::IGUnk* EmvSessUnipos::getInterface(const char* name) {
    // The object is handed out as an IGSubject pointer, so a caller must cast back from that base.
    // Other names go straight to AVantorSess, bypassing the lookup of EmvSessIng.
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<basalt::signals::IGSubject*>(this);
    return AVantorSess::getInterface(name);
}

// ---------------------------------------------------------------- initialisation

GRefPtr<AReceipt> EmvSessUnipos::createSessReceipt() {
    return GRefPtr<AReceipt>(new ProtUniposReceipt(this));
}

GRefPtr<AReceipt> EmvSessUnipos::createSessReceiptNew(basalt::logger::ILogger* logger) {
    return GRefPtr<AReceipt>(new ProtUniposReceipt(logger, this));
}

bool EmvSessUnipos::initInstance() {
    LogHelper lh(getLoggerPtr(), "ESU::initInstance");
    try {
        GRefPtr<AReceipt> receipt = createSessReceiptNew(getLoggerPtr());
        // The code is in place before initSession makes this the session receipt, so the session
        // never holds it without a result.
        receipt->setResultCode(950, nullptr);
        initSession(receipt.get(), true, true);
        // The retail-chain edition builds its own receipt image.
        if (pb::ProtOptions* options = getProtOptions()) {
            // This has to follow initSession, which creates the options read here.
            if (options->m_sPosProg == "rovesta")
                receipt->setEditionFlag(1);
        }
        return true;
    } catch (...) {
        lh.setError(-1);
        lh.trace(LV_FATAL, "Unhandled exception!");
        lh.setError(-2);
        return false;
    }
}

// ---------------------------------------------------------------- request intake and time limit

void EmvSessUnipos::acceptEvent(prot::base::APrEvent* event) {
    setSessMark(false);
    LogHelper lh(getLoggerPtr(), "ESU::acceptEvent");
    try {
        {
            // A new request starts without the dialog result of the last one.
            GSynchAutoLock lock(m_pDlgMutex.get());
            // The lock covers only this reset and is released before takeRequest runs. Without the
            // reset, a cancel from the previous request would end the new one at its first
            // isContinue.
            m_nDlgResult = 0;
            m_bDlgAnswer = false;
        }
        takeRequest(event);
    } catch (...) {
        // Marking the request refused makes isContinue answer false, so nothing runs on a
        // half-read request.
        m_bRequestRefused = true;
        lh.trace(LV_FATAL, "Unhandled exception!");
    }
}

bool EmvSessUnipos::isUnLimitedOper(int operation) {
    switch (operation) {
    case 4:
    case 20:
    case 28:
    case 29:
    case 31:
    case 35:
    case 36:
    case 70:
    case 71:
        return true;
    default:
        return false;
    }
}

bool EmvSessUnipos::isContinue() {
    // A refused request ends here without another report to the error handler.
    if (isRequestRefused())
        return false;
    int dlgResult = 0;
    {
        GSynchAutoLock lock(m_pDlgMutex.get());
        // The result is copied under the mutex so that the error handler below runs without
        // holding it. It is filled by sessUiIsGetDlgRetCode, so a cancel pressed in the dialog
        // shows up here only after that method has read it.
        dlgResult = m_nDlgResult;
    }
    if (dlgResult == ui::UI_RET_ERR_CANCEL) {
        if (getLoggerPtr() != nullptr)
            getLoggerPtr()->trace(LV_ERROR, "EmvSessUnipos::isContinue,Error,RC_SV_USER_CANCEL");
        sessErrHandler(pb::ERR_SRC_SVBROVA, RC_USER_CANCEL, nullptr);
        return false;
    }
    if (isCancelRequest()) {
        sessErrHandler(pb::ERR_SRC_SVBROVA, RC_USER_CANCEL, nullptr);
        return false;
    }
    // The base checks come last, so a cancel by the operator is reported ahead of anything they
    // would report.
    return EmvSessIng::isContinue();
}

// With this mapping, detail 969 in group 901 stays 969, while the same detail in another group
// becomes 981.
int EmvSessUnipos::mapSessErr(int nErr, int nErrExt) { return mapOwnGroupErr(nErr, nErrExt); }

// ---------------------------------------------------------------- display

void EmvSessUnipos::addDlgFields(UiCmdBaseRequest* cmd) {
    if (cmd == nullptr || !hasCancelButton(getRequestId()))
        return;
    String option;
    // The stored options take precedence; the runtime property is read only while no options
    // object exists.
    if (pb::ProtOptions* options = getProtOptions())
        option = options->m_sUiDlgBtCancel;
    else
        option = pb::readOption(rtProperties(), pb::OPT_UI_DLG_BT_CANCEL);
    if (String::toInt(option) != 0)
        cmd->setParam("BTSCANCEL", BT_CANCEL_TEXT);
}

// Callers hold the dialog mutex, and uiExchange takes m_uiLock inside it. Code that needs both
// locks must keep this order to avoid a deadlock.
void EmvSessUnipos::sendDlgRequest(bool show) {
    UiCmdBaseRequest cmd(show ? ui::UI_CMD_DLGSHOW : ui::UI_CMD_DLGHIDE);
    setReqPaToDlgShow(&cmd);
    m_nUiReqIdPrev = m_nUiReqId;
    int id = 0;
    String answer;
    const bool got = uiExchange(cmd, UI_SEND_ARG, UI_ANSWER_LONG_MS, &answer, &id);
    m_nUiReqId = id;
    // The exchange has already received this answer, so it is stored for sessUiIsGetDlgRetCode to
    // use before it asks the display again.
    m_sDlgAnswer = got ? answer : String();
    m_bDlgAnswer = got;
}

bool EmvSessUnipos::sessUiOpen(bool show, bool topmost) {
    GSynchAutoLock lock(m_pDlgMutex.get());
    // A new dialog starts without the result of the last one.
    m_nDlgResult = 0;
    m_bDlgAnswer = false;
    const bool opened = openLoader(show, topmost, pb::OPT_UI_PATH_DLG_EXT);
    if (opened) {
        // Set only when the dialog is opened visibly, and kept until sessUiClose; while it is
        // false, sessUiIsGetDlgRetCode does not read any answer.
        if (show)
            m_bDlgShown = true;
        sendDlgRequest(show);
    }
    return opened;
}

bool EmvSessUnipos::sessUiShow(bool show) {
    if (!sessUiIsOpened())
        return false;
    GSynchAutoLock lock(m_pDlgMutex.get());
    sendDlgRequest(show);
    return true;
}

bool EmvSessUnipos::sessUiClose() {
    GSynchAutoLock lock(m_pDlgMutex.get());
    m_bDlgShown = false;
    m_bDlgAnswer = false;
    return closeLoader();
}

bool EmvSessUnipos::sessUiIsShow() {
    GSynchAutoLock lock(m_pDlgMutex.get());
    return m_bDlgShown;
}

int EmvSessUnipos::sessUiIsGetDlgRetCode() {
    try {
        GSynchAutoLock lock(m_pDlgMutex.get());
        // A nonzero result is final for this dialog: later calls return it without reading again,
        // until a new request or sessUiOpen resets it.
        if (!m_bDlgShown || m_nDlgResult != 0)
            return m_nDlgResult;
        String answer;
        bool got = false;
        if (m_bDlgAnswer) {
            answer = m_sDlgAnswer;
            // The stored answer is used once. If it yields 0, the next call polls the display
            // under the last request's id.
            m_bDlgAnswer = false;
            got = true;
        } else {
            got = uiReceive(m_nUiReqId, DLG_RET_READ_MS, answer);
        }
        if (got) {
            UiCmdBaseResponce resp(answer);
            m_nDlgResult = UiCmdBase::getRetDscr(resp.getParam(ui::UI_KEY_RET).c_str())->id;
        }
        return m_nDlgResult;
    } catch (...) {
        if (getLoggerPtr() != nullptr)
            getLoggerPtr()->trace(LV_FATAL, "EmvSessUnipos::sessUiIsGetDlgRetCode(),Unhandled exception!");
        // The caller sees the same 0 as when no answer has come yet.
        return 0;
    }
}

// The text parameter is also an output: an empty text comes back as STATE_NO_MESSAGE, and a
// nonzero ms replaces it with the total time-out.
void EmvSessUnipos::sessUiShowState(String& text, int ms) {
    LogHelper lh(getLoggerPtr(), "ESU::sessUiShowState-------------------------->");
    try {
        const int total = String::toInt(totalTmOutText());
        if (text.empty()) {
            text = STATE_NO_MESSAGE;
            lh.setError(-2);
            return;
        }
        UiCmdBaseRequest cmd(ui::UI_CMD_SETPARAMS);
        cmd.setParam("STATE", text.c_str());
        // With ms 500 and a total of 60, TMOUT is sent as "60" and the wait below is 700 ms. With
        // ms 0 the field is left out and the wait is 200 ms.
        if (ms != 0) {
            text = String::format("%d", total);
            cmd.setParam("TMOUT", text.c_str());
        }
        String answer;
        if (uiExchange(cmd, UI_SEND_ARG, ms + UI_STATE_EXTRA_MS, &answer)) {
            lh.trace(LV_INFO, "showState():%s", answer.c_str());
        } else {
            lh.setError(-1);
            lh.trace(LV_DEBUG, "Error, pszRet = 0");
        }
    } catch (...) {
        lh.trace(LV_FATAL, "Unhandled exception!");
    }
}

int EmvSessUnipos::sessUiMenu(String text, int timeoutMs) {
    LogHelper lh(getLoggerPtr(), "ESU::acceptEvent");
    return EmvSessIng::sessUiMenu(text, timeoutMs);
}

// ---------------------------------------------------------------- pin-pad status

bool EmvSessUnipos::readStatusEvent(basalt::signals::GSubjEvent* event, basalt::signals::IGSubject* subject,
                                    String& status, String& extra, int& level) {
    using prot::impl::pinpad::unipos::EvProtUniStatus;
    if (event != nullptr && event->getInterface(EvProtUniStatus::CLASS_NAME) != nullptr) {
        // An event that answers to the class name but fails the cast is rejected here and not
        // passed to the base reader.
        auto* ev = dynamic_cast<EvProtUniStatus*>(event);
        if (ev == nullptr)
            return false;
        status = ev->getStatus();
        extra = ev->getReceipt();
        level = ev->getLevel();
        return true;
    }
    // The Unipos driver reports through the protocol object's status events.
    return EmvSessIng::readStatusEvent(event, subject, status, extra, level);
}

// ---------------------------------------------------------------- result

void EmvSessUnipos::runResultCommands() {
    // The commands run in a fixed order on the same session; an exception from one skips those
    // after it and passes to the caller.
    CmdSessUniposSetRespCode respCode;
    CmdSessUniposSetTr tr;
    CmdSessUniposCrEcrRespData ecrData;
    respCode.execute(this);
    tr.execute(this);
    ecrData.execute(this);
}

} // namespace vantor::impl::emv::sess
