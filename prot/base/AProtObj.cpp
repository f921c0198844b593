/*
 * Provides what protocol drivers share: the link to a session, progress reports and cancel
 * handling. initInstance stores the session, and the option lookup, reports and cancel checks read
 * it from there and cope with null. While a ProtSessBinding exists, session and object observe
 * each other; a cancel event then arrives in update, which just sets a flag, so a running driver
 * has to poll isCancel to notice it. The cancel methods and update share one critical section.
 */
#include "prot/base/AProtObj.h"

#include "framework/base/GStringUtils.h"
#include "framework/logger/LogHelper.h"
#include "framework/logger/LogManager.h"
#include "framework/sys/ASysPath.h"
#include "prot/base/EvProtIngStatus.h"
#include "prot/base/GAsynchState.h"
#include "prot/base/ProtCodes.h"
#include "prot/base/ProtOptTable.h"
#include "prot/sess/ASessObj.h"

namespace prot::base {

using basalt::base::GRefPtr;
using basalt::base::GSynchAutoLock;
using basalt::logger::LogHelper;

AProtObj::AProtObj(int32_t protId) : AGSubjObs(protId), m_mtProt(PROT_MUTEX_NAME, basalt::base::GMutex::Scope::Process) {
    m_pSystem = basalt::sys::getSystem();
    m_pLogger = basalt::logger::getLogger();
}

AProtObj::~AProtObj() {
    try {
        // The worker may still use this object, so it is joined before the timers, test points and
        // device are released. A throw is swallowed because one leaving a destructor would end the
        // process.
        joinWorkerThread();
    } catch (...) {
    }
    m_pWorker.reset();
    pTmPinPad.reset();
    pTmByte.reset();
    m_vTstPoints.clear();
    m_pDevice.reset();
}

bool AProtObj::initInstance(prot::sess::ASessObj* sess) {
    m_pSess.store(sess);
    if (sess != nullptr) {
        if (sess->getLoggerPtr() != nullptr)
            m_pLogger = sess->getLogger();
        // This may store null; getProtOptions then asks the session again when it is called.
        m_pOptions.store(sess->getProtOptions());
    }
    if (!m_pSystem.isNull()) {
        pTmPinPad = m_pSystem->createTimer();
        pTmByte = m_pSystem->createTimer();
    }
    return false;
}

bool AProtObj::isConnected() {
    return false;
}

bool AProtObj::connect(APrAddr*, int32_t) {
    return false;
}

bool AProtObj::disconnect() {
    return false;
}

ProtOptions* AProtObj::getProtOptions() {
    ProtOptions* options = m_pOptions.load();
    if (options == nullptr) {
        prot::sess::ASessObj* sess = m_pSess.load();
        if (sess != nullptr) {
            options = sess->getProtOptions();
            // A null answer is not cached, so options that the session gets later are still found.
            if (options != nullptr)
                m_pOptions.store(options);
        }
    }
    return options;
}

void AProtObj::sendToSubjNewState(int32_t level, const char* text, const char* extra) {
    // The stored level keeps its last real value: after level 5, a report with 39 still goes out,
    // but getProtLevel stays at 5.
    if (level != enLevNotDef && level != enLev39NotDef)
        m_nProtLevel.store(level);
    const String upper = basalt::base::GStringUtils::toUpper(String(text != nullptr ? text : ""));
    if (m_pLogger.get() != nullptr)
        m_pLogger->trace(3, "AProtObj::sendToSubjNewState,nLevel=%d,sText=%s", static_cast<int>(level), upper.c_str());
    if (prot::sess::ASessObj* sess = m_pSess.load())
        sess->setAsynchSessNewState(enPrefAsynStateProgress, static_cast<EnIngProtLevel>(level), upper.c_str());
    // The event carries the upper-cased text and the unchanged extra, but not the level, which is
    // passed to the session alone.
    GRefPtr<basalt::signals::GSubjEvent> event(new EvProtIngStatus(getSubjectTag(), upper.c_str(), extra));
    postEvent(event, true);
}

void AProtObj::update(basalt::signals::IGSubject* subject) {
    LogHelper scope(m_pLogger.get(), "APIB::update()", false, false);
    try {
        GSynchAutoLock guard(&m_csProt);
        if (subject == nullptr || subject->isEventQueueEmpty())
            return;
        GRefPtr<basalt::signals::GSubjEvent> event;
        subject->getEvent(event);
        if (event.isNull())
            return;
        // The event is recognised by its interface name, and its state goes to 3 before the flag
        // is set and to 4 after.
        if (event->getInterface("EvProtCancel") != nullptr) {
            event->setState(3);
            scope.trace(5, "@@@@:===Start send CANCEL===!");
            m_bCancel.store(true);
            event->setState(4);
            scope.trace(5, "@@@@:===Stop send CANCEL====!");
        } else {
            // getEvent has taken the event out of the queue, so without this step an event meant
            // for another reader would be lost.
            subject->postEvent(event, false);
        }
    } catch (...) {
        scope.setError(-1);
        scope.trace(7, "Unhandled exception!");
    }
}

// Clearing affects the object's own flag alone: after setCancel(false), isCancel stays true as
// long as the session reports a cancel request.
void AProtObj::setCancel(bool on) {
    GSynchAutoLock guard(&m_csProt);
    m_bCancel.store(on);
}

bool AProtObj::isCancel() {
    GSynchAutoLock guard(&m_csProt);
    prot::sess::ASessObj* sess = m_pSess.load();
    return (sess != nullptr && sess->isCancelRequest()) || m_bCancel.load();
}

void AProtObj::joinWorkerThread() {
    // This blocks until the worker ends, so the worker must not call it, nor may a caller hold
    // m_csProt if the worker still needs isCancel or setCancel.
    if (!m_pWorker.isNull() && m_pWorker->hasHandle())
        m_pWorker->join();
}

const ProtTstPoint* AProtObj::testIsDebugPoint(int32_t id, int32_t expectedId) {
    basalt::logger::ALogger* log = m_pLogger.get();
    if (log != nullptr)
        log->trace(2, "AProtObj::testIsDebugPoint(),enter");
    // With points 3 and 7, the ids 7 and 7 log both points and return the second, while 7 and 8
    // skip the search. The result points into m_vTstPoints, so it is invalid once that vector is
    // changed through getTstPoints.
    if (id == expectedId) {
        for (const ProtTstPoint& p : m_vTstPoints) {
            if (log != nullptr)
                log->trace(2, "enTstId=%d,nTstEventId=%d,nTstEventIdOffset=%d,nTstEvParams=%d,nTstIterator=%d",
                           p.enTstId, p.nTstEventId, p.nTstEventIdOffset, p.nTstEvParams, p.nTstIterator);
            if (p.enTstId == id)
                return &p;
        }
    }
    if (log != nullptr)
        log->trace(2, "AProtObj::testIsDebugPoint(),exit,false");
    return nullptr;
}

// ---- ProtSessBinding

ProtSessBinding::ProtSessBinding(AProtObj* prot, prot::sess::ASessObj* sess) : m_pProt(prot), m_pSess(sess) {
    if (m_pProt != nullptr && m_pSess != nullptr) {
        m_pProt->attach(m_pSess);
        m_pSess->attach(m_pProt);
        m_bBound = true;
    }
}

ProtSessBinding::~ProtSessBinding() {
    // The flag is set after both attach calls, so with a null argument nothing is touched here.
    // The binding keeps plain pointers, so both objects must outlive it; they are detached in
    // reverse order.
    if (m_bBound) {
        try {
            m_pSess->detach(m_pProt);
            m_pProt->detach(m_pSess);
        } catch (...) {
        }
    }
}

AProtObj::String AProtObj::getStateFilePath(basalt::sys::AGSystem* sys) {
    ProtOptions* opts = getProtOptions();
    String name = opts != nullptr ? String(opts->m_sFlNameState) : String(getOptDefault(OPT_PROT_STATE_FLNAME));
    if (sys == nullptr)
        return name;
    // The logger's name serves as the log file's path. Directory and name are joined with nothing
    // between them, so getDirPath has to supply the separator; a name that contains a slash or
    // backslash skips this step.
    if (name.find_first_of("\\/") == String::npos && getLoggerPtr() != nullptr) {
        GRefPtr<basalt::sys::ASysPath> logPath = sys->createPath(getLoggerPtr()->getName().c_str());
        if (!logPath.isNull())
            name = String(logPath->getDirPath() + name);
    }
    GRefPtr<basalt::sys::ASysPath> full = sys->createPath(name.c_str());
    // If no path object is made, the name built so far is returned.
    if (!full.isNull())
        name = String(full->getFullPath());
    return name;
}

} // namespace prot::base
