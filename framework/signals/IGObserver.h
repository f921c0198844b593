#pragma once

#include <cstdint>

namespace basalt::signals {

class IGSubject;

// Receives the notifications of the subjects it is attached to. An observer
// detaches itself before it dies.
class IGObserver {
public:
    virtual int32_t getObserverId() { return 0; }
    // Called on the notifying thread; takes the events it wants from the subject.
    virtual void update(IGSubject* subject) = 0;

protected:
    virtual ~IGObserver() = default;
};

} // namespace basalt::signals
