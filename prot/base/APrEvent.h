// Base of the events that the runtime posts to a session: records its
// creation time.
#pragma once

#include "framework/base/GBaseObj.h"
#include "framework/sys/ASystemTime.h"

namespace prot::base {

class APrEvent : public basalt::base::GBaseObj {
public:
    static constexpr const char CLASS_NAME[] = "APrEvent";
    const char* getClassName() const override { return CLASS_NAME; }

    APrEvent();
    ~APrEvent() override;
    APrEvent(const APrEvent&) = delete;
    APrEvent& operator=(const APrEvent&) = delete;

    // The creation time (empty when no system service was available).
    basalt::sys::ASystemTime* getTime() const { return m_pTime.get(); }

protected:
    basalt::base::GRefPtr<basalt::sys::ASystemTime> m_pTime;
};

} // namespace prot::base
