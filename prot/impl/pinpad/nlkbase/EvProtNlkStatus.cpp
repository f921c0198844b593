/*
 * Carries a status text, a receipt text and a code, fixed at construction, and answers an
 * interface query for its own class name itself before passing other names to the event base.
 */
#include "prot/impl/pinpad/nlkbase/EvProtNlkStatus.h"

#include <cstring>

namespace prot::impl::pinpad::nlkbase {

using basalt::base::IGUnk;

EvProtNlkStatus::EvProtNlkStatus(int32_t sourceId, const char* status, const char* receipt, int32_t code)
    : GSubjEvent(EV_NLK_STATUS, sourceId),
      m_sStatus(status != nullptr ? status : ""),
      m_sReceipt(receipt != nullptr ? receipt : ""),
      m_nCode(code) {}

EvProtNlkStatus::~EvProtNlkStatus() = default;

IGUnk* EvProtNlkStatus::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<IGUnk*>(this);
    return GSubjEvent::getInterface(name);
}

} // namespace prot::impl::pinpad::nlkbase
