// Base of the receipts of the families whose pin pad sends its own receipt
// text (nlk, Orvena, Castles, Unipos). It keeps that text beside the image,
// answers the cancelled and offline tests from it, gives the card name its
// configured label in the result-parameter text, and has nothing to adjust
// and no settlement image of its own. Class and interface names stay those of
// the family receipt.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/logger/ILogger.h"
#include "prot/base/AReceipt.h"
#include "prot/impl/ecr/AEcrData.h"

namespace prot::sess {
class ASessObj;
}

namespace prot::impl::pinpad::common {

class APpTextReceipt : public prot::base::AReceipt, public prot::impl::ecr::IEcrDataConst {
public:
    // Bound to the session (may be null, not owned) and, when given, the
    // session's logger.
    APpTextReceipt(ILogger* logger, prot::sess::ASessObj* sess);
    ~APpTextReceipt() override;

    // The base's first form, then the pin-pad receipt text is emptied.
    void clearReceipt(ILogger* logger) override;
    using AReceipt::clearReceipt;
    // Replaces the card name by its configured label, then the base's text.
    String getReceiptParams(ILogger* logger) override;
    // Changes nothing; true.
    bool adjustParams(ILogger* logger) override;
    // Searched in the pin-pad text as stored, whatever EncodeRecImg says.
    bool isCancelledImage() override;
    bool isOfflineImage() override;
    // Nothing to build; true.
    bool createSettlImage(ILogger* logger) override;
    // Answers 0.
    virtual int32_t reservedHook(int32_t value);

    const String& getPpImage() const { return m_sPpImage; }

protected:
    String m_sPpImage;
    ILogger* m_pSessLogger = nullptr;
    prot::sess::ASessObj* m_pSess = nullptr;

private:
    basalt::base::GRefPtr<basalt::base::GBaseObj> m_loggerRef;
};

} // namespace prot::impl::pinpad::common
