// The pin-pad factory: one creator per pin-pad family, each constructing the
// family's driver with its protocol id, binding it to the session and
// handing it back as a protocol object. The drivers reach the factory
// through one slot per driver class, filled once at start-up; an empty slot
// makes no driver.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/base/string_new.h"
#include "prot/base/AProtObj.h"

namespace prot::sess {
class ASessObj;
}

namespace prot::impl::pinpad {

class PrPinpadFactory {
public:
    using ProtRef = basalt::base::GRefPtr<prot::base::AProtObj>;
    // Constructs a driver with the protocol id (not yet bound).
    using DriverMaker = ProtRef (*)(int32_t protId);

    // Protocol ids, one slot each.
    static constexpr int32_t PROT_ID_IPP320 = 212;
    static constexpr int32_t PROT_ID_YARUS_P2100 = 223;
    static constexpr int32_t PROT_ID_UNIPOS = 300;
    static constexpr int32_t PROT_ID_CASTLES = 320;
    static constexpr int32_t PROT_ID_NLK = 330;
    static constexpr int32_t PROT_ID_ORVENA_MAIN = 340;
    static constexpr int32_t PROT_ID_ORVENA_DLL = 341;

    // Error group and code of the Orvena configuration faults.
    static constexpr int ERR_GROUP = 901;
    static constexpr int ERR_CODE = 981;

    PrPinpadFactory() = delete;

    // Fills (or, with null, empties) the slot of a protocol id; false for an
    // id without a slot.
    static bool setDriverSlot(int32_t protId, DriverMaker maker);
    static DriverMaker getDriverSlot(int32_t protId);
    // Fills the slot of a protocol id with the construction of T.
    template <class T>
    static bool setDriverClass(int32_t protId) {
        return setDriverSlot(protId, &makeDriver<T>);
    }

    // ---- creators (each given the session of the request)
    static ProtRef getProtIngNIpp320(prot::sess::ASessObj* sess);
    static ProtRef getProtYarusP2100(prot::sess::ASessObj* sess);
    static ProtRef getProtUniposMain(prot::sess::ASessObj* sess);
    static ProtRef getProtNlkMain(prot::sess::ASessObj* sess);
    static ProtRef getProtCastlesMain(prot::sess::ASessObj* sess);
    // The library driver (341) when the client library file exists, else
    // the self-test driver (340); configuration faults are reported through
    // the session's error handler.
    static ProtRef getProtOrvena(prot::sess::ASessObj* sess);

    // The creator that serves a value of "vantor.pinpad.type", compared in
    // the runtime's order; null for a type that no creator serves.
    using Creator = ProtRef (*)(prot::sess::ASessObj* sess);
    static Creator findCreator(const char* pinpadType);
    // The protocol object for the pin-pad type of the session's options; an
    // empty reference when no creator serves it.
    static ProtRef createByType(prot::sess::ASessObj* sess);

private:
    template <class T>
    static ProtRef makeDriver(int32_t protId) {
        return ProtRef(new T(protId));
    }
    // Constructs through the slot; an empty slot is logged and gives none.
    static ProtRef makeFromSlot(int32_t protId, prot::sess::ASessObj* sess);
};

} // namespace prot::impl::pinpad
