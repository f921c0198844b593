// Receipt of the nlk family. Besides what every receipt keeps it holds the pin
// pad's own receipt text, which the driver hands over after a transaction, and
// decides between that text and the image the library builds itself. It also
// replaces the card name by a configured label when the card's application id
// or name is listed in the protocol options. The Orvena receipt is this one
// under its own name, with a step more when the pin-pad text arrives
// (onPpImage); scope names follow the class name.
#pragma once

#include <cstdint>

#include "prot/impl/pinpad/common/APpTextReceipt.h"

namespace prot::impl::pinpad::nlkbase {

class PrNlkReceipt : public prot::impl::pinpad::common::APpTextReceipt {
public:
    static constexpr const char CLASS_NAME[] = "PrNlkReceipt";
    const char* getClassName() const override { return CLASS_NAME; }
    // Answers CLASS_NAME with the object; other names as the receipt base.
    basalt::base::IGUnk* getInterface(const char* name) override;

    // Report states of appendSettlRepLine.
    static constexpr int32_t REP_STATE_NONE = 0;
    static constexpr int32_t REP_STATE_SETTL = 1;
    static constexpr int32_t REP_STATE_FULL = 2;
    static constexpr int32_t REP_STATE_TOTAL = 3;
    // Width of the fee line at least.
    static constexpr int32_t FEE_MIN_WIDTH = 37;

    // Bound to the session; no logger of its own.
    explicit PrNlkReceipt(prot::sess::ASessObj* sess);
    // Bound to the session, with the session's logger.
    PrNlkReceipt(ILogger* logger, prot::sess::ASessObj* sess);
    ~PrNlkReceipt() override;

    // Logs the receipt image, or the pin-pad text when there is no image.
    void traceReceipt(ILogger* logger) override;
    // The pin pad's text as the image when IsOrig is 1, else the library's
    // image; then the PIN-entry line, and the settlement step for ReqId 4.
    bool createRecImgDll(ILogger* logger) override;
    // The current image unchanged, logged line by line.
    String createReportSettl(ILogger* logger) override;
    // Stores the pin pad's receipt text (replacing it, or appending the text)
    // and hands the text to the receipt image in the same mode.
    virtual void setPpImage(const char* text, bool append);

    // Works on the pin-pad text, not on the image (hides the base's form):
    // empties it first when clear is set, appends the text and a line feed
    // when the add-line-feed flag is set; returns a copy of the pin-pad text.
    String appendRecImageLine(const char* text, bool clear);
    // Adds "ВВЕДЕН ПИН" after the "Дата:" line of a purchase image for the
    // card kinds that print no PIN line; false when the image is not eligible.
    bool insertPinEntryToRecImage(ILogger* logger);

    // getLastRetCode and isCodeSuccessful: those of the receipt base.
    // Collects a settlement report in the pin-pad text, leaving out the full
    // report's lines up to the overall total; returns a copy of the text.
    String appendSettlRepLine(const char* text, bool clear);
    // Adds the fee line under the amount line of the image.
    bool insertFeeToRecImage();

    int32_t getReportState() const { return m_nReportState; }
    ILogger* getSessLogger() const { return m_pSessLogger; }
    prot::sess::ASessObj* getSess() const { return m_pSess; }

protected:
    // Runs after the pin-pad text changed and before it becomes the image
    // (given a copy of the whole pin-pad text); nothing here.
    virtual void onPpImage(const String& text);
    // "<class name>::<operation>".
    String scopeName(const char* operation) const;
    // Adds the line of the title TitleFee and the fee text under the amount
    // line ("СУММА:") of the image: nothing for a settlement or an empty
    // image (false), nor when the title is there already or no amount line
    // ends in a line feed (true). The new image is stored as the pin-pad
    // text (asPpImage) or with the receipt base's image setter.
    bool insertFeeLine(const String& fee, bool asPpImage);

    int32_t m_nReportState = REP_STATE_NONE;
};

} // namespace prot::impl::pinpad::nlkbase
