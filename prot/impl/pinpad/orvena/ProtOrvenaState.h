// State object of the Orvena drivers: the run state as a protocol level.
#pragma once

#include "prot/base/AState.h"

namespace prot::impl::pinpad::orvena {

class ProtOrvenaState : public prot::base::AState {
public:
    static constexpr const char CLASS_NAME[] = "ProtOrvenaState";
    const char* getClassName() const override { return CLASS_NAME; }

    ProtOrvenaState(const basalt::base::GRefPtr<basalt::logger::ALogger>& logger, const char* fileName)
        : AState(logger, fileName) {}
    ~ProtOrvenaState() override = default;
};

} // namespace prot::impl::pinpad::orvena
