// State object of the nlk driver: the run's current step as a protocol level,
// kept in the state file when writing is on.
#pragma once

#include "prot/base/AState.h"

namespace prot::impl::pinpad::nlkbase {

class ProtNlkState : public prot::base::AState {
public:
    static constexpr const char CLASS_NAME[] = "ProtNlkState";
    const char* getClassName() const override { return CLASS_NAME; }

    ProtNlkState(const basalt::base::GRefPtr<basalt::logger::ALogger>& logger, const char* fileName)
        : AState(logger, fileName) {}
    ~ProtNlkState() override = default;
};

} // namespace prot::impl::pinpad::nlkbase
