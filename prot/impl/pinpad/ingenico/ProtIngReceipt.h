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

    // Code reported when no usable code was recorded.
    static constexpr int32_t CODE_NO_RET_CODE = 996;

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

    // The last code recorded with pushRetCode; 996 when none was recorded,
    // when it lies beyond the ten kept, or when it is -1.
    int32_t getLastRetCode() const;
    static bool isCodeSuccessful(int32_t code);

    // Keeps the pin pad's image when parameter 6 is 1, otherwise builds the
    // standard image; then adds the PIN-entry line where it belongs.
    bool createRecImgOrigin(ILogger* logger);
    // Adds "ВВЕДЕН ПИН" after the "Дата:" line of a purchase image for the
    // card kinds that print no PIN line; answers whether the image was eligible.
    bool insertPinEntryToRecImage(ILogger* logger);
    // The same step on any image: operation is parameter 46, pinMode
    // parameter 10. Shared with the other families that print their own image.
    static bool insertPinEntryLine(String& image, int32_t operation, const String& pinMode, ILogger* logger);

    ILogger* getSessLogger() const { return m_pSessLogger; }

private:
    ILogger* m_pSessLogger;
    basalt::base::GRefPtr<basalt::base::GBaseObj> m_loggerRef;
};

} // namespace prot::impl::pinpad::ingenico
