// The plug-in's application object: at most one dialog thread, started by
// uinOpen and stopped by uinClose, and the send and receive of the exports.
// Opening and closing are serialised; the thread pointer is guarded, and a
// send or receive keeps the thread object alive while it runs. The waits for
// the dialog to open are bounded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "display/common/DlgEdition.h"
#include "display/common/DlgThread.h"
#include "framework/base/GBaseObj.h"

namespace basalt::utils::prop {
class AProperties;
}

class DialogletApp {
public:
    // Bound of every wait for the dialog to open.
    static constexpr int64_t kOpenWaitMs = 10000;

    using DialogFactory = DlgThread::DialogMaker;

    explicit DialogletApp(const DlgEditionInfo& edition);
    // Stops a dialog thread that is still running.
    ~DialogletApp();
    DialogletApp(const DialogletApp&) = delete;
    DialogletApp& operator=(const DialogletApp&) = delete;

    // uinOpen: 1 when a dialog thread was started and its dialog opened, 0
    // when one exists already or the dialog did not open within the bound.
    uint8_t createDlgThread(bool show, bool topMost);
    // uinIsOpened: 1 when the dialog is open (waits within the bound).
    uint8_t isOpened();
    // uinClose: 1 when a dialog thread was stopped, 0 when none existed.
    uint8_t killDlgThread();
    // uinSend and uinReceive; the number is not used.
    int32_t send(const char* text, int32_t n);
    const char* receive(int32_t id, int32_t ms);

    const DlgEditionInfo& edition() const { return m_edition; }
    // Makes the dialogs of the threads to come (the operator dialog unless
    // set; null restores it).
    void setDialogFactory(DialogFactory factory);
    std::shared_ptr<DlgVantorBase> createDialog(DlgThread& thread, bool topMost);
    void setOpenWait(int64_t ms) { m_openWaitMs = ms; }

private:
    std::shared_ptr<DlgThread> current();
    bool waitDlgOpen(DlgThread& t);
    void trace(const char* line);

    const DlgEditionInfo m_edition;
    // Every command object's properties store opens the framework's shared
    // store lock; one store kept for the application's life keeps that lock
    // mapped, so command objects do not map and unmap it each time.
    basalt::base::GRefPtr<basalt::utils::prop::AProperties> m_storeLockKeeper;
    int64_t m_openWaitMs = kOpenWaitMs;
    std::mutex m_lifeLock;  // uinOpen and uinClose
    std::mutex m_threadPtrLock;
    std::shared_ptr<DlgThread> m_thread;
    std::mutex m_factoryLock;
    DialogFactory m_factory;
};
