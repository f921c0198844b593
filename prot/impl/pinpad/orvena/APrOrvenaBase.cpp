/*
 * Ties a driver to its session and gives the derived drivers a place to record results. The two
 * message objects exist from construction, but the state object and the receipt come from
 * initInstance, which must therefore run before either is used. Result codes pass through
 * setTrRetCode to the receipt, and exceptions in initInstance and doHndlResult are caught there
 * and logged.
 */
#include "prot/impl/pinpad/orvena/APrOrvenaBase.h"

#include "framework/logger/LogHelper.h"
#include "framework/sys/IGSystem.h"
#include "prot/base/AReceipt.h"
#include "prot/base/ProtOptTable.h"
#include "prot/sess/ASessObj.h"
#include "framework/logger/LogLevels.h"

namespace prot::impl::pinpad::orvena {

using basalt::base::GRefPtr;
using basalt::logger::LogHelper;
using String = basalt::base::string_new<char>;

namespace {
using namespace basalt::logger::levels;
} // namespace

APrOrvenaBase::APrOrvenaBase(int32_t protId)
    : AProtObj(protId), m_pMsgOut(new MsgOrvenaObj(0)), m_pMsgIn(new MsgOrvenaObj(0)) {}

APrOrvenaBase::~APrOrvenaBase() = default;

bool APrOrvenaBase::initInstance(prot::sess::ASessObj* sess) {
    LogHelper scope(getLoggerPtr(), "APrOrvenaBase::initInstance");
    try {
        AProtObj::initInstance(sess);
        if (sess == nullptr) {
            scope.setError(-3);
            return false;
        }
        prot::base::ProtOptions* opts = getProtOptions();
        const String fileName =
            getStateFilePath(getSystem() != nullptr ? getSystem() : basalt::sys::getSystem());
        scope.trace(LOG_INFO, "sFlNameState=%s", fileName.c_str());
        m_pState = new ProtOrvenaState(getLogger(), fileName.c_str());
        // Options are tested for null before the flag is read; without options, or with a flag
        // that converts to 0, saving is switched off.
        if (opts == nullptr || String::toInt(opts->m_sStateFlag) == 0)
            m_pState->setSaveEnabled(false);
        // Cleared first, so that binding again to a session without a fitting receipt does not
        // keep the earlier pointer. The pointer is not counted: the receipt must outlive its use
        // here.
        m_pReceipt = nullptr;
        if (prot::base::AReceipt* receipt = sess->getSessReceipt())
            m_pReceipt = dynamic_cast<PrOrvenaReceipt*>(receipt->getInterface(PrOrvenaReceipt::CLASS_NAME));
        // A missing family receipt is only a warning: the binding still succeeds, and later result
        // codes are dropped.
        if (m_pReceipt == nullptr)
            scope.trace(LOG_WARN, "The session receipt is no PrOrvenaReceipt!");
        return true;
    } catch (...) {
        scope.setError(-2);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return false;
    }
}

bool APrOrvenaBase::connect(prot::base::APrAddr* addr, int32_t) {
    LogHelper scope(getLoggerPtr(), "APrOrvenaBase::connect", false, true);
    scope.trace(LOG_DEBUG, "Not connected here!");
    scope.setError(addr != nullptr ? -2 : -1);
    return false;
}

bool APrOrvenaBase::disconnect() {
    return false;
}

void APrOrvenaBase::setTrRetCode(int32_t code, const char* text) {
    if (m_pReceipt != nullptr)
        m_pReceipt->setResultCode(code, text);
}

// The fallback for a driver that does not weigh answers itself; PrOrvenaDll overrides it with its
// own check.
bool APrOrvenaBase::doHndlResult() {
    LogHelper scope(getLoggerPtr(), "APrOrvenaBase::doHndlResult");
    try {
        setTrRetCode(CODE_NOT_DEF, TEXT_NOT_DEF);
    } catch (...) {
        setTrRetCode(CODE_EXCEPTION, TEXT_EXCEPTION);
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
    }
    return false;
}

} // namespace prot::impl::pinpad::orvena
