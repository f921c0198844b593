/*
 * Starts, feeds and stops the one dialog thread. Opening and closing hold m_lifeLock throughout,
 * while m_threadPtrLock is held just for the moment the shared pointer is read or changed, so
 * isOpened, send and receive are not blocked by a slow open or close. Those three take their own
 * reference through current(), wait for the dialog to open and then use the thread object.
 */
#include "display/common/DialogletApp.h"

#include "display/common/DlgVantorBase.h"
#include "framework/config/AProperties.h"
#include "platform/dialog/pv_dlg_services.h"

DialogletApp::DialogletApp(const DlgEditionInfo& edition)
    : m_edition(edition), m_storeLockKeeper(basalt::utils::prop::createProperties())
{
}

DialogletApp::~DialogletApp()
{
    try {
        std::shared_ptr<DlgThread> t = current();
        if (t) {
            t->stop();
            std::lock_guard<std::mutex> g(m_threadPtrLock);
            m_thread.reset();
        }
    } catch (...) {
    }
}

void DialogletApp::trace(const char* line)
{
    if (dlgTraces(m_edition))
        pv::dlg::debugOutput(line);
}

std::shared_ptr<DlgThread> DialogletApp::current()
{
    std::lock_guard<std::mutex> g(m_threadPtrLock);
    return m_thread;
}

void DialogletApp::setDialogFactory(DialogFactory factory)
{
    std::lock_guard<std::mutex> g(m_factoryLock);
    m_factory = std::move(factory);
}

std::shared_ptr<DlgVantorBase> DialogletApp::createDialog(DlgThread& thread, bool topMost)
{
    DialogFactory factory;
    {
        std::lock_guard<std::mutex> g(m_factoryLock);
        factory = m_factory;
    }
    // The factory was copied out of its lock, so a slow maker does not block setDialogFactory.
    if (factory)
        return factory(thread, topMost);
    return std::make_shared<DlgVantorBase>(&thread, topMost, m_edition);
}

uint8_t DialogletApp::createDlgThread(bool show, bool topMost)
{
    std::lock_guard<std::mutex> life(m_lifeLock);
    trace("DialogletApp::createDlgThread(),Enter!\n");
    if (current()) {
        trace("DialogletApp::createDlgThread(),Exit,Error!\n");
        return 0;
    }
    auto t = std::make_shared<DlgThread>(
        m_edition, [this](DlgThread& thread, bool top) { return createDialog(thread, top); }, show, topMost);
    // Created suspended so that m_thread is in place before the dialog is made: code on the new
    // thread that calls back into this object already finds it through current().
    if (!t->CreateThread(true)) {
        trace("DialogletApp::createDlgThread(),Exit,Error!\n");
        return 0;
    }
    {
        std::lock_guard<std::mutex> g(m_threadPtrLock);
        m_thread = t;
    }
    t->ResumeThread();
    if (!t->waitOpened(m_openWaitMs)) {
        // The dialog did not come up: take the thread down again.
        t->stop();
        {
            std::lock_guard<std::mutex> g(m_threadPtrLock);
            m_thread.reset();
        }
        trace("DialogletApp::createDlgThread(),Exit,Error!\n");
        return 0;
    }
    trace("DialogletApp::createDlgThread(),Exit,Ok!\n");
    return 1;
}

bool DialogletApp::waitDlgOpen(DlgThread& t)
{
    trace("DialogletApp::waitDlgOpen(),Enter!\n");
    const bool open = t.waitOpened(m_openWaitMs);
    if (open)
        trace("DialogletApp::waitDlgOpen(),Exit!\n");
    return open;
}

uint8_t DialogletApp::isOpened()
{
    std::shared_ptr<DlgThread> t = current();
    if (!t)
        return 0;
    return t->waitOpened(m_openWaitMs) ? 1 : 0;
}

uint8_t DialogletApp::killDlgThread()
{
    std::lock_guard<std::mutex> life(m_lifeLock);
    trace("DialogletApp::killDlgThread(),Enter!\n");
    std::shared_ptr<DlgThread> t = current();
    if (!t) {
        trace("DialogletApp::killDlgThread(),Exit,Error!\n");
        return 0;
    }
    // The result is not used: a dialog that has ended by itself gives false, and its thread is
    // still stopped and dropped.
    waitDlgOpen(*t);
    t->stop();
    {
        std::lock_guard<std::mutex> g(m_threadPtrLock);
        m_thread.reset();
    }
    trace("DialogletApp::killDlgThread(),Exit,Ok!\n");
    return 1;
}

int32_t DialogletApp::send(const char* text, int32_t /*n*/)
{
    std::shared_ptr<DlgThread> t = current();
    if (!t || !t->waitOpened(m_openWaitMs))
        return 0;
    // Null text goes on as an empty string. A result of 0 also stands for a dialog that is not
    // open.
    return t->send(text ? text : "");
}

const char* DialogletApp::receive(int32_t id, int32_t ms)
{
    std::shared_ptr<DlgThread> t = current();
    if (!t || !t->waitOpened(m_openWaitMs))
        return nullptr;
    return t->receive(id, ms);
}
