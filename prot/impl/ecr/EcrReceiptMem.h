// Receipt kept in memory only: the base receipt with no settlement image of
// its own.
#pragma once

#include "prot/base/AReceipt.h"
#include "prot/impl/ecr/AEcrData.h"

namespace prot::impl::ecr {

class EcrReceiptMem : public prot::base::AReceipt, public IEcrDataConst {
public:
    static constexpr const char CLASS_NAME[] = "EcrReceiptMem";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    EcrReceiptMem();
    ~EcrReceiptMem() override;

    bool createSettlImage(ILogger* logger) override;
};

} // namespace prot::impl::ecr
