// The payment session of the Yarus P2100 link, the smallest of the family
// sessions: it takes the request and the receipt settings as the others do,
// keeps the Ingenico session's operator display under its own title and
// reports the result code its caller gives. isContinue answers false, so a
// request ends after its session parameters and builds no result.
#pragma once

#include "payvantor/sess/EmvSessIng.h"

namespace vantor::impl::emv::sess {

class EmvSessYarus : public EmvSessIng {
public:
    static constexpr const char CLASS_NAME[] = "EmvSessYarus";
    const char* getClassName() const override { return CLASS_NAME; }

    static constexpr const char DLG_TITLE_YARUS[] = "Автор.модуль ПЦ БРОВА";

    explicit EmvSessYarus(prot::sess::ISessRuntime* runtime);
    ~EmvSessYarus() override;

    // Answers "EmvSessYarus" with the object; other names as AVantorSess does.
    basalt::base::IGUnk* getInterface(const char* name) override;

    bool initInstance() override;
    bool isContinue() override;
    // An empty reference: the receipt is the one initInstance makes.
    basalt::base::GRefPtr<prot::base::AReceipt> createSessReceipt() override;
    bool isUnLimitedOper(int operation) override;
    bool sessUiOpen(bool show, bool topmost) override;
    bool sessUiClose() override;
    // Asks whether the subject holds an event and does nothing else.
    void update(basalt::signals::IGSubject* subject) override;

protected:
    // The first number is the result code, but for a refusal of the request
    // itself (group 901), whose code is the second number.
    int mapSessErr(int nErr, int nErrExt) override;
    // No driver runs in this session: the line's checks and the operations
    // the Yarus link has, with the amounts they need.
    std::optional<prot::impl::pinpad::PpRequestRefusal> checkRequestLine(
        prot::impl::ecr::EcrDataRequest& request) override;
    // No result commands.
    void runResultCommands() override {}
    const char* getDlgTitle() const override { return DLG_TITLE_YARUS; }
};

} // namespace vantor::impl::emv::sess
