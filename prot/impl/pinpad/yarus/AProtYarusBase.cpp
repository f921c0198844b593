/*
 * Ties a pin pad protocol object to its session and fetches the options at start, turning a
 * missing session or an exception into false, and leaves real connecting to the derived link.
 */
#include "prot/impl/pinpad/yarus/AProtYarusBase.h"

#include "framework/logger/ALogger.h"
#include "framework/logger/LogLevels.h"

namespace prot::impl::pinpad::yarus {

namespace {
using namespace basalt::logger::levels;
} // namespace

AProtYarusBase::AProtYarusBase(int32_t protId) : AProtObj(protId) {}

AProtYarusBase::~AProtYarusBase() = default;

bool AProtYarusBase::initInstance(prot::sess::ASessObj* sess) {
    try {
        AProtObj::initInstance(sess);
        // Checked only after the base call, so a null session reaches the base as well before
        // false is answered.
        if (sess == nullptr) {
            if (getLoggerPtr() != nullptr)
                getLoggerPtr()->trace(LOG_ERROR, "AProtYarusBase::initInstance(),exit,false!");
            return false;
        }
        // The result is dropped on purpose: the call is made for the options it caches.
        getProtOptions();
        return true;
    } catch (...) {
        if (getLoggerPtr() != nullptr)
            getLoggerPtr()->trace(LOG_FATAL, "AProtYarusBase::initInstance(),Unhandled exception!");
        return false;
    }
}

bool AProtYarusBase::connect(prot::base::APrAddr*, int32_t flag) {
    if (basalt::logger::ALogger* log = getLoggerPtr()) {
        log->trace(LOG_DEBUG, "AProtYarusBase::connect(),enter");
        log->trace(LOG_DEBUG, flag == 0 ? "AProtYarusBase::connect(),exit,1,false"
                                        : "AProtYarusBase::connect(),exit,3,false");
    }
    return false;
}

bool AProtYarusBase::disconnect() {
    return false;
}

} // namespace prot::impl::pinpad::yarus
