/*
 * Runs the main dialog as the whole life of the application and keeps the main window's title
 * under a mutex. The dialog factory must be set before InitInstance().
 */
#include "kassomat/KassoTlsApp.h"

#include <mutex>

namespace kassomat {

namespace {

struct TitleSlot {
    std::mutex lock;
    std::string title;
};

TitleSlot& titleSlot()
{
    static TitleSlot slot;
    return slot;
}

} // namespace

const char* loadStringResource(int id)
{
    if (id == IDS_ABOUTBOX)
        return "&About Kassomat...";
    return nullptr;
}

void setMainWindowTitle(const std::string& title)
{
    TitleSlot& s = titleSlot();
    std::lock_guard<std::mutex> g(s.lock);
    s.title = title;
}

std::string mainWindowTitle()
{
    TitleSlot& s = titleSlot();
    std::lock_guard<std::mutex> g(s.lock);
    // The copy is made under the lock, so a concurrent title change can't disturb it.
    return s.title;
}

KassoTlsApp& KassoTlsApp::instance()
{
    static KassoTlsApp app;
    return app;
}

bool KassoTlsApp::InitInstance()
{
    // The dialog layer needs no control containers or rich edit library.
    if (!m_factory)
        return false;
    try {
        std::unique_ptr<CDialog> dlg = m_factory();
        if (!dlg)
            return false;
        m_mainWnd = dlg.get();
        dlg->DoModal();
    } catch (...) {
    }
    // The dialog is already destroyed here, after a normal end and after an exception alike, so
    // the pointer must not outlive it.
    m_mainWnd = nullptr;
    return false;
}

} // namespace kassomat
