#pragma once

#include <vector>

#include "framework/base/GBaseObj.h"
#include "framework/base/GMutex.h"
#include "framework/signals/IGObserver.h"
#include "framework/signals/IGSubject.h"

namespace basalt::signals {

// Keeps the observer list of one subject and delivers its notifications.
class AGChangeManager : public basalt::base::GBaseObj {
public:
    static constexpr const char CLASS_NAME[] = "AGChangeManager";
    const char* getClassName() const override { return CLASS_NAME; }

    virtual bool registerObserver(IGObserver* observer) = 0;
    virtual bool unregisterObserver(IGObserver* observer) = 0;
    virtual void notify(IGSubject* subject) = 0;
};

// Observer list in order of attachment; it holds no references. Every
// operation of every change manager runs under one process-wide lock,
// re-entrant for its owner, so an update may post, notify, attach and detach.
//
// Delivery rule: notify calls the observers attached when it starts, in
// order, each holding a counted reference on the observer (when the observer
// is a counted object) for the length of the delivery. An observer detached
// during the delivery is not called afterwards; one attached during it is
// first called by the next notify. An exception raised by an update ends the
// delivery and never reaches the notifier.
class GChangeManagerSimple : public AGChangeManager {
public:
    static constexpr const char CLASS_NAME[] = "GChangeManagerSimple";
    const char* getClassName() const override { return CLASS_NAME; }

    GChangeManagerSimple();
    ~GChangeManagerSimple() override;

    bool registerObserver(IGObserver* observer) override;
    bool unregisterObserver(IGObserver* observer) override;
    void notify(IGSubject* subject) override;

    int getObserverCount();

    // The process-wide lock "GChgMgr_%06lX" (process id); null once the
    // process has begun to destroy it at exit.
    static basalt::base::GMutex* getLock();

private:
    std::vector<IGObserver*> m_observers;
};

basalt::base::GRefPtr<AGChangeManager> createChangeManager();

} // namespace basalt::signals
