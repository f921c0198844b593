/*
 * Implements the cancel event: construction fixes the code EV_CANCEL, and interface names other
 * than its own go on to EvProtIngBase.
 */
#include "prot/base/EvProtCancel.h"

#include <cstring>

namespace prot::base {

using basalt::base::IGUnk;

EvProtCancel::EvProtCancel(int32_t sourceId) : EvProtIngBase(sourceId, EV_CANCEL) {}

EvProtCancel::~EvProtCancel() = default;

IGUnk* EvProtCancel::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<IGUnk*>(this);
    return EvProtIngBase::getInterface(name);
}

} // namespace prot::base
