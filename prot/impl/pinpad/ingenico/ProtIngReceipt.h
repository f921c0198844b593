// Receipt of the Ingenico family. The pin pad prints its own receipt line by
// line; the receipt hands that image out, builds the standard image only at a
// settlement that asks for it, and records the pin pad's result codes.
#pragma once

#include "framework/base/GBaseObj.h"
#include "framework/logger/ILogger.h"
#include "prot/base/AReceipt.h"
#include "prot/impl/ecr/AEcrData.h"

namespace prot::impl::pinpad::ingenico {

class ProtIngReceipt : public prot::base::AReceipt, public prot::impl::ecr::IEcrDataConst {
public:
    static constexpr const char CLASS_NAME[] = "ProtIngReceipt";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    explicit ProtIngReceipt(ILogger* logger);
    ~ProtIngReceipt() override;

    void clearReceipt(ILogger* logger) override;
    using AReceipt::clearReceipt;
    bool adjustParams(ILogger* logger) override;
    // The Ingenico image (see createRecImgOrigin).
    bool createRecImgDll(ILogger* logger) override;
    bool isCancelledImage() override;
    bool isOfflineImage() override;
    bool createSettlImage(ILogger* logger) override;
    virtual int32_t reservedHook(int32_t value);

    // getLastRetCode and isCodeSuccessful: those of the receipt base.

    // Keeps the pin pad's image when parameter 6 is 1, otherwise builds the
    // standard image; then adds the PIN-entry line where it belongs.
    bool createRecImgOrigin(ILogger* logger);
    // Adds "ВВЕДЕН ПИН" after the "Дата:" line of a purchase image for the
    // card kinds that print no PIN line; answers whether the image was eligible.
    bool insertPinEntryToRecImage(ILogger* logger);

    ILogger* getSessLogger() const { return m_pSessLogger; }

private:
    ILogger* m_pSessLogger;
    basalt::base::GRefPtr<basalt::base::GBaseObj> m_loggerRef;
};

} // namespace prot::impl::pinpad::ingenico
