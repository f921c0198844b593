/*
 * Answers an interface query for its own name with itself and hands other names, null included, to
 * EvProtIngBase.
 */
#include "prot/base/EvProtIngStatus.h"

#include <cstring>

namespace prot::base {

using basalt::base::IGUnk;

EvProtIngStatus::EvProtIngStatus(int32_t sourceId, const char* status, const char* extra)
    : EvProtIngBase(sourceId, EV_STATUS), m_sStatus(status != nullptr ? status : "") {
    // Without this test a null extra would be assigned; m_sExtra simply stays empty.
    if (extra != nullptr)
        m_sExtra = extra;
}

EvProtIngStatus::~EvProtIngStatus() = default;

IGUnk* EvProtIngStatus::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<IGUnk*>(this);
    return EvProtIngBase::getInterface(name);
}

} // namespace prot::base
