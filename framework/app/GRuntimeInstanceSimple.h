// The framework's plain runtime instance, registered once per process.
#pragma once

#include <cstdint>

#include "framework/app/ARtInst.h"
#include "framework/base/Version.h"

namespace basalt::impl::simple::app {

class GRuntimeInstanceSimple : public basalt::app::ARtInst {
public:
    static constexpr const char CLASS_NAME[] = "GRuntimeInstanceSimple";
    static constexpr int32_t SUBJECT_TAG = 10001;

    GRuntimeInstanceSimple();
    ~GRuntimeInstanceSimple() override;
    const char* getClassName() const override;
    basalt::base::IGUnk* getInterface(const char* name) override;

    // The registered instance, created and registered on first use.
    static basalt::base::GRefPtr<basalt::app::ARtInst> getInstance();

    // Unsupported operations of the plain runtime: -1, -1, all bits, null.
    int runtimeErrorHandler(int code, const char* text, bool flag) override;
    int executeApp() override;
    uint32_t getVersion() override;
    const char* getVersionDescription() override;
    void update(basalt::signals::IGSubject* subject) override;

private:
    basalt::base::Version m_version;
};

// A new, unregistered plain runtime.
basalt::base::GRefPtr<basalt::app::ARtInst> createRuntimeInstance();

} // namespace basalt::impl::simple::app
