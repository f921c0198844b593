/*
 * Carries one Unipos status report as an event with the kind EV_STATUS: the constructor copies the
 * texts into the object, and a lookup by interface name tries this class first, then the base
 * event.
 */
#include "prot/impl/pinpad/unipos/EvProtUniStatus.h"

#include <cstring>

namespace prot::impl::pinpad::unipos {

using basalt::base::IGUnk;

EvProtUniStatus::EvProtUniStatus(int32_t sourceId, int32_t level, const char* status, const char* receipt)
    : EvProtIngBase(sourceId, EV_STATUS), m_nLevel(level), m_sStatus(status != nullptr ? status : "") {
    if (receipt != nullptr)
        m_sReceipt = receipt;
}

EvProtUniStatus::~EvProtUniStatus() = default;

IGUnk* EvProtUniStatus::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<IGUnk*>(this);
    return EvProtIngBase::getInterface(name);
}

} // namespace prot::impl::pinpad::unipos
