// Receipt of the Unipos family. The pin pad sends its own receipt text at the
// end of a transaction; the receipt keeps that text, reads a few transaction
// values out of it and hands it out as the receipt image. Only a settlement
// that asks for it gets the library's standard image.
#pragma once

#include "framework/base/GBaseObj.h"
#include "framework/logger/ILogger.h"
#include "prot/base/AReceipt.h"
#include "prot/impl/ecr/AEcrData.h"

namespace prot::sess {
class ASessObj;
}

namespace prot::impl::pinpad::unipos {

class ProtUniposReceipt : public prot::base::AReceipt, public prot::impl::ecr::IEcrDataConst {
public:
    static constexpr const char CLASS_NAME[] = "ProtUniposReceipt";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    // Transaction certificate stored beside the application id.
    static constexpr const char TC_CONST[] = "14008128";

    // session: may be null; it is not owned (the session owns its receipt).
    explicit ProtUniposReceipt(prot::sess::ASessObj* session);
    ProtUniposReceipt(ILogger* logger, prot::sess::ASessObj* session);
    ~ProtUniposReceipt() override;

    void clearReceipt(ILogger* logger) override;
    using AReceipt::clearReceipt;
    void traceReceipt(ILogger* logger) override;
    // The card-name records of the options, then the base text.
    String getReceiptParams(ILogger* logger) override;
    bool adjustParams(ILogger* logger) override;
    // The pin pad's image when parameter 6 is 1, else the standard image.
    bool createRecImgDll(ILogger* logger) override;
    bool isCancelledImage() override;
    bool isOfflineImage() override;
    // A copy of the image (the pin pad's own report is already in it).
    String createReportSettl(ILogger* logger) override;
    bool createSettlImage(ILogger* logger) override;
    virtual int32_t reservedHook(int32_t value);
    // Stores the pin pad's receipt text (replacing or appending), parses the
    // whole stored text and replaces or extends the receipt image with it.
    virtual bool setPpImage(const char* text, bool append);

    // Reads the receipt number, application, card name, authorisation code,
    // RRN and the fast-payment id out of the pin pad's text.
    bool parsePaxReceipt(const String& text);
    bool insertPinEntryToRecImage(ILogger* logger);

    const String& getPpImage() const { return m_sPpImage; }
    prot::sess::ASessObj* getSession() const { return m_pSession; }

private:
    ILogger* logger() const;

    String m_sPpImage;
    ILogger* m_pSessLogger = nullptr;
    basalt::base::GRefPtr<basalt::base::GBaseObj> m_loggerRef;
    prot::sess::ASessObj* m_pSession = nullptr;
};

} // namespace prot::impl::pinpad::unipos
