// State object of the Unipos driver: a protocol state with its own class
// name and nothing else of its own.
#pragma once

#include "prot/base/AState.h"

namespace prot::impl::pinpad::unipos {

class ProtUniposState : public prot::base::AState {
public:
    static constexpr const char CLASS_NAME[] = "ProtUniposState";
    const char* getClassName() const override { return CLASS_NAME; }

    ProtUniposState(const basalt::base::GRefPtr<basalt::logger::ALogger>& logger, const char* fileName)
        : AState(logger, fileName) {}
    ~ProtUniposState() override = default;
};

} // namespace prot::impl::pinpad::unipos
