#include "prot/sess/ISessRuntime.h"

#include "framework/app/GRuntimeInstanceSimple.h"

namespace prot::sess {

void ISessRuntime::setRtResultText(const char* line) {
    if (auto* rt = dynamic_cast<basalt::app::ARtInst*>(this))
        rt->setRtResultStr(line != nullptr ? line : "");
}

namespace {

// The framework's plain runtime seen through the session interface.
class FrameworkSessRuntime : public ISessRuntime {
public:
    int runtimeErrorHandler(int code, const char* text, bool bIsInitial) override {
        basalt::app::ARtInst* rt = runtime();
        return rt != nullptr ? rt->runtimeErrorHandler(code, text, bIsInitial) : code;
    }
    int getRtResultCode() override {
        basalt::app::ARtInst* rt = runtime();
        return rt != nullptr ? rt->getRtResultCode() : -9999;
    }
    String getRtResultText() override {
        basalt::app::ARtInst* rt = runtime();
        return rt != nullptr ? rt->getRtResult() : String();
    }
    void setRtResultText(const char* line) override {
        if (basalt::app::ARtInst* rt = runtime())
            rt->setRtResultStr(line != nullptr ? line : "");
    }
    prot::base::GAsynchState* getAsynchStateAct() override { return &m_act; }
    prot::base::GAsynchState* getAsynchStatePrev() override { return &m_prev; }
    const char* getVersionDescription() override {
        basalt::app::ARtInst* rt = runtime();
        const char* text = rt != nullptr ? rt->getVersionDescription() : nullptr;
        return text != nullptr ? text : "";
    }
    basalt::utils::prop::AProperties* getRtProperties() override {
        basalt::app::ARtInst* rt = runtime();
        return rt != nullptr ? rt->getProperties() : basalt::utils::prop::getGlobalProperties();
    }

private:
    basalt::app::ARtInst* runtime() {
        // The registry keeps the instance; a released registry gives none.
        return basalt::impl::simple::app::GRuntimeInstanceSimple::getInstance().get();
    }

    prot::base::GAsynchState m_act;
    prot::base::GAsynchState m_prev;
};

} // namespace

ISessRuntime* getDefaultSessRuntime() {
    static FrameworkSessRuntime s_runtime;
    return &s_runtime;
}

namespace {
// Made when the library loads: an object made later is destroyed earlier at
// process exit, before the exit handler that ends a still running request
// thread, and that thread still uses it.
[[maybe_unused]] ISessRuntime* const g_sessRuntimeAtLoad = getDefaultSessRuntime();
} // namespace

} // namespace prot::sess
