// Cancel event: asks the running operation to stop.
#pragma once

#include "prot/base/EvProtIngBase.h"

namespace prot::base {

class EvProtCancel : public EvProtIngBase {
public:
    static constexpr const char CLASS_NAME[] = "EvProtCancel";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    explicit EvProtCancel(int32_t sourceId);
    ~EvProtCancel() override;
};

} // namespace prot::base
