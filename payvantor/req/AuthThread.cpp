#include "payvantor/req/AuthThread.h"

#include <chrono>
#include <mutex>
#include <string>

#include "framework/base/GCardMask.h"
#include "framework/config/AProperties.h"
#include "framework/logger/ILogger.h"
#include "framework/logger/LogHelper.h"
#include "payvantor/app/VantorRtFactory.h"
#include "payvantor/app/VantorRtInstEmv.h"
#include "payvantor/req/VantorReqRoad.h"
#include "prot/base/EvProtCancel.h"
#include "prot/base/GAsynchState.h"
#include "prot/base/ProtOptTable.h"
#include "prot/sess/ASessObj.h"

namespace vantor::req {

using basalt::base::GRefPtr;
using basalt::base::GSynchAutoLock;
using basalt::logger::LogHelper;
using vantor::impl::emv::app::VantorRtInstEmv;
using String = basalt::base::string_new<char>;

namespace {

// Status kinds and levels of the start and the end of a request.
constexpr prot::base::EnIngProtLevel LEVEL_START = static_cast<prot::base::EnIngProtLevel>(0);
constexpr prot::base::EnIngProtLevel LEVEL_FINAL = static_cast<prot::base::EnIngProtLevel>(30);
constexpr int CANCEL_POLL_MS = 100;
constexpr int MUTE_LIMIT = 100000;
// Processing state of a cancel event that a protocol object has taken.
constexpr int32_t CANCEL_EVENT_DONE = 4;

std::atomic<bool> g_bCancelRequested{false};

// The request thread. The reference is guarded by its own small lock so that
// the pollers, the cancel and the ending each take a counted reference.
constinit std::mutex g_threadSlotLock;
basalt::base::GRefPtr<AuthThread> g_threadSlot;

std::mutex& threadSlotLock() {
    return g_threadSlotLock;
}
GRefPtr<AuthThread>& threadSlot() {
    return g_threadSlot;
}

// The four mutexes live on the heap: the library's unload hook still ends the
// request thread after the static destructors have run at process exit.
// releaseApiMutexes closes them at the end of the unload.
constinit std::mutex g_mutexTableLock;
std::mutex& mutexTableLock() {
    return g_mutexTableLock;
}
basalt::base::GMutex* g_mutexes[4] = {nullptr, nullptr, nullptr, nullptr};
constexpr const char* MUTEX_NAMES[4] = {MT_API, MT_CANCEL, MT_GET_OP_ST, MT_REQUEST};

basalt::base::GMutex& namedMutex(int which) {
    std::lock_guard<std::mutex> guard(mutexTableLock());
    if (g_mutexes[0] == nullptr) {
        for (int i = 0; i < 4; ++i)
            g_mutexes[i] = new basalt::base::GMutex(MUTEX_NAMES[i], basalt::base::GMutex::Scope::Process);
    }
    return *g_mutexes[which];
}

VantorRtInstEmv* runtime() {
    return vantor::impl::VantorRtFactory::getRtEmv();
}

basalt::logger::ALogger* loggerOf(VantorRtInstEmv* rt) {
    return rt != nullptr ? rt->getRtLogger() : nullptr;
}

// Posts a status through the main session; without one, straight into the
// current status object.
void postStatus(VantorRtInstEmv* rt, prot::sess::ASessObj* sess, prot::base::EnPrefAsynState prefix,
                prot::base::EnIngProtLevel level, const char* text) {
    if (sess != nullptr)
        sess->setAsynchSessNewState(prefix, level, text);
    else if (rt != nullptr)
        rt->getAsynchStateAct()->setAsynchState(prefix, level, text, loggerOf(rt));
}

// At process exit the library's static objects (the session data lock among
// them) are destroyed before its unload runs: a request thread still running
// then is ended first, by the destructor of this object, made when the first
// request thread starts (so it goes before the objects made earlier). Being
// the library's own static object, it runs with the library's static objects
// and never after the library is gone; an unload (dlclose) has ended the
// thread before, from the library's unload step.
struct EndThreadAtExit {
    ~EndThreadAtExit() {
        try {
            if (hasAuthThread())
                termAuthThread(loggerOf(runtime()));
        } catch (...) {
        }
    }
};

} // namespace

basalt::base::GMutex& apiMutex() {
    return namedMutex(0);
}
basalt::base::GMutex& cancelMutex() {
    return namedMutex(1);
}
basalt::base::GMutex& getOpStMutex() {
    return namedMutex(2);
}
basalt::base::GMutex& requestMutex() {
    return namedMutex(3);
}
void createApiMutexes() {
    namedMutex(0);
}
void releaseApiMutexes() {
    std::lock_guard<std::mutex> guard(mutexTableLock());
    for (basalt::base::GMutex*& m : g_mutexes) {
        delete m;
        m = nullptr;
    }
}

void clearCancelRequested() {
    g_bCancelRequested.store(false);
}
void setCancelRequested() {
    g_bCancelRequested.store(true);
}
bool isCancelRequested() {
    return g_bCancelRequested.load();
}

GRefPtr<AuthThread> getAuthThread() {
    std::lock_guard<std::mutex> guard(threadSlotLock());
    return threadSlot();
}

bool hasAuthThread() {
    return !getAuthThread().isNull();
}

// ---- AuthThread -----------------------------------------------------------

AuthThread::AuthThread(VantorRtInstEmv* rt, int32_t nIdInst, int32_t nProtId, const char* request,
                       std::unique_ptr<RequestTurn> turn)
    : m_pRt(rt), m_nIdInst(nIdInst), m_nProtId(nProtId), m_sRequest(request != nullptr ? request : ""),
      m_pLogger(loggerOf(rt)), m_pTurn(std::move(turn)), m_pHold(std::make_unique<pv::ModuleHold>()) {}

AuthThread::~AuthThread() = default;

bool AuthThread::startThread() {
    m_bStarted.store(true);
    try {
        start();
        return true;
    } catch (...) {
        m_pTurn.reset();
        m_bEnded.store(true);
        return false;
    }
}

void AuthThread::run() {
    // The library's own reference goes back last: the unload that this may
    // cause joins this thread before it tears anything down.
    const std::unique_ptr<pv::ModuleHold> hold = std::move(m_pHold);
    LogHelper lh(m_pLogger.get(), "AuthThread::run()", false, false);
    // Cleared by every way out, and the run marked ended.
    struct RunEnd {
        AuthThread& t;
        bool busy = false;
        ~RunEnd() {
            t.m_pTurn.reset();
            if (busy)
                t.m_bIsBusy.store(false);
            t.m_bEnded.store(true);
        }
    } end{*this};
    GRefPtr<prot::sess::ASessObj> sess;
    try {
        while (m_bIsBusy.load()) {
            basalt::base::sleepMs(100);
            lh.trace(3, "AuthThread::run(),m_bIsBusy=true!");
        }
        m_bIsBusy.store(true);
        end.busy = true;

        sess = m_pRt != nullptr ? m_pRt->getMainSession() : nullptr;
        if (sess.isNull()) {
            lh.trace(6, "AuthThread::run(),Error!Session is not exist!");
            // The poller still gets a final answer.
            m_pTurn.reset();
            postStatus(m_pRt, nullptr, prot::base::enPrefAsynStateFinal, LEVEL_FINAL, "981 \"\"");
            return;
        }
        sess->setAsynchMode(true);
        const std::string more(44, '>');
        lh.trace(4, "%s", more.c_str());
        lh.trace(4, ">>>>AuthThread::run(),ASYNCH MODE ENTER!>>>>");
        lh.trace(4, "%s", more.c_str());

        const String answer = lockAuthRequestSync(m_pRt, m_nIdInst, m_nProtId, m_sRequest.c_str());
        m_pTurn.reset();
        postStatus(m_pRt, sess.get(), prot::base::enPrefAsynStateFinal, LEVEL_FINAL, answer.c_str());

        const std::string less(44, '<');
        lh.trace(4, "%s", less.c_str());
        lh.trace(4, "<<<<AuthThread::run(),ASYNCH MODE STOP!<<<<<");
        lh.trace(4, "%s", less.c_str());
        sess->setAsynchMode(false);
    } catch (...) {
        lh.trace(7, "AuthThread::run(),Unhandled exception!");
        lh.trace(6, "AuthThread::run(),exit,false");
        if (!sess.isNull())
            sess->setAsynchMode(false);
    }
}

// ---- cancel and end ---------------------------------------------------------

void setCancelToThread(bool wait) {
    VantorRtInstEmv* rt = runtime();
    basalt::logger::ALogger* logger = loggerOf(rt);
    LogHelper lh(logger, "setCancelToThread", false, false);
    GSynchAutoLock guard(cancelMutex());
    bool muted = false;
    try {
        GRefPtr<AuthThread> thread = getAuthThread();
        if (thread.isNull()) {
            lh.trace(7, "@@@@:>>>setCancelToThread(),g_pAuthThr==NULL!");
        } else if (thread->isRunning()) {
            prot::sess::ASessObj* sess = rt != nullptr ? rt->getMainSession() : nullptr;
            if (sess == nullptr) {
                lh.trace(3, "@@@@:>>>:setCancelToThread(),Error pSess==NULL!");
            } else {
                GRefPtr<prot::base::EvProtCancel> ev(new prot::base::EvProtCancel(sess->getSessId()));
                lh.trace(3, "@@@@:>>>:setCancelToThread(),set event EvProtCancel!");
                sess->postEvent(GRefPtr<basalt::signals::GSubjEvent>(ev.get()), true);
                if (wait) {
                    using Clock = std::chrono::steady_clock;
                    const auto deadline = Clock::now() + std::chrono::milliseconds(CANCEL_WAIT_MS);
                    if (logger != nullptr) {
                        logger->setThreadMute(MUTE_LIMIT);
                        muted = true;
                    }
                    while (thread->isRunning()) {
                        basalt::base::sleepMs(CANCEL_POLL_MS);
                        if (Clock::now() >= deadline) {
                            if (muted)
                                logger->clearThreadMute();
                            muted = false;
                            lh.trace(6, "@@@@:>>>:setCancelToThread(),Error timeout!");
                            break;
                        }
                        if (ev->getState() < CANCEL_EVENT_DONE) {
                            if (muted)
                                logger->clearThreadMute();
                            muted = false;
                            lh.trace(6, "@@@@:>>>:EvProtCancel accepted!");
                            break;
                        }
                        basalt::logger::UpdateIdleCounter idle(logger);
                    }
                    if (thread->isRunning())
                        lh.trace(7, "@@@@:>>>:Thread not stopped!");
                    else
                        lh.trace(3, "@@@@:>>>:Thread stopped!");
                }
            }
        }
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
    }
    if (muted && logger != nullptr)
        logger->clearThreadMute();
}

namespace {

// Ends the request thread, if any: with cancel, a running request is
// cancelled first; then the thread is joined and dropped.
void endAuthThread(basalt::logger::ILogger* logger, bool cancel) {
    // Nothing to end: no lock taken (the unload also comes here).
    if (!hasAuthThread())
        return;
    LogHelper lh(logger, "@@@@:termAuthThread");
    GSynchAutoLock guard(apiMutex());
    try {
        GRefPtr<AuthThread> thread = getAuthThread();
        if (thread.isNull())
            return;
        if (cancel)
            setCancelToThread(true);
        if (thread->hasHandle())
            thread->join();
        GSynchAutoLock cancelGuard(cancelMutex());
        std::lock_guard<std::mutex> slotGuard(threadSlotLock());
        if (threadSlot().get() == thread.get())
            threadSlot() = GRefPtr<AuthThread>();
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
    }
}

} // namespace

void termAuthThread(basalt::logger::ILogger* logger) {
    endAuthThread(logger, true);
}

// The request thread that has given up its turn: it has answered, so it is
// joined and dropped without a cancel.
void joinEndedAuthThread(basalt::logger::ILogger* logger) {
    endAuthThread(logger, false);
}

// ---- the two exports' bodies --------------------------------------------------

String authRequestAsync(int32_t nIdInst, int32_t nProtId, const char* request) {
    // The cancel byte is cleared only for a request that starts: a refusal
    // leaves the running request's cancel marks alone.
    if (nIdInst == 0)
        return String(ASYNC_REFUSED);
    GSynchAutoLock guard(requestMutex());
    VantorRtInstEmv* rt = runtime();
    basalt::logger::ALogger* logger = loggerOf(rt);
    LogHelper lh(logger, "vaAuthRequestAsync", false, false);
    try {
        lh.trace(4, "FUNCTION vaAuthRequestAsync <ENTER>");
        // An instance id that no session carries is refused as 0 is, before
        // the running request is ended or the turn taken.
        if (rt == nullptr || rt->getSession(nIdInst) == nullptr) {
            lh.trace(6, "There is no session with the id=%d!", nIdInst);
            lh.trace(4, "FUNCTION vaAuthRequestAsync <EXIT>");
            return String(ASYNC_REFUSED);
        }
        // A request that runs (on the request thread, another thread or
        // another process) holds the turn: this one is refused at once, and
        // the running one is neither cancelled nor waited for.
        String refusal;
        std::unique_ptr<RequestTurn> own;
        std::unique_ptr<RequestTurn> turn = RequestTurn::tryTake(logger, refusal, &own);
        if (!turn) {
            String refused("&");
            refused += refusal;
            lh.trace(5, "A request is running, refused: %s", refused.c_str());
            // Nothing of this process runs: the last request's answer
            // (status, result, receipt) gives way to this one's; a thread
            // that has answered posts its status first. A request of this
            // process keeps its status, result and receipt: its answer is
            // the poller's.
            if (own) {
                joinEndedAuthThread(logger);
                rt->answerRefused(nIdInst, answerCode(refusal.c_str()));
            }
            lh.trace(4, "FUNCTION vaAuthRequestAsync <EXIT>");
            return refused;
        }
        // A previous request thread has given up its turn with its answer:
        // it is joined (it only posts that answer and ends), never cancelled.
        joinEndedAuthThread(logger);
        clearCancelRequested();
        prot::sess::ASessObj* sess = rt != nullptr ? rt->getMainSession() : nullptr;
        // A cancel of the previous request does not reach this one.
        if (sess != nullptr)
            sess->setCancelRequest(false);
        static EndThreadAtExit s_endAtExit;
        GRefPtr<AuthThread> thread(new AuthThread(rt, nIdInst, nProtId, request, std::move(turn)));
        {
            std::lock_guard<std::mutex> slotGuard(threadSlotLock());
            threadSlot() = thread;
        }
        // The start status goes first, so the first poll finds it ahead of
        // what the request posts, and not behind the statuses an earlier
        // request left unread.
        if (rt != nullptr)
            rt->getAsynchStateAct()->clearStatusQueue();
        // Without a main session as well: the final answer of an earlier
        // request must not stand for this one.
        postStatus(rt, sess, prot::base::enPrefAsynStateProgress, LEVEL_START, ASYNC_PROGRESS);
        if (!thread->startThread())
            lh.trace(7, "The request thread did not start!");
        lh.trace(4, "FUNCTION vaAuthRequestAsync <EXIT>");
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
    }
    return String(ASYNC_START);
}

String getOpStatus(int32_t nIdInst, bool bCancel) {
    static String s_sLastLogged;
    static int s_nCount = 0;
    String status(ASYNC_REFUSED);
    VantorRtInstEmv* rt = runtime();
    basalt::logger::ALogger* logger = loggerOf(rt);
    LogHelper lh(logger, "vaGetOpStatus()", false, false);
    {
        GSynchAutoLock guard(getOpStMutex());
        try {
            if (nIdInst != 0 && rt != nullptr) {
                const bool hasThread = hasAuthThread();
                if (!hasThread)
                    lh.trace(7, "=====:g_pAuthThr==NULL");
                if (hasThread && bCancel && !isCancelRequested()) {
                    const bool wait = prot::base::readOption(rt->getProperties(),
                                                             prot::base::OPT_PROT_ECR_CANCEL_ASYNC) != "1";
                    lh.trace(4, "@@@@:>>>>:bIsCansel,enter");
                    if (prot::sess::ASessObj* sess = rt->getMainSession())
                        sess->setCancelRequest(true);
                    setCancelToThread(wait);
                    lh.trace(4, "@@@@:<<<<:bIsCansel,exit");
                    setCancelRequested();
                }
                s_nCount = s_nCount >= 9999 ? 1 : s_nCount + 1;
                status = rt->getAsynchStateAct()->getAsynchState();
                if (status != s_sLastLogged) {
                    lh.trace(4, "==>==>[i=%04d]st_sRet=%s", s_nCount, basalt::base::maskCardData(status).c_str());
                    s_sLastLogged = status;
                }
            }
        } catch (...) {
            status = ASYNC_EXCEPTION;
        }
    }
    if (status.size() > OP_STATUS_MAX)
        status.resize(OP_STATUS_MAX);
    lh.trace(4, "pszGetOPStatus=%s", basalt::base::maskCardData(status).c_str());
    return status;
}

} // namespace vantor::req
