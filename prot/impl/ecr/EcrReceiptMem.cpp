/*
 * Answers lookups for its own class name, leaves other names and null to AReceipt, and reports
 * every settlement image as not created.
 */
#include "prot/impl/ecr/EcrReceiptMem.h"

#include <cstring>

namespace prot::impl::ecr {

EcrReceiptMem::EcrReceiptMem() = default;

EcrReceiptMem::~EcrReceiptMem() = default;

basalt::base::IGUnk* EcrReceiptMem::getInterface(const char* name)
{
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return this;
    return AReceipt::getInterface(name);
}

bool EcrReceiptMem::createSettlImage(ILogger*)
{
    return false;
}

} // namespace prot::impl::ecr
