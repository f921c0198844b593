// The operator dialog: a modal dialog on the dialog thread that carries out
// the display commands handed to it through its request mailbox. It shows the
// cash-register number, receipt, operation and amount, a message line, an
// input line for the digits the operator types, a countdown and up to three
// buttons; screenlet11 also asks yes/no questions and shows menus.
//
// Request intake and answer taking run on the callers' threads under the
// dialog's request lock and touch only the mailbox and the window's queue;
// everything else runs on the dialog thread, which never takes the request
// lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "display/common/CButtonST.h"
#include "display/common/CDialog.h"
#include "display/common/CLabel.h"
#include "display/common/CMatrixStatic.h"
#include "display/common/CSAuthoLocker.h"
#include "display/common/DlgEdition.h"
#include "display/common/DlgHost.h"
#include "display/common/DlgKeys.h"
#include "display/common/ExchHelper.h"
#include "display/common/UiCmdObj.h"
#include "display/common/UiTimer.h"

// Control ids of dialog resource 2001.
enum DlgVantorControl {
    IDC_DLG_LOGO = 3000,
    IDC_DLG_TIMER = 2001,
    IDC_DLG_CAP_ECRID = 2013,
    IDC_DLG_ECRID = 2014,
    IDC_DLG_CAP_RECID = 2012,
    IDC_DLG_RECID = 2007,
    IDC_DLG_CAP_OPER = 2010,
    IDC_DLG_OPER = 2004,
    IDC_DLG_CAP_AMOUNT = 2011,
    IDC_DLG_AMOUNT = 2006,
    IDC_DLG_MSG_FRAME = 7003,
    IDC_DLG_MSG = 2002,
    IDC_DLG_INLINE = 2005,
    IDC_DLG_BUTTON2 = 2015,  // slot 2, left
    IDC_DLG_BUTTON1 = 2009,  // slot 1, middle
    IDC_DLG_BUTTON0 = 2003,  // slot 0, right
    IDC_DLG_HIDDEN = 7000,
    IDC_DLG_MENU = 7004,  // screenlet11 only
};

class DlgVantorBase : public CDialog, public basalt::ui::UiCmdVisitor {
public:
    static constexpr int IDD = 2001;

    // What a GETPARAMS is answered by (screenlet11; dialoglet always input).
    enum AnswerMode { MODE_NONE = 0, MODE_INPUT, MODE_YESNO, MODE_MENU };

    // What INLINE sets: the first number (kept, not used), the most digits,
    // the prompt and whether a rule was ever given.
    struct InputRule {
        int first = 0;
        int maxDigits = 0;
        std::string prompt;
        bool active = false;
    };

    DlgVantorBase(DlgHost* owner, bool topMost, const DlgEditionInfo& edition);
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

    // Dialog thread (tests read them once the dialog has answered).
    // The id of the GETPARAMS that waits for the operator, 0 for none.
    int32_t pendingRequest() const { return m_pending; }
    const std::string& getInline() const { return m_inline; }
    const std::string& getMsg() const { return m_msg; }
    const InputRule& inputRule() const { return m_rule; }
    AnswerMode answerMode() const { return m_mode; }
    std::string countdownText() const;

    // UiCmdVisitor.
    void visit(basalt::ui::UiCmdResponce* answer) override;
    void visit(basalt::ui::UiCmdRequest* request) override;

    // The dialog's template: resource 2001 of the edition.
    static pv::dlg::DialogTemplate dialogTemplate(const DlgEditionInfo& edition);
    // screenlet11's message wrapping: a line end after every 50 characters,
    // CR before a bare LF.
    static std::string wrapText(const std::string& text);
    // Reads "first,max,prompt" into the rule (pieces split at ',', empty
    // ones skipped).
    static void readInputRule(const std::string& value, InputRule& rule);

protected:
    bool OnInitDialog() override;
    void onInitialised() override;
    void DoDataExchange(bool save) override;
    bool PreTranslateMessage(pv::dlg::Msg& m) override;
    bool WindowProc(pv::dlg::Msg& m) override;
    void OnDestroy() override;

    // Carries out the request of the entry (UWM_DLG_NEW_REQUEST).
    void onNewRequest(int32_t id);
    // Applies the request's fields to the dialog, in key order.
    virtual void applyFields(basalt::ui::UiCmdRequest& request);
    // Builds the answer of the command with RET set (null: none), lets the
    // dialog visit it when asked and stores it for the entry.
    bool answerEntry(int32_t id, int cmdCode, const char* ret, bool visitAnswer = true);

    DlgHost* m_owner;
    const bool m_topMost;
    const DlgEditionInfo m_edition;
    int32_t m_pending = 0;
    int m_pendingCmd = 0;

private:
    bool isScreenlet() const { return m_edition.edition == DlgEdition::Screenlet11; }
    void applyField(int code, const std::string& value);
    void applyMenu(const std::string& value);
    void showFields();
    bool editInline(int keyCode);
    void buttonAction(int buttonCode);
    void answerPending(const char* ret, bool visitAnswer);
    void layoutButtons();
    void showButtons(bool on);
    void onKeyDown(int virtualKey);
    pv::dlg::Control* control(int id);

    bool m_show = true;
    std::atomic<bool> m_opened{false};
    CCriticalSection m_requestLock;
    ExchHelper m_exch;

    // The field texts.
    std::string m_title, m_ecrId, m_recId, m_oper, m_amount, m_msg, m_tmout, m_inline;
    InputRule m_rule;
    AnswerMode m_mode = MODE_NONE;
    bool m_fieldsReady = false;
    // Bound to 7000 by data exchange; nothing sets it.
    std::string m_hiddenText;

    // The self-drawn controls, the countdown and the key map; released
    // before the window goes.
    struct Controls {
        CLabel capEcrId, ecrId, capRecId, recId, capOper, oper, capAmount, amount, msg;
        InputLine input;
        CMatrixStatic matrix;
        CButtonST buttons[DlgKeys::kSlots];  // slot 0 (2003), 1 (2009), 2 (2015)
        bool bound = false;
    };
    std::unique_ptr<Controls> m_ctl;
    std::unique_ptr<UiTimer> m_timer;
    std::unique_ptr<DlgKeys> m_keys;
};
