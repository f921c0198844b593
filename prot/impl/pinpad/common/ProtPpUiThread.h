// The thread that keeps a session's operator dialog serviced while a driver
// runs; it ends once the dialog is no longer shown or has returned a code.
#pragma once

#include <atomic>

#include "framework/base/GThread.h"
#include "framework/logger/ALogger.h"

namespace prot::sess {
class ASessObj;
}

namespace prot::impl::pinpad {

class ProtPpUiThread : public basalt::base::GThread {
public:
    static constexpr const char CLASS_NAME[] = "ProtPpUiThread";
    const char* getClassName() const override { return CLASS_NAME; }

    // Period of the "still open" log line.
    static constexpr uint32_t INFO_PERIOD_MS = 10000;
    // A turn whose dialog queries come back within QUICK_TURN_US waits
    // IDLE_WAIT_MS, so that a dialog without waits of its own never spins.
    static constexpr int QUICK_TURN_US = 1000;
    static constexpr uint32_t IDLE_WAIT_MS = 10;

    // The session is borrowed.
    explicit ProtPpUiThread(prot::sess::ASessObj* sess);
    ~ProtPpUiThread() override;

    void run() override;

    bool isBusy() const { return m_bIsBusy.load(); }

private:
    basalt::base::GRefPtr<basalt::logger::ALogger> m_pLogger;
    // True while run works; keeps a second run of this object from starting
    // its loop while one is active. Atomic: other threads may ask for it.
    std::atomic<bool> m_bIsBusy{false};
    prot::sess::ASessObj* m_pSess;
};

} // namespace prot::impl::pinpad
