/*
 * Provides a concrete runtime instance for processes that have no application class of their own.
 * getInstance hands out the one kept in the object registry under CLASS_NAME, while
 * createRuntimeInstance makes a separate one on each call. Configuration, logging and result
 * handling come from ARtInst; the application operations only return fixed values.
 */
#include "framework/app/GRuntimeInstanceSimple.h"

#include <cstring>

#include "framework/base/GObjManager.h"
#include "framework/logger/LogManager.h"

namespace basalt::impl::simple::app {

using basalt::app::ARtInst;
using basalt::base::GBaseObj;
using basalt::base::GRefPtr;

GRuntimeInstanceSimple::GRuntimeInstanceSimple() : ARtInst(SUBJECT_TAG) {}

GRuntimeInstanceSimple::~GRuntimeInstanceSimple() = default;

const char* GRuntimeInstanceSimple::getClassName() const {
    return CLASS_NAME;
}

basalt::base::IGUnk* GRuntimeInstanceSimple::getInterface(const char* name) {
    // The class's own name is answered here through its subject base; other names, null included,
    // go on to ARtInst.
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<basalt::signals::IGSubject*>(this);
    return ARtInst::getInterface(name);
}

GRefPtr<ARtInst> GRuntimeInstanceSimple::getInstance() {
    try {
        // The constructor asks the logger factory for its logger: the factory
        // lock is taken before the registry's, in the order getLogger takes them.
        basalt::base::GSynchAutoLock factory(basalt::logger::getLoggerFactoryLock());
        basalt::base::GObjManager* registry = basalt::base::GObjManager::getInstance();
        if (registry == nullptr)
            return GRefPtr<ARtInst>();
        GBaseObj* obj = registry->getOrCreate(CLASS_NAME, []() -> GBaseObj* { return new GRuntimeInstanceSimple(); });
        // An object of another type registered under this name makes the cast null, so the caller
        // gets an empty reference, as after an exception.
        return GRefPtr<ARtInst>(dynamic_cast<ARtInst*>(obj));
    } catch (...) {
        return GRefPtr<ARtInst>();
    }
}

int GRuntimeInstanceSimple::runtimeErrorHandler(int, const char*, bool) {
    return -1;
}

int GRuntimeInstanceSimple::executeApp() {
    return -1;
}

uint32_t GRuntimeInstanceSimple::getVersion() {
    return 0xFFFFFFFFu;
}

const char* GRuntimeInstanceSimple::getVersionDescription() {
    // There is no description, so callers must be ready for null.
    return nullptr;
}

void GRuntimeInstanceSimple::update(basalt::signals::IGSubject*) {}

// Unlike getInstance, this neither registers the object nor catches exceptions from its
// construction.
GRefPtr<ARtInst> createRuntimeInstance() {
    return GRefPtr<ARtInst>(new GRuntimeInstanceSimple());
}

} // namespace basalt::impl::simple::app
