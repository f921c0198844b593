// The payment session of the Castles family. It works as the EMV session base
// does under its own name: the Castles receipt (response code 950), the time
// limit for every operation, group 901 passing its code and every other group
// giving 981, the Castles status events, and a result built by the three
// Castles result commands. No pin-pad type selects it; a session factory that
// mapped one to it would get a working session.
#pragma once

#include <cstdint>

#include "payvantor/sess/EmvSessIng.h"

namespace vantor::impl::emv::sess {

class EmvSessCastles : public EmvSessIng {
public:
    static constexpr const char CLASS_NAME[] = "EmvSessCastles";
    const char* getClassName() const override { return CLASS_NAME; }

    // Session time-out set at construction.
    static constexpr int64_t SESS_TMOUT_MS = 500000;

    // runtime: null means the process's default session runtime.
    explicit EmvSessCastles(prot::sess::ISessRuntime* runtime);
    ~EmvSessCastles() override;

    // Answers "EmvSessCastles" with the object; other names as AVantorSess
    // does (it is not an Ingenico session to the Ingenico commands).
    basalt::base::IGUnk* getInterface(const char* name) override;

    // The Castles receipt with code 950, the receipt settings and the
    // protocol options.
    bool initInstance() override;
    // False past the session time limit (result 969) whatever the operation,
    // and for a request that the intake refused.
    bool isContinue() override;
    // Operator display: opened with "ui.path.dlg.ext", DLGSHOW and DLGHIDE
    // both with the dialog fields; closing unloads the plug-in and sends
    // nothing.
    bool sessUiOpen(bool show, bool topmost) override;
    bool sessUiShow(bool show) override;
    bool sessUiClose() override;
    // A new Castles receipt bound to the session's logger and this session.
    basalt::base::GRefPtr<prot::base::AReceipt> createSessReceipt() override;
    // The session object's answer (no operation is treated apart here).
    bool isUnLimitedOper(int operation) override;
    // The request intake under the scope "ESC::acceptEvent"; a line that
    // does not parse is reported in group 902 (which gives 981).
    void acceptEvent(prot::base::APrEvent* event) override;
    // The menu under this session's scope.
    int sessUiMenu(String text, int timeoutMs) override;

    // Code of the last Castles status event taken by update; 0 at start.
    int getStatusCode() const { return m_nLastLevel; }

protected:
    // Group 901 passes the code on; every other group gives 981.
    int mapSessErr(int nErr, int nErrExt) override;
    // CmdSessCastlesSetRespCode, CmdSessCastlesSetTr, CmdSessCastlesCrEcrRespData.
    void runResultCommands() override;
    // Takes the Castles status event (interface "EvProtUniStatus", class
    // castles::EvProtNlkStatus); its code is kept as the status code.
    bool readStatusEvent(basalt::signals::GSubjEvent* event, basalt::signals::IGSubject* subject, String& status,
                         String& extra, int& level) override;
};

} // namespace vantor::impl::emv::sess
