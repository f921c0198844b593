#include "payvantor/app/VantorDriverSlots.h"

namespace vantor::impl {

using prot::impl::pinpad::PrPinpadFactory;

int VantorDriverSlots::fill(const DriverSlotRow* rows, size_t count) {
    int filled = 0;
    if (rows == nullptr)
        return 0;
    for (size_t i = 0; i < count; ++i) {
        if (rows[i].maker == nullptr || PrPinpadFactory::getDriverSlot(rows[i].nProtId) != nullptr)
            continue;
        if (PrPinpadFactory::setDriverSlot(rows[i].nProtId, rows[i].maker))
            ++filled;
    }
    return filled;
}

const DriverSlotRow* VantorDriverSlots::getBuildDrivers(size_t* count) {
    // No pin-pad driver family is part of this build yet: each one adds its
    // row here ({protocol id, &PrPinpadFactory-style maker}) when it lands.
    static const DriverSlotRow kEnd[] = {{0, nullptr}};
    if (count != nullptr)
        *count = 0;
    return kEnd;
}

int VantorDriverSlots::fillBuildDrivers() {
    size_t count = 0;
    const DriverSlotRow* rows = getBuildDrivers(&count);
    return fill(rows, count);
}

} // namespace vantor::impl
