#include "payvantor/app/VantorDriverSlots.h"

#include "prot/impl/pinpad/ingenico/ProtIngNIpp320.h"
#include "prot/impl/pinpad/nlkbase/PrNlkMain.h"
#include "prot/impl/pinpad/unipos/ProtUniposMain.h"

namespace vantor::impl {

using prot::impl::pinpad::PrPinpadFactory;

namespace {

PrPinpadFactory::ProtRef makeIngenico(int32_t protId) {
    return PrPinpadFactory::ProtRef(new prot::impl::pinpad::ingenico::ProtIngNIpp320(protId));
}

PrPinpadFactory::ProtRef makeNlkMain(int32_t protId) {
    return PrPinpadFactory::ProtRef(new prot::impl::pinpad::nlkbase::PrNlkMain(protId));
}

PrPinpadFactory::ProtRef makeUnipos(int32_t protId) {
    return PrPinpadFactory::ProtRef(new prot::impl::pinpad::unipos::ProtUniposMain(protId));
}

} // namespace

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
    // Each pin-pad driver family of the build has its row here.
    static const DriverSlotRow kRows[] = {
        {PrPinpadFactory::PROT_ID_IPP320, &makeIngenico},
        {PrPinpadFactory::PROT_ID_NLK, &makeNlkMain},
        {PrPinpadFactory::PROT_ID_UNIPOS, &makeUnipos},
    };
    if (count != nullptr)
        *count = sizeof(kRows) / sizeof(kRows[0]);
    return kRows;
}

int VantorDriverSlots::fillBuildDrivers() {
    size_t count = 0;
    const DriverSlotRow* rows = getBuildDrivers(&count);
    return fill(rows, count);
}

} // namespace vantor::impl
