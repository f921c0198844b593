// The operator dialog: a modal dialog on the dialog thread that carries out
// the display commands handed to it through its request mailbox.
//
// Request intake and answer taking run on the callers' threads under the
// dialog's request lock and touch only the mailbox and the window's queue;
// everything else runs on the dialog thread, which never takes the request
// lock. This is the dialog's core: the commands answered at once, the
// deferred GETPARAMS kept pending, show and hide. Fields, controls, keys and
// the countdown build on applyFields, the GETPARAMS answer and the hooks of
// CDialog.
#pragma once

#include <atomic>
#include <cstdint>

#include "display/common/CDialog.h"
#include "display/common/CSAuthoLocker.h"
#include "display/common/DlgEdition.h"
#include "display/common/ExchHelper.h"
#include "display/common/UiCmdObj.h"

class DlgThread;

class DlgVantorBase : public CDialog, public basalt::ui::UiCmdVisitor {
public:
    static constexpr int IDD = 2001;

    DlgVantorBase(DlgThread* owner, bool topMost, const DlgEditionInfo& edition);
    ~DlgVantorBase() override;

    // The show flag of uinOpen (true at creation); true when it changed.
    bool setShowFlag(bool show);
    bool getShowFlag() const { return m_show; }
    // Whether the dialog's initialisation has completed (any thread).
    bool isOpened() const { return m_opened.load(); }

    // Callers' threads: queue a command text (answers its id) and take the
    // answer of an id (null when none came within ms).
    int32_t requestIn(const char* text);
    const char* answerOut(int32_t id, int32_t ms);

    ExchHelper& exchange() { return m_exch; }
    const DlgEditionInfo& edition() const { return m_edition; }
    // The id of the GETPARAMS that waits for the operator, 0 for none.
    int32_t pendingRequest() const { return m_pending; }

    // UiCmdVisitor.
    void visit(basalt::ui::UiCmdResponce* answer) override;
    void visit(basalt::ui::UiCmdRequest* request) override;

    // The dialog's template: resource 2001 in the edition's size.
    static pv::dlg::DialogTemplate dialogTemplate(const DlgEditionInfo& edition);

protected:
    bool OnInitDialog() override;
    void onInitialised() override;
    bool PreTranslateMessage(pv::dlg::Msg& m) override;
    bool WindowProc(pv::dlg::Msg& m) override;

    // Carries out the request of the entry (UWM_DLG_NEW_REQUEST).
    void onNewRequest(int32_t id);
    // Applies the request's fields to the dialog.
    virtual void applyFields(basalt::ui::UiCmdRequest& request);
    // Builds the answer of the command with RET set (null: left to the
    // answer visitor) and stores it for the entry.
    bool answerEntry(int32_t id, int cmdCode, const char* ret);

    DlgThread* m_owner;
    const bool m_topMost;
    const DlgEditionInfo m_edition;
    int32_t m_pending = 0;

private:
    bool m_show = true;
    std::atomic<bool> m_opened{false};
    CCriticalSection m_requestLock;
    ExchHelper m_exch;
};
