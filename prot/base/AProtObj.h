// Base of every pin-pad driver and host link: the binding to its session, the
// cached protocol options, the device link, the logger and two timers, the
// status reports (to the session and as status events to the observers) and
// the cancel request taken from a cancel event or from the cancel watcher.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "framework/base/GBaseObj.h"
#include "framework/base/GMutex.h"
#include "framework/base/GThread.h"
#include "framework/base/string_new.h"
#include "framework/io/IDevice.h"
#include "framework/logger/ALogger.h"
#include "framework/signals/AGSubjObs.h"
#include "framework/sys/ATimer.h"
#include "framework/sys/IGSystem.h"
#include "prot/base/ProtOptions.h"

namespace prot::sess {
class ASessObj;
}

namespace prot::base {

class APrAddr;

// One test point of a driver (filled from "vantor.pinpad.test.id").
struct ProtTstPoint {
    int32_t enTstId = 0;
    int32_t nTstEventId = 0;
    int32_t nTstEventIdOffset = 0;
    int32_t nTstEvParams = 0;
    int32_t nTstIterator = 0;
};

class AProtObj : public basalt::signals::AGSubjObs {
public:
    using String = basalt::base::string_new<char>;
    template <class T>
    using Ref = basalt::base::GRefPtr<T>;

    static constexpr const char CLASS_NAME[] = "AProtObj";
    const char* getClassName() const override { return CLASS_NAME; }
    // The protocol lock of every protocol object of the process: what it
    // guards lives in the process's own memory, so no other process shares it.
    static constexpr const char PROT_MUTEX_NAME[] = "cProtObjMutex";

    // The protocol id becomes the subject id.
    explicit AProtObj(int32_t protId);
    // Joins an attached worker thread first.
    ~AProtObj() override;
    AProtObj(const AProtObj&) = delete;
    AProtObj& operator=(const AProtObj&) = delete;

    // ---- protocol-object slots, in order
    // Stores the session, takes its logger and options, creates the two
    // timers; answers false (each driver answers for itself).
    virtual bool initInstance(prot::sess::ASessObj* sess);
    virtual bool isConnected();
    virtual bool connect(APrAddr* addr, int32_t nTimeOut);
    virtual bool disconnect();
    // Stores the level (unless -1 or 39), reports the upper-cased text to the
    // session with prefix kind 1 and posts a status event to the observers.
    virtual void sendToSubjNewState(int32_t level, const char* text, const char* extra = nullptr);
    // The driver's whole run.
    virtual bool execProtocol() = 0;

    // A cancel event posted to an observed subject sets the cancel flag;
    // other events go back into the subject's queue.
    void update(basalt::signals::IGSubject* subject) override;

    // ---- accessors
    int32_t getProtId() { return getSubjectTag(); }
    prot::sess::ASessObj* getSess() const { return m_pSess.load(); }
    // The cached options; looked up in the session on first use; null when
    // there are none.
    ProtOptions* getProtOptions();
    void setDevice(const Ref<basalt::io::IDevice>& device) { m_pDevice = device; }
    const Ref<basalt::io::IDevice>& getDevice() const { return m_pDevice; }
    basalt::sys::AGSystem* getSystem() const { return m_pSystem.get(); }
    const Ref<basalt::logger::ALogger>& getLogger() const { return m_pLogger; }
    basalt::logger::ALogger* getLoggerPtr() const { return m_pLogger.get(); }
    // The driver's state file: the name of the options (the table's default
    // without them); a bare name lies beside the log file, and the system
    // makes the path full. Without a system, the name as it stands.
    String getStateFilePath(basalt::sys::AGSystem* sys);
    int32_t getProtLevel() const { return m_nProtLevel.load(); }
    // The process-wide protocol lock (re-entrant); drivers take it around
    // their exchanges with the pin pad.
    basalt::base::GMutex& getProtMutex() { return m_mtProt; }

    // ---- cancel
    void setCancel(bool on);
    // True when the session's or the object's own cancel flag is set.
    bool isCancel();
    bool isCancelSent() const { return m_bCancelSent.load(); }
    void setCancelSent(bool on) { m_bCancelSent.store(on); }

    // ---- worker thread (the cancel watcher); joined by the destructor
    void setWorkerThread(const Ref<basalt::base::GThread>& thread) { m_pWorker = thread; }
    basalt::base::GThread* getWorkerThread() const { return m_pWorker.get(); }
    // Joins the worker thread when it runs; nothing otherwise.
    void joinWorkerThread();

    // ---- test points
    // With equal ids: the first test point whose id equals them; else null.
    const ProtTstPoint* testIsDebugPoint(int32_t id, int32_t expectedId);
    std::vector<ProtTstPoint>& getTstPoints() { return m_vTstPoints; }

protected:
    std::atomic<ProtOptions*> m_pOptions{nullptr};
    Ref<basalt::io::IDevice> m_pDevice;
    Ref<basalt::sys::AGSystem> m_pSystem;
    Ref<basalt::logger::ALogger> m_pLogger;
    std::atomic<prot::sess::ASessObj*> m_pSess{nullptr};
    Ref<basalt::base::GThread> m_pWorker;
    basalt::base::GCriticalSection m_csProt;
    basalt::base::GMutex m_mtProt;
    std::atomic<int32_t> m_nProtLevel{-1};
    // Current and previous progress levels of the drivers.
    int32_t m_nProgLevelAct = -1;
    int32_t m_nProgLevelPrev = -1;
    // Set by no part of the system.
    bool m_bAsynch = false;
    std::vector<ProtTstPoint> m_vTstPoints;
    // Pin-pad and byte time-outs (ms), set by the drivers.
    int32_t m_nCfgTmOutPinPad = 0;
    int32_t m_nCfgTmOutByte = 0;
    // Created by initInstance.
    Ref<basalt::sys::ATimer> pTmPinPad;
    Ref<basalt::sys::ATimer> pTmByte;
    std::atomic<bool> m_bCancel{false};
    std::atomic<bool> m_bCancelSent{false};
};

// Attaches a session and a protocol object to each other for one scope: the
// session observes the object's status events and the object observes the
// session's cancel events. Both are detached again on every exit path.
class ProtSessBinding {
public:
    // Either may be null: then nothing is attached.
    ProtSessBinding(AProtObj* prot, prot::sess::ASessObj* sess);
    ~ProtSessBinding();
    ProtSessBinding(const ProtSessBinding&) = delete;
    ProtSessBinding& operator=(const ProtSessBinding&) = delete;

    bool isBound() const { return m_bBound; }

private:
    AProtObj* m_pProt;
    prot::sess::ASessObj* m_pSess;
    bool m_bBound = false;
};

} // namespace prot::base
