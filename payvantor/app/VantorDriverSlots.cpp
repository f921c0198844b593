/*
 * Registers a maker function per pin-pad protocol id in the slots of PrPinpadFactory, which are
 * the state shared with the rest of the program. fillBuildDrivers passes the constant table of
 * getBuildDrivers to fill, which sets only slots that are still empty. No driver object is created
 * at this point; that happens when a maker is called.
 */
#include "payvantor/app/VantorDriverSlots.h"

#include "prot/impl/pinpad/castles/KPrDezoMain.h"
#include "prot/impl/pinpad/ingenico/ProtIngNIpp320.h"
#include "prot/impl/pinpad/nlkbase/PrNlkMain.h"
#include "prot/impl/pinpad/orvena/PrOrvenaDll.h"
#include "prot/impl/pinpad/orvena/PrOrvenaMain.h"
#include "prot/impl/pinpad/yarus/ProtYarusP2100.h"
#include "prot/impl/pinpad/unipos/ProtUniposMain.h"

namespace vantor::impl {

using prot::impl::pinpad::PrPinpadFactory;

namespace {

// Like the other makers, hands the id it is called with to the driver instead of fixing one here.
PrPinpadFactory::ProtRef makeIngenico(int32_t protId) {
    return PrPinpadFactory::ProtRef(new prot::impl::pinpad::ingenico::ProtIngNIpp320(protId));
}

PrPinpadFactory::ProtRef makeCastles(int32_t protId) {
    return PrPinpadFactory::ProtRef(new prot::impl::pinpad::castles::KPrDezoMain(protId));
}

PrPinpadFactory::ProtRef makeNlkMain(int32_t protId) {
    return PrPinpadFactory::ProtRef(new prot::impl::pinpad::nlkbase::PrNlkMain(protId));
}

PrPinpadFactory::ProtRef makeOrvenaMain(int32_t protId) {
    return PrPinpadFactory::ProtRef(new prot::impl::pinpad::orvena::PrOrvenaMain(protId));
}

PrPinpadFactory::ProtRef makeOrvenaDll(int32_t protId) {
    return PrPinpadFactory::ProtRef(new prot::impl::pinpad::orvena::PrOrvenaDll(protId));
}

PrPinpadFactory::ProtRef makeYarusP2100(int32_t protId) {
    return PrPinpadFactory::ProtRef(new prot::impl::pinpad::yarus::P2100::ProtYarusP2100(protId));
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
        // A row without a maker is skipped and does not end the table. Of two rows with the same
        // id the first wins, because the second finds the slot taken.
        if (rows[i].maker == nullptr || PrPinpadFactory::getDriverSlot(rows[i].nProtId) != nullptr)
            continue;
        // Counts only what the factory accepted: seven rows with one slot already taken give at
        // most 6.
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
        {PrPinpadFactory::PROT_ID_CASTLES, &makeCastles},
        {PrPinpadFactory::PROT_ID_ORVENA_MAIN, &makeOrvenaMain},
        {PrPinpadFactory::PROT_ID_ORVENA_DLL, &makeOrvenaDll},
        {PrPinpadFactory::PROT_ID_YARUS_P2100, &makeYarusP2100},
        {PrPinpadFactory::PROT_ID_UNIPOS, &makeUnipos},
    };
    // Computed from the array, so a new row needs no second change.
    if (count != nullptr)
        *count = sizeof(kRows) / sizeof(kRows[0]);
    // The table is static: it stays valid after the return and is not the caller's to free.
    return kRows;
}

int VantorDriverSlots::fillBuildDrivers() {
    size_t count = 0;
    const DriverSlotRow* rows = getBuildDrivers(&count);
    return fill(rows, count);
}

} // namespace vantor::impl
