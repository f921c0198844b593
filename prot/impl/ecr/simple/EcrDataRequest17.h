// Request line of protocol 17: cash-register number, operation code, amount,
// receipt number, currency code and up to two fields recognised by their
// shape (CD value, track 2, RRN, PIN block, condition code).
#pragma once

#include "prot/impl/ecr/simple/AEcrLineRequest.h"

namespace prot::impl::ecr::simple {

class EcrDataRequest17 : public AEcrLineRequest {
public:
    static constexpr const char CLASS_NAME[] = "EcrDataRequest17";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    // An empty request with currency "643".
    EcrDataRequest17();
    ~EcrDataRequest17() override;

    using EcrDataRequest::parse;
    bool parse(const char* text, int length, basalt::logger::ILogger* logger) override;
    basalt::base::GRefPtr<EcrDataRequest> createEmpty() override;
    // The one text rrnPin goes into the RRN and the PIN block; the condition
    // code only when given and not empty. The currency row is not changed.
    bool setFields(int32_t ecrId, int32_t operCode, int32_t receiptId, const char* currency, const char* amount,
                   const char* track2, const char* rrnPin, const char* condCode) override;
    // As setFields, with the CD value stored as given.
    bool setFieldsCd(int32_t ecrId, int32_t operCode, int32_t receiptId, const char* currency, const char* amount,
                     const char* cdValue, const char* track2, const char* rrnPin, const char* condCode) override;
    bool buildRequest() override;

private:
    int parseLocal(basalt::logger::ILogger* logger);
    void storeFields(int32_t ecrId, int32_t operCode, int32_t receiptId, const char* currency, const char* amount,
                     const char* track2, const char* rrnPin, const char* condCode);
};

} // namespace prot::impl::ecr::simple
