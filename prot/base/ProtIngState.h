// State object of the Ingenico driver: a state that loads the state file on
// its first read.
#pragma once

#include "prot/base/AState.h"

namespace prot::base {

class ProtIngState : public AState {
public:
    static constexpr const char CLASS_NAME[] = "ProtIngState";
    const char* getClassName() const override { return CLASS_NAME; }

    ProtIngState(const basalt::base::GRefPtr<basalt::logger::ALogger>& logger, const char* fileName);
    ~ProtIngState() override;

    int32_t setState(int32_t level) override;
    // Loads the state file while nothing is loaded; a failed load sets level
    // 0. Returns the current level.
    int32_t getStateAct() override;
};

} // namespace prot::base
