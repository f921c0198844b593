// Common base of the host-side data objects.
#pragma once

#include "prot/base/APrData.h"

namespace prot::impl::host::svhyper {

class ASvHyperData : public prot::base::APrData {
public:
    static constexpr const char CLASS_NAME[] = "ASvHyperData";
    const char* getClassName() const override { return CLASS_NAME; }

    ASvHyperData() = default;
    ~ASvHyperData() override = default;
};

} // namespace prot::impl::host::svhyper
