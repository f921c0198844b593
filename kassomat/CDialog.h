// Modal dialogs of the program over the dialog layer: a window made from a
// template, data exchange between members and controls, OK and Cancel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/dialog/pv_dialog.h"

namespace kassomat {

class CDialog {
public:
    // Called for every dialog after its initialisation, before its modal loop
    // runs: scripts and tests post their input to the window from here.
    using ShowHook = std::function<void(CDialog&)>;
    static void setShowHook(ShowHook hook);

    CDialog(const pv::dlg::DialogTemplate& t, pv::dlg::Window* parent);
    virtual ~CDialog();
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    pv::dlg::Window& window() { return *m_wnd; }
    int templateId() const { return m_wnd->templateId(); }

    // Initialises, shows the window and runs its loop; IDOK or IDCANCEL (or
    // the code the dialog ended with).
    virtual int DoModal();
    void EndDialog(int result) { m_wnd->endDialog(result); }

    // Controls to members (save) or members to controls; false when a value
    // could not be taken (the user was told).
    bool UpdateData(bool save);

protected:
    virtual bool OnInitDialog();
    virtual bool DoDataExchange(bool save);
    // OK takes the values and ends the dialog when they are valid.
    virtual void OnOK();
    virtual void OnCancel();
    // WM_COMMAND of a control; true when handled.
    virtual bool OnCommand(int id, int code);
    // Sees every message first; true swallows it.
    virtual bool PreTranslateMessage(pv::dlg::Msg& m);

    // Data exchange of one control.
    void ddxText(bool save, int id, std::string& value);
    bool ddxInt(bool save, int id, int32_t& value);
    bool ddxUInt(bool save, int id, uint32_t& value);
    void ddxCheck(bool save, int id, int& value);

private:
    bool handle(pv::dlg::Msg& m);

    std::unique_ptr<pv::dlg::Window> m_wnd;
};

} // namespace kassomat
