#pragma once

#include "framework/signals/AGSubject.h"
#include "framework/signals/IGObserver.h"

namespace basalt::signals {

// Subject and observer in one object; derived classes implement update.
class AGSubjObs : public AGSubject, public IGObserver {
public:
    static constexpr const char CLASS_NAME[] = "AGSubjObs";
    const char* getClassName() const override { return CLASS_NAME; }

    explicit AGSubjObs(int32_t subjectTag);
    ~AGSubjObs() override;

    basalt::base::IGUnk* getInterface(const char* name) override;
    // The object's number.
    int32_t getObserverId() override;
};

} // namespace basalt::signals
