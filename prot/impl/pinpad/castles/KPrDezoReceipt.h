// Receipt of the Castles family. It keeps the nlk receipt's pin-pad text and
// predicates, and builds its own image: the library's layout with an amount
// line, a fee line and two signature lines. A settlement makes the receipt
// base's settlement report the image and appends it to the settlement report
// file. The result-parameter text and the settlement report are the receipt
// base's. The Castles driver binds it by the interface name "KPrDezoReceipt".
#pragma once

#include "prot/impl/pinpad/nlkbase/PrNlkReceipt.h"

namespace prot::impl::pinpad::castles {

class KPrDezoReceipt : public prot::impl::pinpad::nlkbase::PrNlkReceipt {
public:
    static constexpr const char CLASS_NAME[] = "KPrDezoReceipt";
    const char* getClassName() const override { return CLASS_NAME; }
    // Answers CLASS_NAME with the object; other names as the receipt base
    // (not as an nlk receipt: the nlk driver does not bind this one).
    basalt::base::IGUnk* getInterface(const char* name) override;

    // Digits of the card number left unmasked on the image.
    static constexpr int PAN_CLEAR_TAIL = 4;

    // Bound to the session's logger and the session (not owned).
    KPrDezoReceipt(ILogger* logger, prot::sess::ASessObj* sess);
    ~KPrDezoReceipt() override;

    // The pin-pad text's trace, between two lines of 36 hyphens.
    void traceReceipt(ILogger* logger) override;
    // The receipt base's result-parameter text (no card labels here).
    String getReceiptParams(ILogger* logger) override;
    // The settlement image for a settlement (ReqId 4), else the receipt
    // image and the PIN-entry line. True unless an exception interrupts.
    bool createRecImgDll(ILogger* logger) override;
    // The receipt base's settlement report.
    String createReportSettl(ILogger* logger) override;
    // The settlement report made the image and appended to the settlement
    // report file; false when the file cannot be opened (the image then
    // already holds the report) or has no name.
    bool createSettlImage(ILogger* logger) override;

    // Builds the receipt image; false without an image when ResCod is empty
    // or reads as a number above 0.
    bool createRecImgDllLock(ILogger* logger);
    // "<prot.db.dsn>" joined with "prot.rep.settl.flname"; empty without
    // protocol options.
    String getRepSettlFileName(ILogger* logger);
    // Adds the fee line under the amount line of the image (a "C" in front of
    // a longer fee is dropped); the image is replaced.
    bool insertFeeToRecImage();
};

} // namespace prot::impl::pinpad::castles
