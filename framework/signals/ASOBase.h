#pragma once

#include <deque>

#include "framework/base/GMutex.h"
#include "framework/base/GThread.h"
#include "framework/signals/GSubjEvent.h"

namespace basalt::signals {

// Thread object with an event queue. Its lock is the mutex named after the
// constructing thread ("%06lX"), private to the process and shared by every
// subject made on that thread.
class ASOBase : public basalt::base::GThread {
public:
    ASOBase();
    ~ASOBase() override;

protected:
    basalt::base::GMutex m_subjLock;
    std::deque<basalt::base::GRefPtr<GSubjEvent>> m_events;
};

} // namespace basalt::signals
