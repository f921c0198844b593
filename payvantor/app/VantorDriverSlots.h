// The start-up step that puts the pin-pad drivers of this build into the
// pin-pad factory's slots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "prot/impl/pinpad/factory/PrPinpadFactory.h"

namespace vantor::impl {

struct DriverSlotRow {
    int32_t nProtId;
    prot::impl::pinpad::PrPinpadFactory::DriverMaker maker;
};

class VantorDriverSlots {
public:
    VantorDriverSlots() = delete;

    // Fills every slot of the rows that is still empty; a slot filled
    // before (by a test, a tool) stays as it is. The number of slots filled.
    static int fill(const DriverSlotRow* rows, size_t count);
    // fill() with the drivers this build carries (getBuildDrivers).
    static int fillBuildDrivers();
    // The drivers this build carries; *count receives their number.
    static const DriverSlotRow* getBuildDrivers(size_t* count);
};

} // namespace vantor::impl
