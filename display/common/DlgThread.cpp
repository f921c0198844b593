#include "display/common/DlgThread.h"

#include <algorithm>
#include <string>
#include <utility>

#include "display/common/DlgVantorBase.h"
#include "platform/dialog/pv_dlg_services.h"
#include "platform/pv_clock.h"

DlgThread::DlgThread(const DlgEditionInfo& edition, DialogMaker maker, bool show, bool topMost)
    : m_trace(dlgTraces(edition)), m_maker(std::move(maker)), m_show(show), m_topMost(topMost)
{
}

DlgThread::~DlgThread() { join(); }

std::shared_ptr<DlgVantorBase> DlgThread::dialog()
{
    std::lock_guard<std::mutex> g(m_dialogLock);
    return m_dialog;
}

bool DlgThread::isDlgOpened()
{
    std::shared_ptr<DlgVantorBase> d = dialog();
    return d && d->isOpened();
}

void DlgThread::onEnded() { stateEvent().set(); }

bool DlgThread::waitOpened(int64_t ms)
{
    const int64_t end = pv::monotonicMillis() + ms;
    for (;;) {
        if (isDlgOpened())
            return true;
        if (hasEnded())
            return false;
        const int64_t left = end - pv::monotonicMillis();
        if (left <= 0)
            return false;
        stateEvent().waitFor(static_cast<uint32_t>(std::min<int64_t>(left, 100)));
    }
}

int DlgThread::Run()
{
    const bool trace = m_trace;
    if (trace)
        pv::dlg::debugOutput("DlgThread::Run(),Enter\n");
    try {
        std::shared_ptr<DlgVantorBase> d = m_maker ? m_maker(*this, m_topMost) : nullptr;
        if (d) {
            d->setShowFlag(m_show);
            {
                std::lock_guard<std::mutex> g(m_dialogLock);
                m_dialog = d;
            }
            // A close that came before the dialog was there ends it here.
            if (!m_stopRequested.load())
                d->DoModal();
            // Callers waiting for an answer of this dialog get none.
            d->exchange().close();
            d->destroyWindow();
        }
    } catch (...) {
    }
    {
        std::lock_guard<std::mutex> g(m_dialogLock);
        m_dialog.reset();
    }
    if (trace)
        pv::dlg::debugOutput("DlgThread::Run(),Exit\n");
    return 0;
}

int32_t DlgThread::send(const char* text)
{
    CSAuthoLocker lock(&m_threadLock);
    std::shared_ptr<DlgVantorBase> d = dialog();
    return d ? d->requestIn(text) : 0;
}

const char* DlgThread::receive(int32_t id, int32_t ms)
{
    CSAuthoLocker lock(&m_threadLock);
    std::shared_ptr<DlgVantorBase> d = dialog();
    const char* answer = d ? d->answerOut(id, ms) : nullptr;
    if (answer == nullptr)
        return nullptr;
    // The mailbox belongs to the dialog, which may end right after it
    // answered: the caller gets a copy of its own that lives on this thread.
    thread_local std::string delivered;
    delivered = answer;
    return delivered.c_str();
}

void DlgThread::postQuit()
{
    if (std::shared_ptr<DlgVantorBase> d = dialog())
        d->postQuit();
}

void DlgThread::stop()
{
    try {
        m_stopRequested.store(true);
        postQuit();
        int64_t last = pv::monotonicMillis();
        // The dialog's messages are its own thread's; the caller's thread has
        // none to pump, so the loop only repeats the quit until the end.
        while (!hasEnded()) {
            if (pv::monotonicMillis() - last > kQuitRepeatMs) {
                postQuit();
                last = pv::monotonicMillis();
            }
            endedEvent().waitFor(10);
        }
        join();
    } catch (...) {
    }
}
