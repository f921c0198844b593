/*
 * Polls a session's dialog on a worker thread until it is hidden, returns a nonzero code or the
 * thread is being joined. The busy flag makes a second run on the same object wait for the first.
 * Session calls go through a borrowed pointer, so the session must live until the thread has
 * ended.
 */
#include "prot/impl/pinpad/common/ProtPpUiThread.h"

#include <chrono>

#include "framework/logger/LogHelper.h"
#include "framework/sys/IGSystem.h"
#include "prot/sess/ASessObj.h"

namespace prot::impl::pinpad {

using basalt::logger::LogHelper;

namespace {

// Inverts the flag when the scope ends.
class AtomicFlagInverter {
public:
    explicit AtomicFlagInverter(std::atomic<bool>& flag) : m_flag(flag) {}
    ~AtomicFlagInverter() { m_flag.store(!m_flag.load()); }
    AtomicFlagInverter(const AtomicFlagInverter&) = delete;
    AtomicFlagInverter& operator=(const AtomicFlagInverter&) = delete;

private:
    std::atomic<bool>& m_flag;
};

} // namespace

ProtPpUiThread::ProtPpUiThread(prot::sess::ASessObj* sess) : m_pSess(sess) {
    if (sess != nullptr)
        m_pLogger = sess->getLogger();
}

ProtPpUiThread::~ProtPpUiThread() = default;

void ProtPpUiThread::run() {
    LogHelper lh(m_pLogger.get(), "++++++++++++++++++++ProtPpUiThread::run()");
    try {
        // Nothing changes at this point; the flip comes at scope end. Leaving the loop, the flag
        // is true and becomes false, which releases a waiting run.
        AtomicFlagInverter busyGuard(m_bIsBusy);
        basalt::base::GRefPtr<basalt::sys::ATimer> timer;
        if (basalt::sys::AGSystem* sys = basalt::sys::getSystem())
            timer = sys->createTimer();
        // The timer serves only the periodic log line; without one the loop works the same.
        if (!timer.isNull())
            timer->start(INFO_PERIOD_MS);
        while (m_bIsBusy.load()) {
            basalt::base::sleepMs(100);
            lh.trace(3, "m_bIsBusy=true!");
        }
        m_bIsBusy.store(true);
        int nInfCnt = 0;
        for (;;) {
            // A join in progress ends the loop as well.
            if (m_pSess == nullptr || getState() == STATE_JOINING)
                break;
            const auto turnStart = std::chrono::steady_clock::now();
            if (!m_pSess->sessUiIsShow())
                break;
            const int ret = m_pSess->sessUiIsGetDlgRetCode();
            if (ret != 0) {
                lh.trace(4, "++++++++++++++++++++DLG RET=%d+++++++++++++++++", ret);
                break;
            }
            if (!timer.isNull() && timer->getTimeLeft() == 0) {
                timer->restart();
                lh.trace(3, "++++++++++++++++++++m_pSess->sessUiIsOpened(nInfCnt=%d)+++++++++++++++++", nInfCnt++);
            }
            const auto spent = std::chrono::steady_clock::now() - turnStart;
            // A turn of 200 microseconds is followed by a 10 ms sleep, while one that took 5 ms
            // goes straight on.
            if (spent < std::chrono::microseconds(QUICK_TURN_US))
                basalt::base::sleepMs(IDLE_WAIT_MS);
        }
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
    }
}

} // namespace prot::impl::pinpad
