/*
 * Carries a request string through a session to a result line. authRequest resets the shared
 * status, hands the request to the session as an event, lets the parameter builders complete it,
 * creates and runs the pin-pad protocol object, and then asks getRtResultStr for the answer. The
 * outcome lives in three places: the runtime's result line, the session's receipt and the current
 * status object. getRtResultStr brings them together and copies the line into one process-wide
 * buffer. prepareStatus has to come first, because getRtResultStr fetches a receipt image only
 * while the status object holds none.
 */
#include "payvantor/app/VantorRtInstEmv.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "framework/base/GCardMask.h"
#include "framework/logger/LogHelper.h"
#include "framework/logger/LogLevels.h"
#include "payvantor/app/VantorReqParams.h"
#include "payvantor/sess/EmvSessIng.h"
#include "prot/base/ProtCodes.h"
#include "prot/base/ProtOptTable.h"
#include "prot/base/ProtOptions.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/ecr/EcrEventNewRequest.h"
#include "prot/impl/pinpad/factory/PrPinpadFactory.h"

namespace vantor::impl::emv::app {

using basalt::base::GRefPtr;
using basalt::logger::LogHelper;
using prot::sess::ASessObj;
using String = VantorRtInstEmv::String;

// These flags belong to the process, not to one runtime object. After a start they read
// initialized=true, released=false; after a completed release, false and true; after a release
// that could not close the main session, false and false, so that the next release tries again.
std::atomic<bool> VantorRtInstEmv::g_bIsInitialized{false};
std::atomic<bool> VantorRtInstEmv::g_bIsReleazed{false};

namespace {

// Held while an answer is written into the buffer below, not while a caller reads it through the
// returned pointer.
constinit std::mutex g_answerLock;
// One buffer serves every session. The pointers returned by authRequest, answerRefused and
// getRtResultStr can point here, so a caller that needs the text for longer must copy it before
// the next answer overwrites it.
char g_answerBuffer[VantorRtInstEmv::ANSWER_BUFFER_SIZE];

// The result line of a missing session or of an empty result: 981 "".
String emptySystemErrorLine() {
    return prot::base::formatResultLine(VantorRtInstEmv::RC_SV_SYSTEM_ERROR, "");
}

}  // namespace

bool VantorRtInstEmv::isTidText(const String& value) {
    // An empty value is rejected here, because the scan below would end at once with i == n == 0
    // and accept it. getInfo relies on this to stop at the first terminal id that is not set.
    if (value.empty())
        return false;
    size_t i = 0;
    const size_t n = value.size();
    while (i < n && value[i] == ' ')
        ++i;
    while (i < n && value[i] >= '0' && value[i] <= '9')
        ++i;
    while (i < n && value[i] == ' ')
        ++i;
    // The value passes only if blanks, digits and blanks, in that order, used it up. " 12 " ends
    // with i = 4 = n and passes; "12 3" stops at the 3 with i = 3 while n = 4 and fails.
    return i == n;
}

VantorRtInstEmv::VantorRtInstEmv()
    : m_pParams(new payvantor::app::VantorReqParams(this, m_pSessions.get(), getRtLogger())) {}

VantorRtInstEmv::~VantorRtInstEmv() {
    // The sessions go before the parameter builders that point at them.
    m_pSessions.reset();
    m_pParams.reset();
}

void VantorRtInstEmv::update(basalt::signals::IGSubject*) {}

bool VantorRtInstEmv::initInstance(const char* envName, const char* cfgPath) {
    const bool ok = basalt::app::ARtInst::initInstance(envName, cfgPath);
    // The builders log through the runtime's logger, which the load replaced.
    try {
        // The new builders are constructed before reset replaces the old ones, so an exception
        // here leaves the earlier builders in place, and the result of the load is still what the
        // caller gets.
        m_pParams.reset(new payvantor::app::VantorReqParams(this, m_pSessions.get(), getRtLogger()));
    } catch (...) {
    }
    return ok;
}

// The status pair lives on the heap from its first use until the library's
// unload frees it: at process exit the unload runs after the static
// destructors, and the runtime it releases still reports to the pair.
namespace {
// Guards the two pointers, that is, creation and detaching. The contents of the status objects are
// used after the lock is released.
constinit std::mutex g_statusLock;
prot::base::GAsynchState* g_pTrDataAct = nullptr;
prot::base::GAsynchState* g_pTrDataPrev = nullptr;
}  // namespace

prot::base::GAsynchState& VantorRtInstEmv::getTrDataAct() {
    // Creates the object on first use. The reference stays valid until releaseStatusObjects; a
    // call after that creates a new, empty object, so no reference should be kept across the
    // unload.
    std::lock_guard<std::mutex> guard(g_statusLock);
    if (g_pTrDataAct == nullptr)
        g_pTrDataAct = new prot::base::GAsynchState();
    return *g_pTrDataAct;
}

prot::base::GAsynchState& VantorRtInstEmv::getTrDataPrev() {
    std::lock_guard<std::mutex> guard(g_statusLock);
    if (g_pTrDataPrev == nullptr)
        g_pTrDataPrev = new prot::base::GAsynchState();
    return *g_pTrDataPrev;
}

void VantorRtInstEmv::releaseStatusObjects() {
    prot::base::GAsynchState* act = nullptr;
    prot::base::GAsynchState* prev = nullptr;
    {
        // The pointers are detached under the lock and deleted after it, so the destructors run
        // without the lock held. A second call finds null pointers, and deleting null does
        // nothing.
        std::lock_guard<std::mutex> guard(g_statusLock);
        act = g_pTrDataAct;
        prev = g_pTrDataPrev;
        g_pTrDataAct = nullptr;
        g_pTrDataPrev = nullptr;
    }
    delete act;
    delete prev;
}

prot::base::GAsynchState* VantorRtInstEmv::getAsynchStateAct() {
    return &getTrDataAct();
}

prot::base::GAsynchState* VantorRtInstEmv::getAsynchStatePrev() {
    return &getTrDataPrev();
}

// ---- result line

int VantorRtInstEmv::runtimeErrorHandler(int code, const char* text, bool bIsInitial) {
    // Builds the line from the code's standard text, with the extra text appended after a colon if
    // there is any, and stores it as the runtime's result. It replaces whatever line was there, so
    // the last call before getRtResultStr decides the answer. bIsInitial only labels the log
    // entry. The code is returned unchanged even if building the line fails, which lets callers
    // report and return in one expression.
    try {
        String descr = prot::base::getRespCodeText(code);
        if (text != nullptr && *text != '\0') {
            descr += ":";
            descr += text;
        }
        const String line = prot::base::formatResultLine(code, descr.c_str());
        // Result lines may carry card data: the line is logged as a masked copy.
        if (code != 0 && getRtLogger() != nullptr)
            getRtLogger()->trace(2, "###rtErrHndl:bIsInitial=%s,sErr=%s!", bIsInitial ? "true" : "false",
                                 basalt::base::maskCardData(line.c_str()).c_str());
        // The stored line is the unmasked one, since it becomes the answer; masking applies to the
        // logged copy alone.
        setRtResultStr(line.c_str());
    } catch (...) {
    }
    return code;
}

int VantorRtInstEmv::executeApp() {
    return -1;
}

uint32_t VantorRtInstEmv::getVersion() {
    const uint32_t v = m_version.getVersion();
    if (getRtLogger() != nullptr)
        getRtLogger()->trace(4, "###Version=%d", static_cast<int>(v));
    return v;
}

const char* VantorRtInstEmv::getVersionDescription() {
    const char* d = m_version.getDescription();
    if (getRtLogger() != nullptr)
        getRtLogger()->trace(4, "###Version descr=%s", d);
    return d;
}

// ---- start and stop

int32_t VantorRtInstEmv::initRtInstance() {
    // A repeated start opens nothing and returns 1. The same value stands for a failed start, so 1
    // alone does not tell a caller which of the two happened.
    if (g_bIsInitialized.load())
        return 1;
    int32_t ret = 1;
    try {
        runtimeErrorHandler(RC_NO_ANSWER, nullptr, true);
        basalt::logger::ALogger* log = getRtLogger();
        const String hashes(73, '#');
        log->trace(4, "%s", hashes.c_str());
        log->trace(4, "###VantorRtInstEmv::initRtInstance(),enter");
        log->trace(4, "%s", hashes.c_str());
        log->trace(3, "###Create a new sessions!");
        ASessObj* sess = openMainSession();
        if (sess != nullptr) {
            // The id is taken before the session is initialized, so it is already in ret when the
            // session's own setup starts. An exception from that setup still turns the result into
            // 1 in the handler below.
            ret = sess->getSessId();
            sess->initInstance();
            log->trace(4, "###VantorRtInstEmv::initRtInstance(),exit,nRet=%d", ret);
        } else {
            log->trace(3, "###VantorRtInstEmv::initRtInstance(),exit,2,error");
            ret = 1;
        }
    } catch (...) {
        try {
            getRtLogger()->trace(7, "Unhandled exception!");
        } catch (...) {
        }
        ret = 1;
    }
    // Set whatever the outcome, so after a failed start the next call also returns 1 at the top.
    // Only releaseRtInstance clears the flag and lets a start run again.
    g_bIsInitialized.store(true);
    g_bIsReleazed.store(false);
    return ret;
}

bool VantorRtInstEmv::releaseRtInstance(int32_t nIdInst) {
    // With the main session already closed there is nothing left to do: the call succeeds for
    // whatever id it is given and only makes sure that a new start is possible.
    if (g_bIsReleazed.load()) {
        g_bIsInitialized.store(false);
        g_bIsReleazed.store(true);
        return true;
    }
    bool closed = false;
    try {
        // Waits for a holder of the runtime's own lock.
        lock();
        unlock();
        basalt::logger::ALogger* log = getRtLogger();
        const String equals(56, '=');
        log->trace(4, "%s", equals.c_str());
        log->trace(4, "###VantorRtInstEmv::releaseRtInstance(),enter");
        log->trace(4, "###Params:nIdInst=%d", nIdInst);
        closed = closeMainSession(nIdInst);
        if (nIdInst != 0 && getProperties() != nullptr)
            getProperties()->trace(log);
        log->trace(4, "###VantorRtInstEmv::releaseRtInstance(),exit,%s", closed ? "true" : "false");
        log->trace(4, "%s", equals.c_str());
        log->trace(4, "");
        log->trace(4, "");
    } catch (...) {
        try {
            getRtLogger()->trace(7, "Unhandled exception!");
        } catch (...) {
        }
    }
    g_bIsInitialized.store(false);
    // Released only once the main session is closed: a refused release
    // leaves the next one to do the work.
    g_bIsReleazed.store(closed);
    return closed;
}

// ---- one request

VantorRtInstEmv::String VantorRtInstEmv::requestLineOf(const char* pszRequest) {
    String request(pszRequest != nullptr ? pszRequest : "");
    // Line feeds go first because a "\r\n" ending has the line feed last: "A\r\n" becomes "A\r"
    // here and "A" in the next loop. Breaks inside the text are kept, and a null request gives an
    // empty string.
    while (!request.empty() && request.back() == '\n')
        request.pop_back();
    while (!request.empty() && request.back() == '\r')
        request.pop_back();
    return request;
}

void VantorRtInstEmv::prepareStatus() {
    runtimeErrorHandler(RC_NO_ANSWER, nullptr, true);
    prot::base::GAsynchState& act = getTrDataAct();
    // The queue is emptied before the copy on the next line, so the previous status keeps the last
    // result and receipt image but none of the queued states. The current object is blanked only
    // after that copy; the other way round, the last outcome would be lost to setActStatePrev.
    act.clearStatusQueue();
    getTrDataPrev() = act;
    act.setResultStr("");
    act.setRecImage("", 1);
}

const char* VantorRtInstEmv::answerRefused(int32_t nIdInst, int32_t code) {
    LogHelper scope(getRtLogger(), "VantorRtInstEmv::answerRefused");
    try {
        // The reset comes first because it also writes the no-answer line, which the refusal code
        // further down has to replace.
        prepareStatus();
        if (ASessObj* sess = getSession(nIdInst)) {
            if (prot::base::AReceipt* receipt = sess->getSessReceipt())
                receipt->clearReceipt(getRtLogger(), code, nullptr);
        }
        runtimeErrorHandler(code, nullptr, false);
        // If no session has this id, getRtResultStr puts the 981 line in place of the refusal code
        // set just before. The call may also load the session's receipt image into the status,
        // which is why the image is blanked after it and not before.
        const char* line = getRtResultStr(nIdInst, false);
        prot::base::GAsynchState& act = getTrDataAct();
        // Nothing ran: no receipt, whatever the session's receipt still holds.
        act.setRecImage("", 1);
        act.setAsynchState(prot::base::enPrefAsynStateFinal, REFUSED_STATUS_LEVEL, line, getRtLogger());
        scope.trace(4, "The request is answered without running: %s", line);
        return line;
    } catch (...) {
        scope.trace(7, "Unhandled exception!");
    }
    return g_answerBuffer;
}

const char* VantorRtInstEmv::authRequest(int32_t nIdInst, int32_t nProtId, const char* pszRequest, bool bDlgEnabled) {
    LogHelper scope(getRtLogger(), "###VantorRtInstEmv::authRequest()");
    bool prepared = false;
    try {
        // 1. to 3.
        prepareStatus();
        // Checked after prepareStatus, so even an empty request moves the last status to the
        // previous one and cannot return the last request's receipt image from the status object.
        if (pszRequest == nullptr || *pszRequest == '\0') {
            scope.trace(6, "The request with the KKM has zero length!");
            runtimeErrorHandler(RC_EMPTY_REQUEST, nullptr, false);
            return getRtResultStr(nIdInst, false);
        }
        // 4.
        const String shown = prot::impl::ecr::hidePinBlockPieces(String(pszRequest));
        // Only this logged copy has its PIN block pieces hidden and its card data masked. The
        // session receives the request itself, shortened by nothing but its line ending.
        scope.dumpMaskedLevel(3, "RQ1:", shown.data(), static_cast<int>(shown.size()), 0);
        const String request = requestLineOf(pszRequest);
        // 5.
        const String dashes(56, '-');
        scope.trace(4, "%s", dashes.c_str());
        scope.trace(4, "###Params:nIdInst=%d,nProtId=%d", nIdInst, nProtId);
        scope.traceMasked(4, "###pstRequest:%s", prot::impl::ecr::hidePinBlockPieces(request).c_str());
        scope.trace(4, "%s", dashes.c_str());
        prepared = true;

        // 6. A session id that no session carries answers 981 "".
        ASessObj* sess = getSession(nIdInst);
        if (sess == nullptr) {
            scope.trace(6, "There is no session with the id=%d!", nIdInst);
            return getRtResultStr(nIdInst, false);
        }
        // Holds a reference to the session until the request returns, because the steps below go
        // on using the plain pointer.
        GRefPtr<ASessObj> hold(sess);
        sess->setDlgEnabled(bDlgEnabled ? 1 : 0);
        // 7.
        GRefPtr<prot::base::APrEvent> ev(new prot::impl::ecr::EcrEventNewRequest(nProtId, request.c_str()));
        sess->acceptEvent(ev.get());
        // 8. A request the session refused keeps the code that refused it:
        // no request parameters are built for it (without a request object
        // of its own a builder would work on the previous request's and
        // report a failure of its own).
        auto* emvSess = dynamic_cast<vantor::impl::emv::sess::EmvSessIng*>(sess);
        // Read after acceptEvent, since taking in the event is where the session may refuse the
        // request. A session of another class cannot report a refusal here, and its request is
        // treated as accepted.
        const bool refused = emvSess != nullptr && emvSess->isRequestRefused();
        prot::base::ProtOptions* options = sess->getProtOptions();
        // The session's own options take precedence; the runtime's properties are read only when
        // the session has none. The total timeout below is chosen in the same way.
        const String posType = options != nullptr
                                   ? options->m_sPosType
                                   : prot::base::readOption(getProperties(), prot::base::OPT_VANTOR_PINPAD_TYPE);
        const int32_t sessId = nIdInst;
        using payvantor::app::ParamsKind;
        const ParamsKind kind = payvantor::app::paramsKindOf(posType);
        if (kind == ParamsKind::None) {
            // A type that runs no pin pad answers 998 for every request, read
            // or refused: nothing could have run it.
            scope.trace(6, "VantorRtInstEmv::authRequest,Unknown POS type!");
            runtimeErrorHandler(RC_POS_NOT_SUPPORTED, nullptr, false);
            // No step runs to record a result: the result parameters
            // carry the code of the answer line, not the reset code.
            if (prot::base::AReceipt* receipt = sess->getSessReceipt())
                receipt->setResultCode(RC_POS_NOT_SUPPORTED, "");
            return getRtResultStr(nIdInst, false);
        }
        if (refused) {
            scope.trace(4, "The request was refused: no request parameters are built");
        } else {
            switch (kind) {
            case ParamsKind::Hypercom:
                m_pParams->createReqParamsHypercom(sessId);
                break;
            case ParamsKind::IngNew:
                m_pParams->createReqParamsIngNew(sessId);
                break;
            case ParamsKind::Yarus:
                m_pParams->createReqParamsYarus(sessId);
                break;
            case ParamsKind::Unipos:
                m_pParams->createReqParamsUnipos(sessId);
                break;
            case ParamsKind::Nlkvip:
                m_pParams->createReqParamsNlkvip(sessId);
                break;
            case ParamsKind::Additional:
                m_pParams->addAdditionalParametersToRequest(sessId);
                break;
            case ParamsKind::None:
                break;
            }
        }
        // 9.
        const String total = options != nullptr
                                 ? options->m_sTmOutTotalSession
                                 : prot::base::readOption(getProperties(), prot::base::OPT_PROT_SESS_TMOUT_TOTAL);
        // The timer starts after the builders because some of them can triple
        // "prot.sess.tmout.total" for a loading of parameters (operation 35), and before the steps
        // so that the pin-pad run falls within it.
        sess->startSessTimer(static_cast<uint32_t>(String::toInt(total)));
        // 10. The session steps; the session may end them after any step.
        GRefPtr<prot::base::AProtObj> protObj;
        // Step 0 builds the session parameters, 1 creates the pin-pad object, 2 runs it, and 3
        // does nothing. Step 0 runs even for a refused request; from then on the session decides.
        // If it stops after step 0, no pin-pad object is created, yet the result is still recorded
        // after the loop.
        for (int step = 0; step <= 3; ++step) {
            switch (step) {
            case 0:
                // Must come before the check that follows: this call builds the host parameters,
                // and isHostRefused reports on their last build.
                m_pParams->createSessParams(sessId);
                // A TLS host that cannot be set up ends the request with the
                // 981 given, before the pin pad or the host is reached.
                if (m_pParams->isHostRefused() && emvSess != nullptr)
                    emvSess->setRequestRefused();
                break;
            case 1: {
                prot::impl::pinpad::PrPinpadFactory::Creator creator =
                    prot::impl::pinpad::PrPinpadFactory::findCreator(posType.c_str());
                // Both an unknown type and a creator that returns nothing leave protObj null. Step
                // 2 then skips the run, and the request still ends through the normal result path.
                if (creator != nullptr)
                    protObj = creator(sess);
                if (protObj.isNull())
                    scope.trace(4, "No pin-pad protocol object for the type %s: the run is skipped", posType.c_str());
                break;
            }
            case 2:
                if (!protObj.isNull())
                    protObj->execProtocol();
                break;
            default:
                break;
            }
            // The breaks inside the switch leave only the switch; this one ends the loop.
            if (step == 3 || !sess->isContinue())
                break;
        }
        protObj.reset();
        // 11.
        sess->setAuthResult();
        // 12.
        return getRtResultStr(nIdInst, false);
    } catch (...) {
        // Reporting the failure can itself throw, so it has its own try block. The last resort is
        // the buffer as it stands, because no exception may leave this method.
        try {
            scope.trace(7, "Unhandled exception!");
            runtimeErrorHandler(RC_SV_SYSTEM_ERROR, nullptr, false);
            (void)prepared;
            return getRtResultStr(nIdInst, false);
        } catch (...) {
            return g_answerBuffer;
        }
    }
}

const char* VantorRtInstEmv::getRtResultStr(int32_t nIdInst, bool) {
    LogHelper scope(getRtLogger(), "VantorRtInstEmv::getRtResultStr");
    try {
        prot::base::GAsynchState& act = getTrDataAct();
        ASessObj* sess = getSession(nIdInst);
        if (sess != nullptr) {
            // The image is fetched once per request. Later calls find it filled and skip
            // getAuthReceiptIntern, which can narrow or rebuild the receipt's image and would
            // otherwise do so on every query.
            if (act.getRecImage().empty()) {
                const String image = getAuthReceiptIntern(nIdInst);
                if (!image.empty())
                    act.setRecImage(image.c_str(), 1);
            }
            // A missing session overrides any line already stored, whereas an existing session
            // gets the 981 line only if no line was stored at all.
            if (getRtResult().empty())
                setRtResultStr(emptySystemErrorLine().c_str());
        } else {
            setRtResultStr(emptySystemErrorLine().c_str());
        }
        String line = getRtResult();
        // Longer lines are cut to the buffer.
        if (line.size() > ANSWER_BUFFER_SIZE - 1)
            line.resize(ANSWER_BUFFER_SIZE - 1);
        String params;
        // The return value is not needed: on failure params stays empty, and the status then shows
        // no result parameters instead of those of an earlier request.
        getAuthResultIntern(nIdInst, params);
        act.setResultStr(params.c_str());
        scope.trace(4, "Result=%s", basalt::base::maskCardData(line.c_str()).c_str());
        // A request that ends with a failure says so once, with its cause:
        // what a driver named with this code, else the text its receipt
        // keeps with the code, unless the line already carries it.
        char* codeEnd = nullptr;
        // The code is read back from the front of the line. If no number can be read, codeEnd
        // stays at the start, coded is false, the session is asked with -1 and no failure is
        // logged.
        const long code = std::strtol(line.c_str(), &codeEnd, 10);
        const bool coded = codeEnd != line.c_str();
        String cause = sess != nullptr ? sess->takeFailureCause(coded ? static_cast<int32_t>(code) : -1) : String();
        if (coded && !isCodeSucessfull(static_cast<int>(code))) {
            // The receipt's text is only the second choice, used when the session names no cause
            // for this code.
            if (cause.empty() && sess != nullptr && sess->getSessReceipt() != nullptr)
                cause = sess->getSessReceipt()->getParam(prot::base::F_VRESCODTBX);
            if (!cause.empty() && line.find(cause) != std::string::npos)
                cause.clear();
            scope.trace(basalt::logger::levels::LOG_ERROR, "Request ended with code %s%s%s",
                        basalt::base::maskCardData(line.c_str()).c_str(), cause.empty() ? "" : ": ",
                        basalt::base::maskCardData(cause.c_str()).c_str());
        }
        std::lock_guard<std::mutex> guard(g_answerLock);
        // Clearing the whole buffer provides the terminating zero, since the line was cut to at
        // most ANSWER_BUFFER_SIZE - 1 characters, and leaves nothing of a longer earlier answer
        // behind.
        std::memset(g_answerBuffer, 0, sizeof g_answerBuffer);
        std::memcpy(g_answerBuffer, line.data(), line.size());
    } catch (...) {
        scope.trace(7, "Unhandled exception!");
    }
    return g_answerBuffer;
}

// ---- results

String VantorRtInstEmv::getAuthReceipt(int32_t) {
    // The session id is not used: this getter and getAuthResult read the current status object, so
    // they show the latest request of whichever session, or the one before it after
    // setActStatePrev.
    return getTrDataAct().getRecImage();
}

String VantorRtInstEmv::getAuthResult(int32_t) {
    return getTrDataAct().getResultStr();
}

void VantorRtInstEmv::setActStatePrev() {
    // Copies the previous outcome over the current one, which is lost unless the caller has
    // already read it. The previous object itself stays unchanged.
    getTrDataAct() = getTrDataPrev();
}

String VantorRtInstEmv::getAuthReceiptIntern(int32_t nIdInst) {
    LogHelper scope(getRtLogger(), "VantorRtInstEmv::getAuthReceiptIntern");
    try {
        ASessObj* sess = getSession(nIdInst);
        // Without a session or a receipt, the image kept from the last successful call is
        // returned, so a receipt can still be read after its session is gone.
        if (sess == nullptr)
            return m_sKeptReceipt;
        int32_t operation = 0;
        GRefPtr<basalt::base::GBaseObj> reqObj = sess->getSessData(prot::sess::SESS_KEY_REQUEST);
        // Operation stays 0 when the session has no request object or one of another class; the
        // cast of a null pointer simply gives null.
        if (auto* req = dynamic_cast<prot::impl::ecr::EcrDataRequest*>(reqObj.get()))
            operation = req->getReqType();
        prot::base::AReceipt* receipt = sess->getSessReceipt();
        if (receipt == nullptr)
            return m_sKeptReceipt;
        basalt::logger::ALogger* log = getRtLogger();
        const int32_t narrow = prot::base::readOptionInt(getProperties(), prot::base::OPT_VANTOR_REC_NARROW);
        // The narrowed image is written back into the receipt, so the trace and the final read
        // below work on the narrowed form. Zero leaves the width alone.
        if (narrow != 0) {
            const String image(receipt->getRecImage());
            m_sKeptReceipt = receipt->narrowRecImg(log, image.c_str(), narrow);
            receipt->setRecImage(log, m_sKeptReceipt.c_str(), false);
        }
        if (receipt->getEditionFlag() == 1)
            receipt->createRecImageRovesta(log, operation);
        receipt->traceReceipt(log);
        // Read again from the receipt at the end, because the rebuild for edition flag 1 may have
        // replaced the image that was kept after narrowing.
        m_sKeptReceipt = receipt->getRecImage();
    } catch (...) {
        scope.trace(7, "Unhandled exception!");
    }
    return m_sKeptReceipt;
}

bool VantorRtInstEmv::getAuthResultIntern(int32_t nIdInst, String& result) {
    try {
        ASessObj* sess = getSession(nIdInst);
        // On false the caller's string is left untouched, so it should be empty before the call.
        if (sess == nullptr || sess->getSessReceipt() == nullptr)
            return false;
        result = sess->getSessReceipt()->getReceiptParams(getRtLogger());
        return true;
    } catch (...) {
        try {
            getRtLogger()->trace(7, "getAuthResultIntern,Unhandled exception");
        } catch (...) {
        }
        return false;
    }
}

// ---- queries

const char* VantorRtInstEmv::getInfo(int32_t nIdInst) {
    LogHelper scope(getRtLogger(), "VantorRtInstEmv::getInfo");
    try {
        // An unknown session gets the text of the last successful call, which is empty if there
        // was none. The returned pointer refers to a member, so the next getInfo that rebuilds the
        // text may invalidate it.
        if (getSession(nIdInst) == nullptr)
            return m_sKeptInfo.c_str();
        basalt::utils::prop::AProperties* props = getProperties();
        const String standard = prot::base::readOption(props, prot::base::OPT_VANTOR_PINPAD_1S_STANDART);
        const String tmsId = prot::base::readOption(props, prot::base::OPT_VANTOR_PINPAD_1S_TMSID);
        scope.trace(4, "New TMS Id: %s", tmsId.c_str());
        String info = tmsId + ",";
        String tids;
        // Indexes are read upwards from 0 until the first value that is no terminal id, so a gap
        // ends the list: with ids at 0 and 2 only the first is found. Ids "111" and "222" give
        // "#111#222". Without properties the loop ends at index 0.
        for (int n = 0;; ++n) {
            const String value = props != nullptr
                                     ? props->getProperty(prot::base::makeIndexedKey(prot::base::OPT_VANTOR_PINPAD_TID, n))
                                     : String();
            if (!isTidText(value))
                break;
            tids += "#";
            tids += value;
        }
        // No terminal id: characters 7 to 12 of the TMS id (what it has).
        if (tids.empty())
            tids = tmsId.size() > 6 ? String(tmsId.substr(6, 6)) : String();
        scope.trace(4, "New Tids: %s", tids.c_str());
        info += tids + ",";
        info += standard + ",";
        scope.trace(3, "New Info: %s", info.c_str());
        // Stored only when complete, in the form TMS id, terminal ids, standard, each followed by
        // a comma, for example "ABCDEF123456,#111#222,S,". An exception before this point leaves
        // the earlier text in place.
        m_sKeptInfo = info;
    } catch (...) {
        scope.trace(7, "Unhandled exception!");
    }
    return m_sKeptInfo.c_str();
}

bool VantorRtInstEmv::isCodeSucessfull(int nCode) {
    // The codes that count as success. getRtResultStr uses this list to decide whether to log a
    // failure with its cause, so a code added here also drops out of the error log.
    const bool ok = nCode == 0 || nCode == 3 || nCode == 20 || nCode == 959;
    if (getRtLogger() != nullptr)
        getRtLogger()->trace(4, "Code %d is %s successful", nCode, ok ? "" : "not");
    return ok;
}

bool VantorRtInstEmv::isTestSpace(int32_t nIdInst) {
    try {
        ASessObj* sess = getSession(nIdInst);
        if (sess == nullptr || sess->getRtInst() == nullptr)
            return false;
        // The option counts as on only when its text is exactly "1"; other values such as "true"
        // mean off, as do a missing session and an exception. It is read from the properties of
        // the session's own runtime. isAuthorizationSupport follows the same rule.
        const bool on = prot::base::readOption(sess->getRtInst()->getRtProperties(), prot::base::OPT_HOST_TEST_SPACE) == "1";
        getRtLogger()->trace(4, "IsTestSpace=%s", on ? "true" : "false");
        return on;
    } catch (...) {
        return false;
    }
}

bool VantorRtInstEmv::isAuthorizationSupport(int32_t nIdInst) {
    try {
        ASessObj* sess = getSession(nIdInst);
        if (sess == nullptr || sess->getRtInst() == nullptr)
            return false;
        const bool on = prot::base::readOption(sess->getRtInst()->getRtProperties(), prot::base::OPT_VANTOR_PINPAD_AUTH) == "1";
        getRtLogger()->trace(4, "IsAuthorizationSupport=%s", on ? "true" : "false");
        return on;
    } catch (...) {
        return false;
    }
}

} // namespace vantor::impl::emv::app
