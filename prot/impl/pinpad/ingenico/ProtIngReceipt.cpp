#include "prot/impl/pinpad/ingenico/ProtIngReceipt.h"

#include <cstring>

namespace prot::impl::pinpad::ingenico {

using String = ProtIngReceipt::String;

namespace {

constexpr int LOG_DEBUG = 3;
constexpr int LOG_FATAL = 7;

constexpr int32_t OPER_PURCHASE = 1;

bool contains(const String& text, const char* what)
{
    return text.find(what) != std::string::npos;
}

} // namespace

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

int32_t ProtIngReceipt::getLastRetCode() const
{
    const int32_t count = getRetCodeCount();
    if (count <= 0)
        return CODE_NO_RET_CODE;
    const int32_t code = getRetCode(count - 1);
    return code == -1 ? CODE_NO_RET_CODE : code;
}

bool ProtIngReceipt::isCodeSuccessful(int32_t code)
{
    return code == 0 || code == 3 || code == 20 || code == 959;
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
            AReceipt::createRecImgDll(logger);
        }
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
        return insertPinEntryLine(m_sRecImage, getParamInt(prot::base::F_REQID),
                                  getParam(prot::base::F_ISPINENTRYFROMIMG), logger);
    } catch (...) {
        logUnhandled(logger, "insertPinEntryToRecImage");
        return false;
    }
}

bool ProtIngReceipt::insertPinEntryLine(String& image, int32_t operation, const String& pinMode, ILogger* logger)
{
    if (operation != OPER_PURCHASE)
        return false;
    if (contains(image, "AID:"))
        return false;
    if (image.empty())
        return false;
    if (pinMode == "img_img" &&
        (contains(image, "Карта: ЗОЛОТАЯ КОРОНА") || contains(image, "Карта: CIRRUS/MAESTRO")) &&
        !contains(image, "ВВЕДЕН ПИН") && !contains(image, "ВВЕДЕН PIN")) {
        const size_t date = image.find("Дата:");
        if (date != std::string::npos) {
            const size_t lf = image.find('\n', date);
            if (lf != std::string::npos) {
                image.insert(lf, "\nВВЕДЕН ПИН");
                if (logger != nullptr)
                    logger->trace(LOG_DEBUG, "ProtIngReceipt::insertPinEntryToRecImage(),line added");
            }
        }
    }
    return true;
}

bool ProtIngReceipt::isCancelledImage()
{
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
