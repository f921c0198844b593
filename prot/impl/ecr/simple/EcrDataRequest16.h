// Request line of protocol 16: cash-register number, operation code, amount,
// receipt number, currency code, then track 2 and a PIN block or an RRN.
#pragma once

#include "prot/impl/ecr/simple/AEcrLineRequest.h"

namespace prot::impl::ecr::simple {

class EcrDataRequest16 : public AEcrLineRequest {
public:
    static constexpr const char CLASS_NAME[] = "EcrDataRequest16";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    EcrDataRequest16();
    // setRequest with operation 0; currency "643".
    explicit EcrDataRequest16(int32_t ecrId);
    // The currency row of the code (0 when the table lacks it; then the
    // currency text of row 2), then setRequest with the other values.
    EcrDataRequest16(int32_t ecrId, int32_t operCode, int32_t receiptId, const char* currency, const char* amount,
                     const char* text1 = nullptr, const char* text2 = nullptr);
    ~EcrDataRequest16() override;

    using EcrDataRequest::parse;
    bool parse(const char* text, int length, basalt::logger::ILogger* logger) override;
    basalt::base::GRefPtr<EcrDataRequest> createEmpty() override;
    bool buildRequest() override;

private:
    int parseLocal(basalt::logger::ILogger* logger);
};

} // namespace prot::impl::ecr::simple
