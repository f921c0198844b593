/*
 * Ties a window to virtual handlers, so that derived dialogs override methods instead of
 * registering callbacks. The constructor hooks them up, and DoModal initialises once, runs the
 * loop and hides the window. Posting and destruction share a lock, so another thread can post at
 * any moment.
 */
#include "display/common/CDialog.h"

using pv::dlg::Msg;

CDialog::CDialog(const pv::dlg::DialogTemplate& t, pv::dlg::Window* parent)
    : m_window(std::make_unique<pv::dlg::Window>(t, parent))
{
    m_window->setPreTranslate([this](Msg& m) { return PreTranslateMessage(m); });
    m_window->setHandler([this](Msg& m) { return WindowProc(m); });
}

// A derived OnDestroy is no longer reached from here, so a class that needs it must call
// destroyWindow earlier.
CDialog::~CDialog() { destroyWindow(); }

int CDialog::DoModal()
{
    if (!window())
        return -1;
    if (!m_initialised) {
        m_initialised = true;
        OnInitDialog();
        onInitialised();
    }
    int code = runModalLoop();
    if (window())
        window()->show(false);
    return code;
}

int CDialog::runModalLoop() { return window() ? window()->runModal() : -1; }

void CDialog::destroyWindow()
{
    if (!m_window)
        return;
    OnDestroy();
    // Declared outside the locked block, so the window is destroyed after the lock is released; a
    // post made meanwhile gets false instead of blocking.
    std::unique_ptr<pv::dlg::Window> gone;
    {
        std::lock_guard<std::mutex> g(m_windowLock);
        gone = std::move(m_window);
    }
}

bool CDialog::postMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    std::lock_guard<std::mutex> g(m_windowLock);
    return m_window && m_window->post(message, wParam, lParam);
}

bool CDialog::postQuit(int code) { return postMessage(pv::dlg::WM_QUIT, static_cast<uintptr_t>(code), 0); }

bool CDialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void CDialog::DoDataExchange(bool) {}

bool CDialog::UpdateData(bool save)
{
    DoDataExchange(save);
    return true;
}

bool CDialog::PreTranslateMessage(Msg&) { return false; }

bool CDialog::WindowProc(Msg&) { return false; }
