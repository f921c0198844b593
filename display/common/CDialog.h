// A modal dialog on the dialog layer: its window is made from a template when
// the dialog is made (so messages can be posted to it before its loop runs),
// initialised and run modally on the thread that calls DoModal, and destroyed
// on that thread. The window stays hidden until it is shown.
#pragma once

#include <memory>
#include <mutex>

#include "platform/dialog/pv_dialog.h"

class CDialog {
public:
    explicit CDialog(const pv::dlg::DialogTemplate& t, pv::dlg::Window* parent = nullptr);
    virtual ~CDialog();
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Initialises the dialog once, then runs its loop until a quit message;
    // answers the quit code. The window is hidden when the loop ends.
    virtual int DoModal();
    // Destroys the window (OnDestroy first); posts fail from then on.
    void destroyWindow();

    // Any thread: false once the window is gone.
    bool postMessage(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
    bool postQuit(int code = 0);

    // Owner thread; null once destroyed.
    pv::dlg::Window* window() { return m_window.get(); }

protected:
    virtual bool OnInitDialog();
    // After OnInitDialog has returned.
    virtual void onInitialised() {}
    // Controls to fields (save) or fields to controls.
    virtual void DoDataExchange(bool save);
    bool UpdateData(bool save);
    // Sees every message first; true swallows it.
    virtual bool PreTranslateMessage(pv::dlg::Msg& m);
    // The message map; true when handled.
    virtual bool WindowProc(pv::dlg::Msg& m);
    virtual void OnDestroy() {}
    // One run of the window's loop until a quit message.
    int runModalLoop();

private:
    std::mutex m_windowLock;  // posts against destruction
    std::unique_ptr<pv::dlg::Window> m_window;
    bool m_initialised = false;
};
