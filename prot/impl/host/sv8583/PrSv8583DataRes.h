// The response block of an ISO 8583 relay: the host's answer bytes.
#pragma once

#include "prot/impl/host/sv8583/ASv8583Data.h"

namespace prot::impl::host::sv8583 {

class PrSv8583DataRes : public ASv8583Data {
public:
    // The class-name text differs from the class name.
    static constexpr const char CLASS_NAME[] = "PrSv8583ResData";
    const char* getClassName() const override { return CLASS_NAME; }
    // Answers for "PrSv8583ResData" and "ASv8583Data".
    basalt::base::IGUnk* getInterface(const char* name) override;

    PrSv8583DataRes() = default;
    ~PrSv8583DataRes() override = default;
};

} // namespace prot::impl::host::sv8583
