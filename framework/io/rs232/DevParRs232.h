// Parameters of a serial device (none of their own).
#pragma once

#include "framework/io/ADevPar.h"

namespace basalt::io::rs232 {

class DevParRs232 : public basalt::io::ADevPar {
public:
    static constexpr const char CLASS_NAME[] = "DevParRs232";

    DevParRs232() = default;
    ~DevParRs232() override = default;

    // Its interface query is that of ADevPar: it answers only "ADevPar".
    const char* getClassName() const override;
};

} // namespace basalt::io::rs232
