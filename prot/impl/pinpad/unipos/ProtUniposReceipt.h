// Receipt of the Unipos family. The pin pad sends its own receipt text at the
// end of a transaction; the receipt keeps that text, reads a few transaction
// values out of it and hands it out as the receipt image. Only a settlement
// that asks for it gets the library's standard image.
#pragma once

#include "prot/impl/pinpad/common/APpTextReceipt.h"

namespace prot::impl::pinpad::unipos {

class ProtUniposReceipt : public prot::impl::pinpad::common::APpTextReceipt {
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

    void traceReceipt(ILogger* logger) override;
    // The pin pad's image when parameter 6 is 1, else the standard image.
    bool createRecImgDll(ILogger* logger) override;
    // A copy of the image (the pin pad's own report is already in it).
    String createReportSettl(ILogger* logger) override;
    // Stores the pin pad's receipt text (replacing or appending), parses the
    // whole stored text and replaces or extends the receipt image with it.
    virtual bool setPpImage(const char* text, bool append);

    // Reads the receipt number, application, card name, authorisation code,
    // RRN and the fast-payment id out of the pin pad's text.
    bool parsePaxReceipt(const String& text);
    bool insertPinEntryToRecImage(ILogger* logger);

    prot::sess::ASessObj* getSession() const { return m_pSess; }

private:
    ILogger* logger() const;
};

} // namespace prot::impl::pinpad::unipos
