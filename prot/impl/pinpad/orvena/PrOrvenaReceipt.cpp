/*
 * Builds on PrNlkReceipt, handing it the session and a logger, and answers interface lookups by
 * class name. Image text arrives in onPpImage, which passes it to parseOrvenaReceipt and drops the
 * result.
 */
#include "prot/impl/pinpad/orvena/PrOrvenaReceipt.h"

#include <cstring>

#include "framework/logger/LogHelper.h"
#include "prot/sess/ASessObj.h"
#include "framework/logger/LogLevels.h"

namespace prot::impl::pinpad::orvena {

using basalt::logger::LogHelper;

namespace {

using namespace basalt::logger::levels;

// Lets the one-argument constructor accept a null session: the logger is then null as well.
basalt::logger::ILogger* sessLogger(prot::sess::ASessObj* sess) {
    return sess != nullptr ? sess->getLoggerPtr() : nullptr;
}

} // namespace

PrOrvenaReceipt::PrOrvenaReceipt(prot::sess::ASessObj* sess) : PrNlkReceipt(sessLogger(sess), sess) {}

PrOrvenaReceipt::PrOrvenaReceipt(prot::sess::ASessObj* sess, ILogger* logger) : PrNlkReceipt(logger, sess) {}

PrOrvenaReceipt::~PrOrvenaReceipt() = default;

basalt::base::IGUnk* PrOrvenaReceipt::getInterface(const char* name) {
    // The null check comes first because strcmp must not be given null.
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return this;
    return AReceipt::getInterface(name);
}

bool PrOrvenaReceipt::parseOrvenaReceipt(const String& text) {
    LogHelper scope(m_pSessLogger, scopeName("parseOrvenaReceipt").c_str());
    try {
        (void)text;
        return false;
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return false;
    }
}

void PrOrvenaReceipt::onPpImage(const String& text) { parseOrvenaReceipt(text); }

} // namespace prot::impl::pinpad::orvena
