/*
 * Implements the shared event base: construction stamps KIND_PROT_ING on the event, and a null or
 * foreign interface name is passed on to GSubjEvent.
 */
#include "prot/base/EvProtIngBase.h"

#include <cstring>

namespace prot::base {

using basalt::base::IGUnk;

EvProtIngBase::EvProtIngBase(int32_t sourceId, int32_t eventCode)
    : GSubjEvent(eventCode, sourceId), m_nKind(KIND_PROT_ING) {}

EvProtIngBase::~EvProtIngBase() = default;

IGUnk* EvProtIngBase::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<IGUnk*>(this);
    return GSubjEvent::getInterface(name);
}

} // namespace prot::base
