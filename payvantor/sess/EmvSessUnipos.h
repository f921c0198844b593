// The payment session of the Unipos family. It works as the Ingenico session
// does, with its own error mapping, exempt operations, receipt and result
// commands, and keeps the dialog state the Unipos driver's cash dialogs use:
// whether the dialog is shown and the first result the dialog answered (an
// operator's cancel there ends the request at the next isContinue).
#pragma once

#include <memory>

#include "framework/base/GMutex.h"
#include "payvantor/sess/EmvSessIng.h"

namespace vantor::impl::emv::sess {

class EmvSessUnipos : public EmvSessIng {
public:
    static constexpr const char CLASS_NAME[] = "EmvSessUnipos";
    const char* getClassName() const override { return CLASS_NAME; }

    // Session time-out set at construction.
    static constexpr int64_t SESS_TMOUT_MS = 500000;
    // Wait of a dialog-result read.
    static constexpr int DLG_RET_READ_MS = 100;
    static constexpr const char BT_CANCEL_TEXT[] = "Прервать";

    explicit EmvSessUnipos(prot::sess::ISessRuntime* runtime);
    ~EmvSessUnipos() override;

    // Answers "EmvSessUnipos" with the object; other names as AVantorSess
    // does (it is not an Ingenico session to the Ingenico commands).
    basalt::base::IGUnk* getInterface(const char* name) override;

    bool initInstance() override;
    bool isContinue() override;
    basalt::base::GRefPtr<prot::base::AReceipt> createSessReceipt() override;
    bool isUnLimitedOper(int operation) override;
    bool sessUiOpen(bool show, bool topmost) override;
    bool sessUiClose() override;
    bool sessUiShow(bool show) override;
    bool sessUiIsShow() override;
    void sessUiShowState(String& text, int ms) override;
    int sessUiIsGetDlgRetCode() override;
    int sessUiMenu(String text, int timeoutMs) override;
    void acceptEvent(prot::base::APrEvent* event) override;

    // A Unipos receipt bound to the logger and this session.
    virtual basalt::base::GRefPtr<prot::base::AReceipt> createSessReceiptNew(basalt::logger::ILogger* logger);

    // Ids of the last two dialog requests (DLGSHOW/DLGHIDE); -1 before any.
    int getUiReqId() const { return m_nUiReqId; }
    int getUiReqIdPrev() const { return m_nUiReqIdPrev; }

protected:
    int mapSessErr(int nErr, int nErrExt) override;
    // CmdSessUniposSetRespCode, CmdSessUniposSetTr, CmdSessUniposCrEcrRespData.
    void runResultCommands() override;
    bool readStatusEvent(basalt::signals::GSubjEvent* event, basalt::signals::IGSubject* subject, String& status,
                         String& extra, int& level) override;
    // The cancel button for the operations that may be cancelled.
    void addDlgFields(basalt::ui::UiCmdBaseRequest* cmd) override;

private:
    // Sends a filled DLGSHOW/DLGHIDE request, keeps the ids and its answer.
    void sendDlgRequest(bool show);

    bool m_bDlgShown = false;
    int m_nDlgResult = 0;
    // The answer a dialog request already took; the plug-in hands an answer
    // out once, so the dialog result is read from it first.
    String m_sDlgAnswer;
    bool m_bDlgAnswer = false;
    std::unique_ptr<basalt::base::GMutex> m_pDlgMutex;
    int m_nUiReqId = -1;
    int m_nUiReqIdPrev = -1;
};

} // namespace vantor::impl::emv::sess
