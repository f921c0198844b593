/*
 * Builds events in state 1 and answers interface queries by exact, case-sensitive name, with null
 * for a null or unknown name.
 */
#include "framework/signals/GSubjEvent.h"

#include <cstring>

namespace basalt::signals {

GSubjEvent::GSubjEvent(int32_t eventId, int32_t sourceId)
    : m_eventId(eventId), m_sourceId(sourceId), m_state(1) {}

GSubjEvent::~GSubjEvent() = default;

basalt::base::IGUnk* GSubjEvent::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0) {
        return static_cast<basalt::base::IGUnk*>(this);
    }
    return nullptr;
}

} // namespace basalt::signals
