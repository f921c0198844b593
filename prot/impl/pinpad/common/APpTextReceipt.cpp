/*
 * Holds the pin pad's own receipt text beside the base receipt: clearing empties both, and the
 * cancelled and offline tests search that text. Card label replacement happens just before the
 * base builds its parameter text, so the label is part of what it returns.
 */
#include "prot/impl/pinpad/common/APpTextReceipt.h"

#include "prot/base/ProtOptions.h"
#include "prot/sess/ASessObj.h"

namespace prot::impl::pinpad::common {

using String = APpTextReceipt::String;

APpTextReceipt::APpTextReceipt(ILogger* logger, prot::sess::ASessObj* sess)
    : m_pSessLogger(logger), m_pSess(sess), m_loggerRef(dynamic_cast<basalt::base::GBaseObj*>(logger)) {}

APpTextReceipt::~APpTextReceipt() = default;

void APpTextReceipt::clearReceipt(ILogger* logger) {
    try {
        AReceipt::clearReceipt(logger);
        m_sPpImage.clear();
    } catch (...) {
        logUnhandled(logger, "clearReceipt");
    }
}

String APpTextReceipt::getReceiptParams(ILogger* logger) {
    try {
        prot::base::ProtOptions* opts = m_pSess != nullptr ? m_pSess->getProtOptions() : nullptr;
        String label;
        // The label goes into both name parameters. With no session, options or match they stay
        // unchanged, and as the base call stands outside the try, a failed lookup is logged and
        // the text is still built.
        if (opts != nullptr && opts->findCardLabel(getParam(prot::base::F_APPID), getParam(prot::base::F_ISNAME), label)) {
            setParam(prot::base::F_ISNAME, label);
            setParam(prot::base::F_APPLAB, label);
        }
    } catch (...) {
        logUnhandled(logger, "getReceiptParams");
    }
    return AReceipt::getReceiptParams(logger);
}

bool APpTextReceipt::adjustParams(ILogger*) {
    // Every parameter stays as the driver left it.
    return true;
}

bool APpTextReceipt::isCancelledImage() {
    // A byte-for-byte search: text in another encoding than this literal does not match.
    return !m_sPpImage.empty() && m_sPpImage.find("ОПЕРАЦИЯ ОТМЕНЕНА") != std::string::npos;
}

bool APpTextReceipt::isOfflineImage() {
    return !m_sPpImage.empty() && m_sPpImage.find("ОДОБРЕНО ОФФЛАЙН") != std::string::npos;
}

bool APpTextReceipt::createSettlImage(ILogger*) { return true; }

int32_t APpTextReceipt::reservedHook(int32_t) { return 0; }

} // namespace prot::impl::pinpad::common
