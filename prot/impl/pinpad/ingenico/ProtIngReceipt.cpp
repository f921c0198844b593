/*
 * Finishes a receipt image held in m_sRecImage and answers questions about its text.
 * createRecImgDll passes to createRecImgOrigin, which settles the image first and only then tries
 * the PIN line, since that step edits the same string. The cancelled and offline tests search
 * whatever image is stored at that moment.
 */
#include "prot/impl/pinpad/ingenico/ProtIngReceipt.h"

#include <cstring>

namespace prot::impl::pinpad::ingenico {

using String = ProtIngReceipt::String;

namespace {

constexpr int LOG_DEBUG = 3;
constexpr int LOG_FATAL = 7;

bool contains(const String& text, const char* what)
{
    return text.find(what) != std::string::npos;
}

} // namespace

// The cast gives null when the logger is not a GBaseObj; m_loggerRef then refers to nothing and
// only the raw pointer remains.
ProtIngReceipt::ProtIngReceipt(ILogger* logger)
    : m_pSessLogger(logger), m_loggerRef(dynamic_cast<basalt::base::GBaseObj*>(logger))
{
}

ProtIngReceipt::~ProtIngReceipt() = default;

basalt::base::IGUnk* ProtIngReceipt::getInterface(const char* name)
{
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return this;
    return AReceipt::getInterface(name);
}

void ProtIngReceipt::clearReceipt(ILogger* logger)
{
    AReceipt::clearReceipt(logger);
}

bool ProtIngReceipt::adjustParams(ILogger*)
{
    return true;
}

bool ProtIngReceipt::createRecImgDll(ILogger* logger)
{
    return createRecImgOrigin(logger);
}

bool ProtIngReceipt::createRecImgOrigin(ILogger* logger)
{
    try {
        traceReceipt(logger);
        if (getParamInt(prot::base::F_ISORIG) == 1) {
            const String copy(m_sRecImage);
            m_sRecImage = copy;
        } else {
            // The base qualifier matters: an unqualified call would dispatch to the override
            // above, which calls this method again without end.
            AReceipt::createRecImgDll(logger);
        }
        // The answer is ignored, so an ineligible image still counts as success.
        insertPinEntryToRecImage(logger);
        return true;
    } catch (...) {
        logUnhandled(logger, "createRecImgOrigin");
        return false;
    }
}

bool ProtIngReceipt::insertPinEntryToRecImage(ILogger* logger)
{
    try {
        bool added = false;
        // Eligibility and insertion come back separately; only an actual insertion is traced.
        const bool eligible = insertPinEntryLine(m_sRecImage, getParamInt(prot::base::F_REQID),
                                                 getParam(prot::base::F_ISPINENTRYFROMIMG), &added);
        if (added && logger != nullptr)
            logger->trace(LOG_DEBUG, "ProtIngReceipt::insertPinEntryToRecImage(),line added");
        return eligible;
    } catch (...) {
        logUnhandled(logger, "insertPinEntryToRecImage");
        return false;
    }
}

bool ProtIngReceipt::isCancelledImage()
{
    // The match is byte for byte, so the literal must be compiled in the image's code page.
    return !m_sRecImage.empty() && contains(m_sRecImage, "ОПЕРАЦИЯ ОТМЕНЕНА");
}

bool ProtIngReceipt::isOfflineImage()
{
    // Searched as stored (code page 1251) whatever parameter 12 says, as the
    // cancelled-image test does.
    return !m_sRecImage.empty() && contains(m_sRecImage, "ОДОБРЕНО ОФФЛАЙН");
}

bool ProtIngReceipt::createSettlImage(ILogger*)
{
    return true;
}

int32_t ProtIngReceipt::reservedHook(int32_t)
{
    return 0;
}

} // namespace prot::impl::pinpad::ingenico
