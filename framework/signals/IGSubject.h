#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/signals/GSubjEvent.h"
#include "framework/signals/IGObserver.h"

namespace basalt::signals {

// A subject: an event queue and the observers attached to it.
class IGSubject : public basalt::base::IGUnk {
public:
    virtual int32_t getSubjectTag() = 0;
    virtual bool attach(IGObserver* observer) = 0;
    virtual bool detach(IGObserver* observer) = 0;
    // Calls update of every attached observer, in order of attachment, on this thread.
    virtual void notify() = 0;
    virtual bool isEventQueueEmpty() = 0;
    // Queues the event at the end; notifyNow: notify at once.
    virtual void postEvent(const basalt::base::GRefPtr<GSubjEvent>& event, bool notifyNow) = 0;
    // Takes the first event; out is empty when the queue is.
    virtual void getEvent(basalt::base::GRefPtr<GSubjEvent>& out) = 0;
    // The first event without taking it, or null.
    virtual GSubjEvent* peekEvent() = 0;
    virtual int getEventCount() = 0;

protected:
    ~IGSubject() = default;
};

} // namespace basalt::signals
