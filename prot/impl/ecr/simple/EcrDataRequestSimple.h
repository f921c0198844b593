// Simple request line: operation code, amount, receipt number and, for a
// void, the RRN. The line carries no cash-register number.
#pragma once

#include "prot/impl/ecr/EcrDataRequest.h"

namespace prot::impl::ecr::simple {

class EcrDataRequestSimple : public prot::impl::ecr::EcrDataRequest {
public:
    static constexpr const char CLASS_NAME[] = "EcrDataRequestSimple";
    const char* getClassName() const override { return CLASS_NAME; }
    // Answers for its own name, then as EcrDataRequest does.
    basalt::base::IGUnk* getInterface(const char* name) override;

    // Operation 0, receipt 0, then builds.
    explicit EcrDataRequestSimple(int32_t ecrId);
    // Stores the values, then builds.
    EcrDataRequestSimple(int32_t ecrId, int32_t operCode, int32_t receiptId, const char* amount, const char* rrn);
    ~EcrDataRequestSimple() override;

    using EcrDataRequest::parse;
    bool parse(const char* text, int length, basalt::logger::ILogger* logger) override;
    // A new simple request of cash register 1.
    basalt::base::GRefPtr<EcrDataRequest> createEmpty() override;
    bool buildRequest() override;

private:
    int parseLocal(basalt::logger::ILogger* logger);
};

} // namespace prot::impl::ecr::simple
