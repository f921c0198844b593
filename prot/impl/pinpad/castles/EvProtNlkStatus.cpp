/*
 * Builds the status event and answers interface queries by name, trying its own interface name
 * before the event base. Null texts are not passed on to the string members, which then stay
 * empty.
 */
#include "prot/impl/pinpad/castles/EvProtNlkStatus.h"

#include <cstring>

namespace prot::impl::pinpad::castles {

using basalt::base::IGUnk;

EvProtNlkStatus::EvProtNlkStatus(int32_t sourceId, const char* status, int32_t code, const char* receipt)
    : EvProtIngBase(sourceId, EV_STATUS), m_sStatus(status != nullptr ? status : ""), m_nCode(code) {
    if (receipt != nullptr)
        m_sReceipt = receipt;
}

EvProtNlkStatus::~EvProtNlkStatus() = default;

IGUnk* EvProtNlkStatus::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, INTERFACE_NAME) == 0)
        return static_cast<IGUnk*>(this);
    return EvProtIngBase::getInterface(name);
}

} // namespace prot::impl::pinpad::castles
