#pragma once

#include "framework/base/string_new.h"
#include "framework/signals/AGChangeManager.h"
#include "framework/signals/ASOBase.h"
#include "framework/signals/IGSubject.h"

namespace basalt::signals {

// Subject with its own change manager and event queue.
class AGSubject : public ASOBase, public IGSubject {
public:
    // Interface name; the class name stays the base's.
    static constexpr const char CLASS_NAME[] = "AGSubjThread";

    explicit AGSubject(int32_t subjectTag);
    ~AGSubject() override;

    basalt::base::IGUnk* getInterface(const char* name) override;

    int32_t getSubjectTag() override { return m_subjectTag; }
    bool attach(IGObserver* observer) override;
    bool detach(IGObserver* observer) override;
    void notify() override;
    bool isEventQueueEmpty() override;
    void postEvent(const basalt::base::GRefPtr<GSubjEvent>& event, bool notifyNow) override;
    void getEvent(basalt::base::GRefPtr<GSubjEvent>& out) override;
    GSubjEvent* peekEvent() override;
    int getEventCount() override;

    // The subject tag as "%06ld".
    virtual basalt::base::string_new<char> getIdText();

private:
    basalt::base::GRefPtr<AGChangeManager> m_changeManager;
    int32_t m_subjectTag;
};

} // namespace basalt::signals
