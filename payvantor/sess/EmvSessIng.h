// The payment session of the Ingenico family (Ingenico and Castles pin pads,
// and every pin-pad type without a session of its own): request intake, the
// session time limit, the error-group mapping, the operator display, the pin
// pad's status texts and the result commands. The Unipos and Yarus sessions
// are built on it and change what differs through the protected hooks.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "framework/base/string_new.h"
#include "framework/signals/GSubjEvent.h"
#include "framework/ui/KScreenlet.h"
#include "framework/ui/UiCmdBase.h"
#include "payvantor/base/AVantorSess.h"
#include "prot/base/ProtCodes.h"
#include "prot/impl/pinpad/common/PpRequestCheck.h"

namespace vantor::impl::emv::sess {

class EmvSessIng : public vantor::base::AVantorSess, public basalt::ui::UiCmdBaseVisitor {
public:
    using String = basalt::base::string_new<char>;

    static constexpr const char CLASS_NAME[] = "EmvSessIng";
    const char* getClassName() const override { return CLASS_NAME; }

    // Title of the operator dialog, followed by the version text.
    static constexpr const char DLG_TITLE[] = "Мод.авт.ПЦ БРОВА";
    static constexpr const char DLG_MSG_PROCESSING[] = "Обработка запроса";
    static constexpr const char STATE_ENDPROC[] = "ENDPROC";
    static constexpr const char STATE_NO_MESSAGE[] = "Not message!";
    // Longest part of a request line that is parsed.
    static constexpr int REQUEST_MAX_LEN = 512;
    // Limit of isWithinSessTimeLimit when no session time-out is set.
    static constexpr int64_t SESS_TMOUT_DEFAULT_MS = 120000;

    // runtime: null means the process's default session runtime.
    explicit EmvSessIng(prot::sess::ISessRuntime* runtime);
    // Closes and releases the display plug-in.
    ~EmvSessIng() override;

    // Answers "EmvSessIng" with the object; other names as AVantorSess does.
    basalt::base::IGUnk* getInterface(const char* name) override;

    // ---- session slots
    bool initInstance() override;
    bool isContinue() override;
    int sessErrHandler(int nErr, int nErrExt, const char* text) override;
    basalt::base::GRefPtr<prot::base::AReceipt> createSessReceipt() override;
    bool isUnLimitedOper(int operation) override;
    bool sessUiOpen(bool show, bool topmost) override;
    bool sessUiIsOpened() override;
    bool sessUiClose() override;
    bool sessUiShow(bool show) override;
    void sessUiShowState(String& text, int flag) override;
    int sessUiMenu(String text, int timeoutMs) override;
    int sessUiYesNo(String text, int timeoutMs) override;
    bool sessUiShowCancelButton() override;
    bool sessUiHideCancelButton() override;
    bool sessUiIsCancelPressed() override;
    void acceptEvent(prot::base::APrEvent* event) override;
    bool clearAuthResult() override;
    bool setAuthResult() override;

    // ---- observer: status events of the pin-pad protocol object
    void update(basalt::signals::IGSubject* subject) override;

    // ---- visitor over display commands
    void visit(basalt::ui::UiCmdBaseResponce* cmd) override;
    void visit(basalt::ui::UiCmdBaseRequest* cmd) override;

    // ---- state
    // Protocol level of the last status event; 0 at construction.
    int getLastStatusLevel() const { return m_nLastLevel; }
    // Id of the last display request about the cancel button; 0 at start.
    int getCancelBtnMsgId() const { return m_nCancelBtnMsgId; }

    // True when acceptEvent refused the current request (a protocol id the
    // library does not read, no request object, or a line that does not
    // parse): no driver runs for it and the result commands store nothing
    // for it.
    bool isRequestRefused() const { return m_bRequestRefused; }
    // A request whose set-up failed after it was read (its code given): it
    // runs nothing more, as a refused one.
    void setRequestRefused() { m_bRequestRefused = true; }

    // The result-code mapping of an error group and detail number.
    static int mapErrCode(int nErr, int nErrExt);
    // The mapping of the EMV session base and the sessions built like it:
    // group 901 passes the detail number on, every other group gives 981.
    static int mapOwnGroupErr(int nErr, int nErrExt);

    // Reads a request line into req as takeRequest does (at most
    // REQUEST_MAX_LEN characters of it); false when it does not parse.
    static bool readRequestLine(prot::impl::ecr::EcrDataRequest& req, const String& line,
                                basalt::logger::ILogger* logger);

protected:
    // ---- shared with the sessions of the other families built on this one
    // The receipt settings of the configuration written into the receipt
    // (the narrowing key only when readNarrow), the receipt made the session
    // receipt, and the protocol options made and stored; with completePaths
    // a bare state-file name and an empty database path get the
    // configuration file's directory. Throws on failure.
    void initSession(prot::base::AReceipt* receipt, bool readNarrow, bool completePaths);
    // Steps 3 to 6 of a new request: the request object of the event built,
    // parsed, checked and stored; a refusal reported to the error handler.
    // False when no request object could be built (nothing stored).
    // A line that does not parse, and one that checkRequestLine refuses, is
    // answered 985 before any step runs, as every family answers a request
    // it cannot run; a protocol id outside the table keeps the 985 of
    // getCreateRequest and its line is not read.
    bool takeRequest(prot::base::APrEvent* event);
    // A new request under the scope logger named scope: the session mark
    // cleared and takeRequest run; an exception refuses the request and is
    // logged "Unhandled exception!".
    void acceptInScope(prot::base::APrEvent* event, const char* scope);
    // What a line that parsed must pass before any step runs: the checks of
    // the request line that no driver's operations change. A family whose
    // session runs no driver checks its operations here as well.
    virtual std::optional<prot::impl::pinpad::PpRequestRefusal> checkRequestLine(
        prot::impl::ecr::EcrDataRequest& request);
    // The result code of an error group and detail number in this session.
    virtual int mapSessErr(int nErr, int nErrExt);
    // The time limit of the sessions built like the EMV session base, for
    // every operation: true while the milliseconds since the session's start
    // are at most the session time-out (SESS_TMOUT_DEFAULT_MS when none is
    // set); past it logs tmOutText (error), reports 969 in group 901 and
    // answers false. A refused request answers false at once.
    bool isWithinSessTimeLimit(const char* tmOutText);
    // Reads a status event this session shows: its text, extra text and
    // level. False for events of other classes.
    virtual bool readStatusEvent(basalt::signals::GSubjEvent* event, basalt::signals::IGSubject* subject,
                                 String& status, String& extra, int& level);
    // Loads the display plug-in with the properties "ui.dll.dop" and secondKey.
    bool openLoader(bool show, bool topmost, const char* secondKey);
    bool closeLoader();
    // The result commands of setAuthResult, in their order.
    virtual void runResultCommands();
    // Title of the dialog fields.
    virtual const char* getDlgTitle() const { return DLG_TITLE; }
    // Called between the STATE and TMOUT fields: a session adds fields of its own.
    virtual void addDlgFields(basalt::ui::UiCmdBaseRequest* cmd) { (void)cmd; }
    // Fills a DLGSHOW/DLGHIDE request with the dialog fields of the request.
    void setReqPaToDlgShow(basalt::ui::UiCmdBaseRequest* cmd);
    // Sends DLGSHOW (show) or DLGHIDE with the dialog fields and waits for
    // the answer, which is not used.
    void sendDlgWithFields(bool show);
    // The display of the EMV session base, kept by the sessions built like
    // it: the plug-in opened with "ui.path.dlg.ext" as second value, then
    // DLGSHOW or DLGHIDE with the dialog fields; showing and hiding send the
    // fields with either command; closing only unloads the plug-in.
    bool openDlgOfSessBase(bool show, bool topmost);
    bool showDlgOfSessBase(bool show);
    // The display loader's send and receive, each under m_uiLock; the
    // received text is copied at once. False when no answer came.
    int uiSend(const char* text, int sendArg);
    bool uiReceive(int msgId, int timeoutMs, String& answer);
    // Sends the command and waits for its answer, holding m_uiLock for both.
    bool uiExchange(basalt::ui::UiCmdBaseRequest& cmd, int sendArg, int timeoutMs, String* answer,
                    int* msgId = nullptr);
    // Polls the answer of msgId in 1000 ms turns, at most timeoutMs in all.
    bool pollAnswer(int msgId, int timeoutMs, String& answer);
    // The text of the option "prot.sess.tmout.total".
    String totalTmOutText();
    // The runtime's properties (the process-wide store without a runtime).
    basalt::utils::prop::AProperties* rtProperties();

    // After the menu's choice the dialog's message is set back.
    bool m_bMenuRestoresMsg = true;
    int m_nLastLevel = 0;
    bool m_bRequestRefused = false;
    // One lock for every call into the display loader (request thread and
    // the thread that delivers status events).
    std::recursive_mutex m_uiLock;
    basalt::ui::KScreenlet m_screenlet;
    int m_nCancelBtnMsgId = 0;
};

} // namespace vantor::impl::emv::sess
