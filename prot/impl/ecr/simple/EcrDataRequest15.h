// Request line of protocol 15: cash-register number, operation code, amount,
// receipt number and fields recognised by their leading letters (track 2,
// electronic-certificate amount and basket, order id, password dialog).
#pragma once

#include "prot/impl/ecr/EcrDataRequest.h"

namespace prot::impl::ecr::simple {

class EcrDataRequest15 : public prot::impl::ecr::EcrDataRequest {
public:
    static constexpr const char CLASS_NAME[] = "EcrDataRequest15";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    EcrDataRequest15();
    // setRequest with operation 0 and no texts.
    explicit EcrDataRequest15(int32_t ecrId);
    // setRequest with the values.
    EcrDataRequest15(int32_t ecrId, int32_t operCode, int32_t receiptId, const char* amount,
                     const char* text1 = nullptr, const char* text2 = nullptr, const char* text3 = nullptr);
    ~EcrDataRequest15() override;

    using EcrDataRequest::parse;
    bool parse(const char* text, int length, basalt::logger::ILogger* logger) override;
    basalt::base::GRefPtr<EcrDataRequest> createEmpty() override;
    bool buildRequest() override;

private:
    int parseLocal(basalt::logger::ILogger* logger);
};

} // namespace prot::impl::ecr::simple
