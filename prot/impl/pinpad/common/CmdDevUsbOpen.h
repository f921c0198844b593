// Command object type of a USB open; it carries nothing of its own.
#pragma once

#include "prot/base/ACmdObj.h"

namespace prot::base {

class CmdDevUsbOpen : public ACmdObj {
public:
    static constexpr const char CLASS_NAME[] = "CmdDevUsbOpen";
    const char* getClassName() const override { return CLASS_NAME; }

    CmdDevUsbOpen() = default;
    ~CmdDevUsbOpen() override = default;
};

} // namespace prot::base
