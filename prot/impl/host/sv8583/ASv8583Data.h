// Common base of the ISO 8583 host link's data blocks.
#pragma once

#include "prot/base/APrData.h"

namespace prot::impl::host::sv8583 {

class ASv8583Data : public prot::base::APrData {
public:
    static constexpr const char CLASS_NAME[] = "ASv8583Data";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    ASv8583Data() = default;
    ~ASv8583Data() override = default;

    String toString() override { return String(); }
    void trace(basalt::logger::ILogger*) override {}
};

} // namespace prot::impl::host::sv8583
