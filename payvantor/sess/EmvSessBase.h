// The payment session of the nlk and Orvena pin pads. It keeps the request
// intake, the operator display and the receipt settings of the Ingenico
// session and differs where these families need it: the family receipt made
// by pin-pad type, the session time limit, the error-group mapping, the nlk
// status events, and a result built here from the family receipt (result
// line, stored transaction record, settlement files).
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/config/AProperties.h"
#include "payvantor/sess/EmvSessIng.h"

namespace vantor::impl::emv::sess {

class EmvSessBase : public EmvSessIng {
public:
    static constexpr const char CLASS_NAME[] = "EmvSessBase";
    const char* getClassName() const override { return CLASS_NAME; }

    // Session time limit set at construction; the pin-pad protocol objects
    // set it again when they initialise.
    static constexpr int64_t SESS_TMOUT_INIT_MS = 500000;

    // runtime: null means the process's default session runtime.
    explicit EmvSessBase(prot::sess::ISessRuntime* runtime);
    ~EmvSessBase() override;

    // Answers "EmvSessBase" with the object; other names as EmvSessIng does.
    basalt::base::IGUnk* getInterface(const char* name) override;

    // ---- session slots
    // The Ingenico session's initialisation, with the session receipt made
    // by createSessReceiptNew (the receipt settings carried over).
    bool initInstance() override;
    // False past the session time limit (result 969), and for a request that
    // the intake refused.
    bool isContinue() override;
    // Operator display: opened with "ui.path.dlg.ext", DLGSHOW and DLGHIDE
    // both with the dialog fields; closing unloads the plug-in and sends
    // nothing.
    bool sessUiOpen(bool show, bool topmost) override;
    bool sessUiShow(bool show) override;
    bool sessUiClose() override;
    // A new nlk receipt bound to this session.
    basalt::base::GRefPtr<prot::base::AReceipt> createSessReceipt() override;
    // No operation is exempt from the time limit here.
    bool isUnLimitedOper(int operation) override;
    // The request intake under the scope "ESD::acceptEvent"; a line that
    // does not parse gives 985 here, as a missing request object does.
    void acceptEvent(prot::base::APrEvent* event) override;
    // Result line, stored transaction record and settlement files.
    bool setAuthResult() override;

    // The receipt of the pin-pad type configured in props
    // ("vantor.pinpad.type", default "hypercom"): Ingenico receipt for
    // "ipp320" and "castles", Unipos receipt for "unipos", nlk receipt for
    // "nlkbase", Orvena receipt for "orvena", each with response code 950.
    // Any other type gives the nlk receipt too, so that the session always
    // has one.
    virtual basalt::base::GRefPtr<prot::base::AReceipt> createSessReceiptNew(basalt::utils::prop::AProperties* props);

    // ---- observer: status events of the nlk pin-pad family
    void update(basalt::signals::IGSubject* subject) override;

    // The settlement report of the receipt as the image of the current
    // asynchronous status, then the settlement report and daily files.
    bool getSettlReceiptImage();

    // Code of the last status event handled by update; 0 at construction.
    int getStatusCode() const { return m_nStatusCode.load(); }

protected:
    // Group 901 passes the code on; every other group gives 981.
    int mapSessErr(int nErr, int nErrExt) override;

private:
    std::atomic<int> m_nStatusCode{0};
};

} // namespace vantor::impl::emv::sess
