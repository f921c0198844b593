#include "prot/base/APrEvent.h"

#include "framework/sys/IGSystem.h"

namespace prot::base {

APrEvent::APrEvent() {
    try {
        if (basalt::sys::AGSystem* sys = basalt::sys::getSystem())
            m_pTime = sys->createSystemTime();
    } catch (...) {
        // The event stays usable without its time.
    }
}

APrEvent::~APrEvent() = default;

} // namespace prot::base
