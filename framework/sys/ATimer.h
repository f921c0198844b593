// Count-down timers on the monotonic clock (all times in milliseconds).
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"

namespace basalt {
namespace sys {

class ATimer : public basalt::base::GBaseObj {
public:
    static constexpr const char CLASS_NAME[] = "ATimer";
    const char* getClassName() const override { return CLASS_NAME; }

    virtual bool isStarted() = 0;
    virtual uint32_t getTimeout() = 0;
    // Stores the period and starts; answers the low 32 bits of the start time.
    virtual uint32_t start(uint32_t period) = 0;
    virtual uint32_t restart() = 0;
    // Keeps the time left as the new period and stops.
    virtual void stop() = 0;
    // 0 when stopped or expired; else the period minus the time elapsed.
    virtual uint32_t getTimeLeft() = 0;
    // 0 when stopped; else the time since the start.
    virtual uint32_t getElapsed() = 0;
};

}  // namespace sys

namespace impl {
namespace simple {
namespace sys {

class TimerImplSimple : public basalt::sys::ATimer {
public:
    static constexpr const char CLASS_NAME[] = "TimerImplSimple";

    // Stopped, period 0, the creation time as start time.
    TimerImplSimple();
    const char* getClassName() const override { return CLASS_NAME; }

    bool isStarted() override;
    uint32_t getTimeout() override;
    uint32_t start(uint32_t period) override;
    uint32_t restart() override;
    void stop() override;
    uint32_t getTimeLeft() override;
    uint32_t getElapsed() override;

private:
    bool m_bStarted;
    // Monotonic nanoseconds: a period in milliseconds is never cut short by
    // the rounding of its start and end to whole milliseconds.
    int64_t m_nStart;
    uint32_t m_nPeriod;
};

}  // namespace sys
}  // namespace simple
}  // namespace impl
}  // namespace basalt
