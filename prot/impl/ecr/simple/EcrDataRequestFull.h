// Full request line: operation code, amount, receipt number, track 2 and a
// PIN block or an RRN. The line carries no cash-register number.
#pragma once

#include "prot/impl/ecr/EcrDataRequest.h"

namespace prot::impl::ecr::simple {

class EcrDataRequestFull : public prot::impl::ecr::EcrDataRequest {
public:
    static constexpr const char CLASS_NAME[] = "EcrDataRequestFull";
    // Its interface lookup is that of EcrDataRequest.
    const char* getClassName() const override { return CLASS_NAME; }

    EcrDataRequestFull();
    // setRequest with operation 0 and no texts.
    explicit EcrDataRequestFull(int32_t ecrId);
    // setRequest with the values.
    EcrDataRequestFull(int32_t ecrId, int32_t operCode, int32_t receiptId, const char* amount,
                       const char* text1 = nullptr, const char* text2 = nullptr);
    ~EcrDataRequestFull() override;

    using EcrDataRequest::parse;
    // Reads the text up to its terminating zero; the length is not used.
    bool parse(const char* text, int length, basalt::logger::ILogger* logger) override;
    void trace(basalt::logger::ILogger* logger) override;
    basalt::base::GRefPtr<EcrDataRequest> createEmpty() override;
    bool buildRequest() override;

private:
    int parseLocal(basalt::logger::ILogger* logger);
};

} // namespace prot::impl::ecr::simple
