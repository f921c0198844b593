/*
 * Drives a payment session from request to stored result, and serves as the base for the other
 * pin-pad sessions. initSession fills the receipt and protocol options from the properties,
 * takeRequest reads and checks the request line, and the driver's status events pass through
 * update to the operator display. Between steps isContinue decides whether work may go on; a
 * refused request or an expired limit ends it with a result code sent through sessErrHandler. All
 * display traffic goes through one screenlet guarded by m_uiLock, while the state text and receipt
 * image are guarded by the data lock. Initialisation must come before the first request.
 */
#include "payvantor/sess/EmvSessIng.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "framework/base/GMutex.h"
#include "framework/base/GStringUtils.h"
#include "framework/config/AProperties.h"
#include "framework/logger/LogHelper.h"
#include "framework/signals/GSubjEvent.h"
#include "framework/sys/ASysPath.h"
#include "payvantor/sess/CmdSessIng.h"
#include "prot/base/AProtObj.h"
#include "prot/base/EvProtIngStatus.h"
#include "prot/base/ProtCodes.h"
#include "prot/base/ProtOptTable.h"
#include "prot/base/ProtOptions.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/ecr/EcrEventNewRequest.h"
#include "prot/impl/ecr/simple/EcrLineHead.h"
#include "prot/impl/pinpad/ingenico/ProtIngReceipt.h"

namespace vantor::impl::emv::sess {

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using basalt::base::GSynchAutoLock;
using basalt::logger::LogHelper;
using basalt::ui::UiCmdBase;
using basalt::ui::UiCmdBaseRequest;
using basalt::ui::UiCmdBaseResponce;
using prot::base::AReceipt;
using prot::impl::ecr::EcrDataRequest;
using String = EmvSessIng::String;
namespace pb = prot::base;
namespace ui = basalt::ui;

namespace {

constexpr int LV_TRACE = 2;
constexpr int LV_DEBUG = 3;
constexpr int LV_INFO = 4;
constexpr int LV_ERROR = 6;
constexpr int LV_FATAL = 7;

// Waits of the display exchanges.
constexpr int UI_SEND_ARG = 1000;
// Waits of 100 seconds are for dialog commands and 2 seconds for state updates; uiExchange holds
// the display lock for the whole wait.
constexpr int UI_ANSWER_LONG_MS = 100000;
constexpr int UI_ANSWER_STATE_MS = 2000;
// Longest single wait inside pollAnswer, and so the longest it keeps the display lock at a
// stretch.
constexpr int UI_POLL_MS = 1000;
constexpr int UI_CANCEL_SEND_ARG = 500;
constexpr int UI_CANCEL_ANSWER_MS = 500;

constexpr const char BT_CANCEL_TEXT[] = "Завершить!";
constexpr const char BT_HIDE_TEXT[] = "wewe";
constexpr const char STATE_PRESS_STOP[] = "Нажмите кнопку STOP на пинпаде!";

// The receipt settings copied into a new session receipt.
struct RecSetting {
    const char* key;
    // Used when the property is not set.
    const char* def;
    int32_t param;  // 0: handled apart
};

// Of the rows with param 0, initSession knows the narrow width by its key and treats what is left
// as the line-feed switch. A further row with param 0 would therefore overwrite that switch unless
// it gets a branch of its own.
constexpr RecSetting REC_SETTINGS[] = {
    {"vantor.rec.width", "37", pb::F_WIDTH},
    {"vantor.rec.narrow", "0", 0},
    {"vantor.rec.line.addlf", "1", 0},
    {"vantor.rec.orig", "1", pb::F_ISORIG},
    {"vantor.rec.img", "brief", pb::F_IMGBRIEF},
    {"vantor.rec.title.fee", "КОМИССИЯ БРОВА(АО):", pb::F_TITLEFEE},
    {"vantor.rec.pinentry", "img_img", pb::F_ISPINENTRYFROMIMG},
    {"vantor.rec.settl.amount", "calc", pb::F_SETTLAMOUNT},
    {"vantor.rec.code", "ansi", pb::F_ENCODERECIMG},
    {"vantor.rec.params.trim", "0", pb::F_ISTRIMPARAMS},
    {"vantor.ret.code", "ansi", pb::F_MSGRETCODE},
    {"vantor.rec.hdr.line.1", "", pb::F_HDRL1},
    {"vantor.rec.hdr.line.2", "", pb::F_HDRL2},
    {"vantor.rec.hdr.line.3", "", pb::F_HDRL3},
    {"vantor.rec.hdr.line.4", "", pb::F_HDRL4},
};

bool hasSeparator(const String& text) {
    // Both kinds of slash count, so "data/astate.dat" is a path and "astate.dat" is a bare name.
    return text.find('\\') != String::npos || text.find('/') != String::npos;
}

// The result id of an answer's "RET" value.
int answerRet(const String& answer) {
    UiCmdBaseResponce resp(answer);
    return UiCmdBase::getRetDscr(resp.getParam(ui::UI_KEY_RET).c_str())->id;
}

} // namespace

EmvSessIng::EmvSessIng(prot::sess::ISessRuntime* runtime) : vantor::base::AVantorSess(runtime) {}

EmvSessIng::~EmvSessIng() {
    // An exception leaving a destructor would end the process, so a failure to close is swallowed.
    try {
        // Waits for a display exchange in progress before the plug-in is closed. No closing
        // message is sent here, unlike in sessUiClose.
        std::lock_guard<std::recursive_mutex> g(m_uiLock);
        m_screenlet.uiClose();
    } catch (...) {
    }
}

basalt::base::IGUnk* EmvSessIng::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<basalt::signals::IGSubject*>(this);
    return AVantorSess::getInterface(name);
}

basalt::utils::prop::AProperties* EmvSessIng::rtProperties() {
    // Falls through to the global properties both when there is no runtime and when the runtime
    // has none. Callers still test the result for null.
    if (getRtInst() != nullptr) {
        if (basalt::utils::prop::AProperties* props = getRtInst()->getRtProperties())
            return props;
    }
    return basalt::utils::prop::getGlobalProperties();
}

// ---------------------------------------------------------------- initialisation

void EmvSessIng::initSession(AReceipt* receipt, bool readNarrow, bool completePaths) {
    basalt::utils::prop::AProperties* props = rtProperties();
    // Without properties the receipt keeps the values it was built with, and the steps below still
    // run.
    if (props != nullptr && receipt != nullptr) {
        for (const RecSetting& s : REC_SETTINGS) {
            const bool narrow = std::strcmp(s.key, "vantor.rec.narrow") == 0;
            // Skipping the row leaves the receipt's own narrow width in force, rather than setting
            // it to the default "0".
            if (narrow && !readNarrow)
                continue;
            const String value = props->getProperty(s.key, s.def);
            if (s.param != 0)
                receipt->setParam(s.param, value);
            else if (narrow)
                receipt->setNarrowWidth(String::toInt(value));
            else
                receipt->setAddLineFeed(value != "0");
        }
    }
    // Done whether or not settings were found; a null receipt is passed on as it is.
    setSessReceipt(receipt);

    GRefPtr<pb::ProtOptions> options(new pb::ProtOptions());
    if (props != nullptr) {
        if (completePaths) {
            // The directory of the configuration file serves as the base for the paths completed
            // below.
            GRefPtr<basalt::impl::simple::sys::GSysPathSymple> cfgPath(new basalt::impl::simple::sys::GSysPathSymple(
                props->getProperty("basalt.cfg.filename", "").c_str()));
            const String cfgDir = cfgPath->getDirPath();

            const String stateFile = props->getProperty(pb::OPT_PROT_STATE_FLNAME, "astate.dat");
            // The bare name "astate.dat" gets the configuration directory put in front, while a
            // name with a slash is kept as written.
            if (!hasSeparator(stateFile))
                props->setProperty(pb::OPT_PROT_STATE_FLNAME, cfgDir + stateFile);
            // An empty database setting becomes the configuration directory itself.
            if (props->getProperty(pb::OPT_PROT_DB_DSN, "").empty())
                props->setProperty(pb::OPT_PROT_DB_DSN, cfgDir);
        }
        // Has to follow the path completion: the completed values were written back to props, and
        // the options are read from there.
        options->initInstance(props);
    }
    // The options are stored even without properties, so that getProtOptions users such as
    // totalTmOutText have an object to read.
    putSessData(prot::sess::SESS_KEY_OPTIONS, GRefPtr<GBaseObj>(options.get()));
}

bool EmvSessIng::initInstance() {
    basalt::logger::ILogger* log = getLoggerPtr();
    try {
        GRefPtr<AReceipt> receipt(new prot::impl::pinpad::ingenico::ProtIngReceipt(log));
        // 950 is the starting code, kept until a real result replaces it.
        receipt->setResultCode(950, nullptr);
        initSession(receipt.get(), true, true);
        return true;
    } catch (...) {
        if (log != nullptr) {
            log->trace(LV_FATAL, "EmvSessIng::initInstance(),Unhandled exception!");
            log->trace(LV_ERROR, "EmvSessIng::initInstance(),exit,error!");
        }
        return false;
    }
}

GRefPtr<AReceipt> EmvSessIng::createSessReceipt() {
    // The receipt comes without settings or a result code; initInstance builds its own and does
    // not call this method.
    return GRefPtr<AReceipt>(new prot::impl::pinpad::ingenico::ProtIngReceipt(getLoggerPtr()));
}

// ---------------------------------------------------------------- request intake and time limit

bool EmvSessIng::takeRequest(prot::base::APrEvent* event) {
    // Cleared for each new request, otherwise one refusal would make isContinue stop all later
    // requests of the session.
    m_bRequestRefused = false;
    setNewRequestEvent(event);
    String line;
    // An event of another class leaves the line empty, and the steps below go on with that.
    if (auto* ev = dynamic_cast<prot::impl::ecr::EcrEventNewRequest*>(event))
        line = ev->getRequest();

    GRefPtr<EcrDataRequest> req = getCreateRequest();
    if (req.get() == nullptr) {
        m_bRequestRefused = true;
        // This is the one path that stores no request object, and the false return tells
        // acceptEvent so.
        sessErrHandler(pb::ERR_SRC_SVBROVA, 985, nullptr);
        return false;
    }
    if (!hasKnownProtocol()) {
        // getCreateRequest has answered 985 for the protocol id: the line is
        // not read, no driver runs and no later step overwrites the code.
        m_bRequestRefused = true;
        // The object is kept although it was refused, so that the dialog can still show its
        // fields.
        putSessData(prot::sess::SESS_KEY_REQUEST, GRefPtr<GBaseObj>(req.get()));
        return true;
    }
    // The line check runs only on a line that parsed. Both failures set the refused flag before
    // the error is reported, so isContinue already says no by then.
    if (!readRequestLine(*req, line, getLoggerPtr())) {
        m_bRequestRefused = true;
        req->setRefusedBeforePinPad();
        // The code is sent in group 901, which the mappings in this file pass through unchanged.
        sessErrHandler(pb::ERR_SRC_SVBROVA, prot::impl::pinpad::PpRequestCheck::CODE_REFUSED, nullptr);
    } else if (const std::optional<prot::impl::pinpad::PpRequestRefusal> refusal = checkRequestLine(*req)) {
        m_bRequestRefused = true;
        if (getLoggerPtr() != nullptr)
            getLoggerPtr()->trace(LV_INFO, "%s::takeRequest,nOper=%d,%s", getClassName(),
                                  static_cast<int>(req->getReqType()), refusal->pszText);
        // The refusal brings its own code and text, so the operator's result names the reason.
        sessErrHandler(pb::ERR_SRC_SVBROVA, refusal->nCode, refusal->pszText);
    }
    // Reached by accepted and refused lines alike. True means that a request object exists, not
    // that the request may run; m_bRequestRefused holds that answer.
    putSessData(prot::sess::SESS_KEY_REQUEST, GRefPtr<GBaseObj>(req.get()));
    return true;
}

std::optional<prot::impl::pinpad::PpRequestRefusal> EmvSessIng::checkRequestLine(EcrDataRequest& request) {
    return prot::impl::pinpad::PpRequestCheck::checkLine(request);
}

bool EmvSessIng::readRequestLine(EcrDataRequest& req, const String& line, basalt::logger::ILogger* logger) {
    // The smaller of the two lengths is taken before the cast to int, so a very long line cannot
    // overflow it.
    const int length = static_cast<int>(std::min<size_t>(line.size(), REQUEST_MAX_LEN));
    const bool parsed = req.parse(line.c_str(), length, logger);
    // Only the first REQUEST_MAX_LEN characters are read: a piece that runs
    // past them would go out cut, as a different piece.
    const size_t cut = REQUEST_MAX_LEN;
    // A piece is cut only when the last character read and the first one left out are both
    // non-blank; a space on either side means the limit fell between pieces. A refusal already set
    // by the parser is kept.
    if (line.size() > cut && line[cut - 1] != ' ' && line[cut] != ' ' && req.getPieceRefusal() == nullptr)
        req.setPieceRefusal(prot::impl::ecr::simple::ECR_PIECE_TOO_LONG);
    return parsed;
}

void EmvSessIng::acceptEvent(prot::base::APrEvent* event) {
    setSessMark(false);
    basalt::logger::ILogger* log = getLoggerPtr();
    try {
        if (log != nullptr)
            log->trace(LV_DEBUG, "%s::acceptEvent(),enter", getClassName());
        // A false return leaves without the exit trace; the error has already been reported by
        // then.
        if (!takeRequest(event))
            return;
    } catch (...) {
        // After an exception the request may be half read, so it is treated as refused and
        // isContinue stops the session.
        m_bRequestRefused = true;
        if (log != nullptr)
            log->trace(LV_DEBUG, "%s::acceptEvent(),Unhandled exception!", getClassName());
    }
    if (log != nullptr)
        log->trace(LV_DEBUG, "%s::acceptEvent(),exit", getClassName());
}

void EmvSessIng::acceptInScope(prot::base::APrEvent* event, const char* scope) {
    LogHelper lh(getLoggerPtr(), scope);
    setSessMark(false);
    try {
        // The return value is not needed here, because the refused flag already tells later steps
        // what happened.
        takeRequest(event);
    } catch (...) {
        m_bRequestRefused = true;
        lh.setError(-1);
        lh.trace(LV_FATAL, "Unhandled exception!");
    }
}

bool EmvSessIng::isUnLimitedOper(int operation) {
    // These operations may outlast the limit, but only for sessions using EmvSessIng::isContinue;
    // isWithinSessTimeLimit does not look at the list.
    switch (operation) {
    case 4:
    case 28:
    case 29:
    case 31:
    case 35:
    case 36:
        return true;
    default:
        return false;
    }
}

bool EmvSessIng::isContinue() {
    // A refused request keeps the result that refused it and runs nothing.
    if (m_bRequestRefused)
        return false;
    // Time left is tested before the operation, so the exemption matters only once the time has
    // run out.
    if (getSessTmLeft() > 0)
        return true;
    if (isUnLimitedOper(getRequestId()))
        return true;
    if (getLoggerPtr() != nullptr) {
        // A timer stopped before its time (a driver whose pin-pad line
        // failed stops it) is no time-out: the log says which it was.
        basalt::sys::ATimer* timer = getSessTimer();
        // A timer that is no longer running points to an early stop; only the log text differs,
        // and the result is 969 in both cases.
        if (timer != nullptr && !timer->isStarted())
            getLoggerPtr()->trace(LV_ERROR, "EmvSessIng::isContinue,Error,the session was stopped: the pin pad's "
                                            "line failed, no time ran out");
        else
            getLoggerPtr()->trace(LV_ERROR, "EmvSessIng::isContinue,Error,TmOut");
    }
    // The check has a side effect: each call past the limit reports 969 again, so it should not be
    // used as a plain query.
    sessErrHandler(pb::ERR_SRC_SVBROVA, 969, nullptr);
    return false;
}

bool EmvSessIng::isWithinSessTimeLimit(const char* tmOutText) {
    // A refused request keeps the result that refused it and runs nothing.
    if (m_bRequestRefused)
        return false;
    const int64_t limit = getTmOut(prot::sess::enSessTmOutSess, SESS_TMOUT_DEFAULT_MS);
    // The session timer runs from the session's start time.
    basalt::sys::ATimer* timer = getSessTimer();
    // A timer that is missing or not running counts as 0 ms elapsed, so such a session is still
    // within its limit. EmvSessIng::isContinue judges by the time left instead.
    const int64_t elapsed = timer != nullptr && timer->isStarted() ? timer->getElapsed() : 0;
    // The limit itself still counts as in time: with 500000 ms, an elapsed 500000 passes and
    // 500001 does not.
    if (elapsed <= limit)
        return true;
    if (getLoggerPtr() != nullptr)
        getLoggerPtr()->trace(LV_ERROR, "%s", tmOutText);
    sessErrHandler(pb::ERR_SRC_SVBROVA, 969, nullptr);
    return false;
}

// ---------------------------------------------------------------- error mapping

int EmvSessIng::mapErrCode(int nErr, int nErrExt) {
    // Translates a code of the reporting group into a session result code. Group 901 already uses
    // session codes and is not translated.
    switch (nErr) {
    case pb::ERR_SRC_SVBROVA:
        return nErrExt;
    case pb::ERR_SRC_SVHYPER:
        return nErrExt == 6 ? 958 : 981;
    case pb::ERR_SRC_I3070:
        // For example 7 becomes 969, the code also used for the session time limit, and 27 and 30
        // both become 977. A number not listed ends as 981.
        switch (nErrExt) {
        case 5: return 967;
        case 6: return 968;
        case 7: return 969;
        case 9: return 985;
        case 10: return 983;
        case 21: return 970;
        case 22: return 978;
        case 27:
        case 30: return 977;
        case 29: return 996;
        case 31: return 993;
        default: return 981;
        }
    case pb::ERR_SRC_IPP320:
        return 0;
    default:  // 902, 904 and every other group
        return 981;
    }
}

// For example (901, 969) gives 969, while (902, 5) gives 981 and the detail survives only in the
// log.
int EmvSessIng::mapOwnGroupErr(int nErr, int nErrExt) { return nErr == pb::ERR_SRC_SVBROVA ? nErrExt : 981; }

int EmvSessIng::mapSessErr(int nErr, int nErrExt) { return mapErrCode(nErr, nErrExt); }

int EmvSessIng::sessErrHandler(int nErr, int nErrExt, const char* text) {
    // Mapped before the try block, so the catch branch still has a code to return.
    const int code = mapSessErr(nErr, nErrExt);
    try {
        if (getLoggerPtr() != nullptr)
            getLoggerPtr()->trace(LV_INFO, "%s::sessErrHandler,nErr=%d(%s),nErrExt=%d,nCode=%d", getClassName(), nErr,
                                  pb::getErrSourceName(nErr), nErrExt, code);
        // Without a runtime the code is not recorded, and the caller gets the mapped value only.
        if (getRtInst() == nullptr)
            return code;
        getRtInst()->runtimeErrorHandler(code, text, false);
        // Returns what the runtime now holds, which need not be the code just passed in.
        return getRtResultCode();
    } catch (...) {
        if (getLoggerPtr() != nullptr)
            getLoggerPtr()->trace(LV_FATAL, "%s::sessErrHandler,Unhandled exception!", getClassName());
        return code;
    }
}

// ---------------------------------------------------------------- display

String EmvSessIng::totalTmOutText() {
    // The options object comes first; the property is read only while the session has no options,
    // as before initSession.
    if (pb::ProtOptions* options = getProtOptions())
        return options->m_sTmOutTotalSession;
    return pb::readOption(rtProperties(), pb::OPT_PROT_SESS_TMOUT_TOTAL);
}

int EmvSessIng::uiSend(const char* text, int sendArg) {
    // The mutex is recursive because uiExchange already holds it when it calls uiSend and
    // uiReceive; a plain mutex would lock itself out there.
    std::lock_guard<std::recursive_mutex> g(m_uiLock);
    return m_screenlet.uiSend(text, sendArg);
}

bool EmvSessIng::uiReceive(int msgId, int timeoutMs, String& answer) {
    std::lock_guard<std::recursive_mutex> g(m_uiLock);
    const char* text = m_screenlet.uiReceive(msgId, timeoutMs);
    // No answer in time leaves the caller's string unchanged.
    if (text == nullptr)
        return false;
    // Copied while the lock is still held, before another caller can use the screenlet again.
    answer = text;
    return true;
}

bool EmvSessIng::uiExchange(UiCmdBaseRequest& cmd, int sendArg, int timeoutMs, String* answer, int* msgId) {
    // Send and receive as one step: an answer of another caller's command
    // cannot wake this receive between the two.
    std::lock_guard<std::recursive_mutex> g(m_uiLock);
    // The id ties the answer to this command, and the receive below waits for that id.
    const int id = uiSend(cmd.toString(), sendArg);
    // Handed out even if no answer follows, so a caller can listen for a later one; the cancel
    // button depends on this.
    if (msgId != nullptr)
        *msgId = id;
    String text;
    // The lock stays held for up to timeoutMs, and other display callers wait that long.
    const bool got = uiReceive(id, timeoutMs, text);
    if (got) {
        UiCmdBaseResponce resp(text);
        resp.accept(this);
    }
    // Emptied on failure so that the caller does not take an older text for the answer.
    if (answer != nullptr)
        *answer = got ? text : String();
    return got;
}

bool EmvSessIng::pollAnswer(int msgId, int timeoutMs, String& answer) {
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    // The steady clock is used so that a change of the system time cannot stretch or shorten the
    // wait. A negative time-out is raised to 0 and returns false at once.
    const Clock::time_point deadline = Clock::now() + milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        // Waiting in slices frees the display lock in between, so state updates can get through
        // while the operator decides. A time-out of 3500 ms gives waits of about 1000, 1000, 1000
        // and 500 ms.
        const int wait = static_cast<int>(std::min<long long>(left, UI_POLL_MS));
        const Clock::time_point started = Clock::now();
        if (uiReceive(msgId, wait, answer))
            return true;
        // A loader without a plug-in (or a wake-up meant for another answer)
        // comes back at once: do not spin.
        if (Clock::now() - started < milliseconds(10))
            std::this_thread::sleep_for(milliseconds(std::min<long long>(left, 50)));
    }
}

void EmvSessIng::setReqPaToDlgShow(UiCmdBaseRequest* cmd) {
    if (cmd == nullptr)
        return;
    // The reference is held for the whole method, so the request cannot be released while its
    // fields are read.
    GRefPtr<GBaseObj> obj = getSessData(prot::sess::SESS_KEY_REQUEST);
    auto* req = dynamic_cast<EcrDataRequest*>(obj.get());
    const char* version = getRtInst() != nullptr ? getRtInst()->getVersionDescription() : "";
    cmd->setParam("TITLE", String::format("%s /%s/", getDlgTitle(), version != nullptr ? version : "").c_str());
    // Before a request is stored the dialog still gets its title, messages and time-out, only
    // without the request fields.
    if (req != nullptr) {
        cmd->setParam("ECRID", req->getReqEcrIdStr().c_str());
        cmd->setParam("RECID", req->getReceiptIdStr().c_str());
        cmd->setParam("OPER", req->getReqTypeName().c_str());
        cmd->setParam("AMOUNT", req->getAmountWithCurrency().c_str());
    }
    cmd->setParam("MSG", DLG_MSG_PROCESSING);
    cmd->setParam("STATE", DLG_MSG_PROCESSING);
    // Called after the common fields and before TMOUT, so a TMOUT set there would be set again
    // below.
    addDlgFields(cmd);
    cmd->setParam("TMOUT", totalTmOutText().c_str());
}

void EmvSessIng::visit(UiCmdBaseResponce* cmd) {
    // Answers are only logged here; the callers read their results from the answer text.
    if (cmd != nullptr && getLoggerPtr() != nullptr && cmd->getCmd() != nullptr)
        getLoggerPtr()->trace(LV_TRACE, "EmvSessIng::visit(),answer %d", static_cast<int>(cmd->getCmd()->id));
}

void EmvSessIng::visit(UiCmdBaseRequest* cmd) {
    // Only a show command is filled in, so a hide command sent by sessUiShow goes out without
    // dialog fields.
    if (cmd != nullptr && cmd->getCmd() != nullptr && cmd->getCmd()->id == ui::UI_CMD_DLGSHOW)
        setReqPaToDlgShow(cmd);
}

bool EmvSessIng::openLoader(bool show, bool topmost, const char* secondKey) {
    String plugin;
    String second;
    // The plug-in settings come from the global properties, even when the runtime has its own.
    // Without them both names stay empty.
    if (basalt::utils::prop::AProperties* global = basalt::utils::prop::getGlobalProperties()) {
        plugin = global->getProperty(pb::OPT_UI_DLL_DOP, "");
        // The session kind chooses this key: sessUiOpen and openDlgOfSessBase differ in nothing
        // else.
        second = global->getProperty(secondKey, "");
    }
    std::lock_guard<std::recursive_mutex> g(m_uiLock);
    return m_screenlet.uiOpen(show, topmost, getLoggerPtr(), plugin, second);
}

bool EmvSessIng::closeLoader() {
    std::lock_guard<std::recursive_mutex> g(m_uiLock);
    return m_screenlet.uiClose();
}

void EmvSessIng::sendDlgWithFields(bool show) {
    UiCmdBaseRequest cmd(show ? ui::UI_CMD_DLGSHOW : ui::UI_CMD_DLGHIDE);
    // Fills the fields for hiding too, which is how it differs from sessUiShow.
    setReqPaToDlgShow(&cmd);
    uiExchange(cmd, UI_SEND_ARG, UI_ANSWER_LONG_MS, nullptr);
}

bool EmvSessIng::sessUiOpen(bool show, bool topmost) {
    const bool opened = openLoader(show, topmost, "path.payvantor.cfg");
    // The dialog is sent only to an opened plug-in, and its answer does not change the return
    // value.
    if (opened)
        sendDlgWithFields(show);
    return opened;
}

bool EmvSessIng::openDlgOfSessBase(bool show, bool topmost) {
    const bool opened = openLoader(show, topmost, pb::OPT_UI_PATH_DLG_EXT);
    if (opened)
        sendDlgWithFields(show);
    return opened;
}

bool EmvSessIng::showDlgOfSessBase(bool show) {
    // True from this method means that the command was sent, not that the display answered.
    if (!sessUiIsOpened())
        return false;
    sendDlgWithFields(show);
    return true;
}

bool EmvSessIng::sessUiIsOpened() {
    std::lock_guard<std::recursive_mutex> g(m_uiLock);
    return m_screenlet.uiIsOpened();
}

bool EmvSessIng::sessUiShow(bool show) {
    if (!sessUiIsOpened())
        return false;
    UiCmdBaseRequest cmd(show ? ui::UI_CMD_DLGSHOW : ui::UI_CMD_DLGHIDE);
    // The visitor call comes back to visit above, which adds the dialog fields to a show command
    // before it is sent.
    cmd.accept(this);
    uiExchange(cmd, UI_SEND_ARG, UI_ANSWER_LONG_MS, nullptr);
    return true;
}

bool EmvSessIng::sessUiClose() {
    // A local copy is needed because sessUiShowState overwrites its argument.
    String state = STATE_ENDPROC;
    // The last state has to go out before closeLoader, while there is still a plug-in to show it.
    // The non-zero flag only adds the time-out; its size is not used.
    sessUiShowState(state, 1000);
    return closeLoader();
}

void EmvSessIng::sessUiShowState(String& text, int flag) {
    basalt::logger::ILogger* log = getLoggerPtr();
    // The text is an in and out argument: an empty one comes back as the placeholder, and the
    // display is not called.
    if (text.empty()) {
        text = STATE_NO_MESSAGE;
        return;
    }
    UiCmdBaseRequest cmd(ui::UI_CMD_SETPARAMS);
    cmd.setParam("STATE", text.c_str());
    if (flag != 0) {
        // Passing through a number gives the display plain digits, whatever form the setting has.
        const String tmOut = String::format("%d", String::toInt(totalTmOutText()));
        cmd.setParam("TMOUT", tmOut.c_str());
        // The caller's state text is replaced by the time-out, so with a total of 300 it comes
        // back as "300".
        text = tmOut;
    }
    String answer;
    if (uiExchange(cmd, UI_SEND_ARG, UI_ANSWER_STATE_MS, &answer)) {
        if (log != nullptr)
            log->trace(LV_DEBUG, "--------->>>>>>>%s::showState():%s", getClassName(), answer.c_str());
    } else if (log != nullptr) {
        log->trace(LV_DEBUG, "--------->>>>>>>%s::showState():Error", getClassName());
    }
}

int EmvSessIng::sessUiMenu(String text, int timeoutMs) {
    try {
        UiCmdBaseRequest cmd(ui::UI_CMD_GETPARAMS);
        // The menu entries follow a fixed prefix: the text "A" is sent as "1,2,A".
        cmd.setParam("MENU", String::format("1,2,%s", text.c_str()).c_str());
        // Sent and polled separately rather than through uiExchange, which would hold the display
        // lock for as long as the operator thinks.
        const int msgId = uiSend(cmd.toString(), timeoutMs);
        String answer;
        if (!pollAnswer(msgId, timeoutMs, answer))
            return -1;
        // The menu answer is already copied, so this extra exchange cannot disturb it.
        if (m_bMenuRestoresMsg) {
            UiCmdBaseRequest back(ui::UI_CMD_SETPARAMS);
            back.setParam("MSG", DLG_MSG_PROCESSING);
            uiExchange(back, 10000, UI_ANSWER_LONG_MS, nullptr);
        }

        UiCmdBaseResponce resp(answer);
        // OK gives the number entered, cancel and empty give -1 like a time-out, and any other
        // result gives the message id.
        switch (UiCmdBase::getRetDscr(resp.getParam(ui::UI_KEY_RET).c_str())->id) {
        case ui::UI_RET_OK:
            return String::toInt(resp.getParam(ui::UI_KEY_INLINE));
        case ui::UI_RET_ERR_CANCEL:
        case ui::UI_RET_ERR_EMPTY:
            return -1;
        default:
            return msgId;
        }
    } catch (...) {
        if (getLoggerPtr() != nullptr)
            getLoggerPtr()->trace(LV_FATAL, "%s::sessUiMenu(),Unhandled exception!", getClassName());
        return -1;
    }
}

int EmvSessIng::sessUiYesNo(String text, int timeoutMs) {
    try {
        if (basalt::logger::ILogger* log = getLoggerPtr()) {
            log->dumpText(LV_TRACE, "sessUiYesNo(1):", text.data(), static_cast<int>(text.size()), 0);
            log->dumpText(LV_TRACE, "sessUiYesNo(2):", text.data(), static_cast<int>(text.size()), 0);
            log->dumpText(LV_TRACE, "sessUiYesNo(3):", text.data(), static_cast<int>(text.size()), 0);
        }
        UiCmdBaseRequest cmd(ui::UI_CMD_GETPARAMS);
        cmd.setParam("YESNO", text.c_str());
        const int msgId = uiSend(cmd.toString(), timeoutMs);
        String answer;
        // No answer in time counts as No.
        if (!pollAnswer(msgId, timeoutMs, answer))
            return 0;
        // Yes is 1 and cancel is 0. An empty result has no case of its own here, unlike in the
        // menu, and so returns the message id.
        switch (answerRet(answer)) {
        case ui::UI_RET_OK:
            return 1;
        case ui::UI_RET_ERR_CANCEL:
            return 0;
        default:
            return msgId;
        }
    } catch (...) {
        if (getLoggerPtr() != nullptr)
            getLoggerPtr()->trace(LV_FATAL, "%s::sessUiMenu(),Unhandled exception!", getClassName());
        return 0;
    }
}

bool EmvSessIng::sessUiShowCancelButton() {
    basalt::logger::ILogger* log = getLoggerPtr();
    if (log != nullptr)
        log->trace(LV_DEBUG, "%s::showCancelButton(),enter", getClassName());
    String off;
    if (pb::ProtOptions* options = getProtOptions())
        off = options->m_sSessTmBtCanceOff;
    else
        off = pb::readOption(rtProperties(), pb::OPT_PROT_SESS_TMOUT_BTCANCEL_OFF);
    String answer;
    // A value of 0 puts a cancel button on the display; 1 or more asks the operator to press STOP
    // on the pin pad instead.
    if (String::toInt(off) < 1) {
        UiCmdBaseRequest cmd(ui::UI_CMD_GETPARAMS);
        cmd.setParam("BTSCANCEL", BT_CANCEL_TEXT);
        int msgId = 0;
        uiExchange(cmd, UI_CANCEL_SEND_ARG, UI_ANSWER_STATE_MS, &answer, &msgId);
        // Kept so that sessUiIsCancelPressed can wait for the button press under the same id.
        m_nCancelBtnMsgId = msgId;
        // Only an id below 1 is a failure; a sent command that got no answer within 2 seconds
        // still returns true.
        if (msgId < 1) {
            if (log != nullptr)
                log->trace(LV_DEBUG, "%s::showCancelButton(),exit,3", getClassName());
            return false;
        }
        if (log != nullptr)
            log->trace(LV_DEBUG, "%s::showCancelButton(),exit,2,%s", getClassName(), answer.c_str());
        return true;
    }
    // This branch shows a hint only and leaves m_nCancelBtnMsgId as it was.
    UiCmdBaseRequest cmd(ui::UI_CMD_SETPARAMS);
    cmd.setParam("STATE", STATE_PRESS_STOP);
    cmd.setParam("TMOUT", String::format("%d", String::toInt(totalTmOutText())).c_str());
    uiExchange(cmd, UI_SEND_ARG, UI_ANSWER_STATE_MS, &answer);
    if (log != nullptr)
        log->trace(LV_DEBUG, "%s::showCancelButton(),exit,1,%s", getClassName(), answer.c_str());
    return true;
}

bool EmvSessIng::sessUiHideCancelButton() {
    UiCmdBaseRequest cmd(ui::UI_CMD_GETPARAMS);
    cmd.setParam("BTHCANCEL", BT_HIDE_TEXT);
    // Sends without waiting for an answer. The stored id now belongs to the hide command, so a
    // later sessUiIsCancelPressed no longer listens for the show command.
    m_nCancelBtnMsgId = uiSend(cmd.toString(), UI_CANCEL_SEND_ARG);
    return m_nCancelBtnMsgId >= 1;
}

bool EmvSessIng::sessUiIsCancelPressed() {
    String answer;
    // One call can take up to 500 ms with the display lock held, and silence means that the button
    // was not pressed.
    if (!uiReceive(m_nCancelBtnMsgId, UI_CANCEL_ANSWER_MS, answer))
        return false;
    return answerRet(answer) == ui::UI_RET_ERR_CANCEL;
}

// ---------------------------------------------------------------- pin-pad status

bool EmvSessIng::readStatusEvent(basalt::signals::GSubjEvent* event, basalt::signals::IGSubject* subject,
                                 String& status, String& extra, int& level) {
    if (event == nullptr || event->getInterface(pb::EvProtIngStatus::CLASS_NAME) == nullptr)
        return false;
    auto* ev = dynamic_cast<pb::EvProtIngStatus*>(event);
    // The name alone does not settle the class, so the cast result is tested too.
    if (ev == nullptr)
        return false;
    // If the subject is not a protocol object, level keeps the value that update put in, so the
    // last known level survives.
    status = ev->getStatus();
    extra = ev->getExtra();
    // The level the protocol object reported with this status.
    if (auto* prot = dynamic_cast<pb::AProtObj*>(subject))
        level = prot->getProtLevel();
    return true;
}

void EmvSessIng::update(basalt::signals::IGSubject* subject) {
    try {
        if (subject == nullptr || subject->isEventQueueEmpty())
            return;
        GRefPtr<basalt::signals::GSubjEvent> event;
        subject->getEvent(event);
        String status;
        String extra;
        // Preset with the last level for readers that have none to report.
        int level = m_nLastLevel;
        // Events that the reader does not know are dropped here, before the session is touched.
        if (!readStatusEvent(event.get(), subject, status, extra, level))
            return;
        String shown;
        {
            // Message, image and level change under one lock, so they belong to the same event for
            // readers that take it.
            GSynchAutoLock lock(getDataLock());
            setSessStateMsg(status.c_str());
            // Empty extra text leaves the earlier receipt image alone.
            if (!extra.empty() && getRtInst() != nullptr) {
                if (pb::GAsynchState* st = getRtInst()->getAsynchStateAct())
                    st->setRecImage(extra.c_str(), 1);
            }
            m_nLastLevel = level;
            // Copied under the lock, so a later event cannot change the text between here and the
            // display call.
            shown = getSessStateMsg();
        }
        // The display is called with no data lock held.
        sessUiShowState(shown, 0);
    } catch (...) {
        if (getLoggerPtr() != nullptr)
            getLoggerPtr()->trace(LV_DEBUG, "%s::update,Unhandled exception!", getClassName());
    }
}

// ---------------------------------------------------------------- result

bool EmvSessIng::clearAuthResult() { return true; }

void EmvSessIng::runResultCommands() {
    CmdSessIngSetRespCode respCode;
    CmdSessIngSetTr tr;
    CmdSessIngCreatetEcrRespData ecrData;
    // The response code and the transaction step run before the response data is created. A
    // derived session replaces the whole sequence by overriding this method, as the Castles one
    // does.
    respCode.execute(this);
    tr.execute(this);
    ecrData.execute(this);
}

bool EmvSessIng::setAuthResult() {
    basalt::logger::ILogger* log = getLoggerPtr();
    try {
        if (log != nullptr)
            log->trace(LV_DEBUG, "%s::setAuthResult(),enter!", getClassName());
        // An exception from one of the commands skips the remaining ones, and the catch below
        // reports it as false. Work done by the earlier commands is not undone here.
        runResultCommands();
        if (log != nullptr)
            log->trace(LV_DEBUG, "%s::setAuthResult(),exit,Ok!", getClassName());
        return true;
    } catch (...) {
        if (log != nullptr) {
            log->trace(LV_FATAL, "AEmvSessBase::setAuthResult(),Unhandled exception!");
            log->trace(LV_ERROR, "%s::setAuthResult(),exit,false!", getClassName());
        }
        return false;
    }
}

} // namespace vantor::impl::emv::sess
