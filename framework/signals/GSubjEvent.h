#pragma once

#include <atomic>
#include <cstdint>

#include "framework/base/GBaseObj.h"

namespace basalt::signals {

// Event queued on a subject: an event id, the source's value and a
// processing state (1 after construction) that its handlers may move on.
class GSubjEvent : public basalt::base::GBaseObj, public basalt::base::IGUnk {
public:
    static constexpr const char CLASS_NAME[] = "GSubjEvent";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    GSubjEvent(int32_t eventId, int32_t sourceId);
    ~GSubjEvent() override;

    int32_t getEventId() const { return m_eventId; }
    int32_t getSourceId() const { return m_sourceId; }
    int32_t getState() const { return m_state.load(); }
    void setState(int32_t state) { m_state.store(state); }

private:
    int32_t m_eventId;
    int32_t m_sourceId;
    std::atomic<int32_t> m_state;
};

} // namespace basalt::signals
