// Root of the device-parameter objects handed to IDevice::Open.
#pragma once

#include "framework/base/GBaseObj.h"

namespace basalt::io {

class ADevPar : public basalt::base::GBaseObj, public basalt::base::IGUnk {
public:
    static constexpr const char CLASS_NAME[] = "ADevPar";

    ADevPar() = default;
    ~ADevPar() override = default;

    const char* getClassName() const override;
    // Answers this object for "ADevPar", null for any other name.
    basalt::base::IGUnk* getInterface(const char* name) override;
};

} // namespace basalt::io
