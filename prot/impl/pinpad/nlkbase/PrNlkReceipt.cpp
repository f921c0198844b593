#include "prot/impl/pinpad/nlkbase/PrNlkReceipt.h"

#include <cstring>

#include "framework/base/GCardMask.h"
#include "framework/base/GStringUtils.h"
#include "framework/logger/LogHelper.h"
#include "prot/base/ProtOptions.h"
#include "prot/sess/ASessObj.h"

namespace prot::impl::pinpad::nlkbase {

using basalt::base::GStringUtils;
using basalt::logger::LogHelper;
using String = PrNlkReceipt::String;

namespace {

constexpr int LOG_DEBUG = 3;
constexpr int LOG_INFO = 4;
constexpr int LOG_FATAL = 7;

constexpr int32_t OPER_PURCHASE = 1;
constexpr int32_t OPER_SETTLEMENT = 4;

bool contains(const String& text, const char* what) {
    return text.find(what) != std::string::npos;
}

// Calls fn for each piece between line feeds (a final line feed ends the last
// piece; it does not start an empty one).
template <class Fn>
void forEachLine(const String& text, Fn fn) {
    size_t pos = 0;
    int line = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        fn(line++, String(text, pos, end - pos));
        pos = end + 1;
    }
}

} // namespace

PrNlkReceipt::PrNlkReceipt(prot::sess::ASessObj* sess) : m_pSess(sess) {}

PrNlkReceipt::PrNlkReceipt(ILogger* logger, prot::sess::ASessObj* sess)
    : m_pSessLogger(logger), m_pSess(sess), m_loggerRef(dynamic_cast<basalt::base::GBaseObj*>(logger)) {}

PrNlkReceipt::~PrNlkReceipt() = default;

basalt::base::IGUnk* PrNlkReceipt::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return this;
    return AReceipt::getInterface(name);
}

String PrNlkReceipt::scopeName(const char* operation) const {
    String name(getClassName());
    name.append("::").append(operation);
    return name;
}

void PrNlkReceipt::onPpImage(const String&) {}

void PrNlkReceipt::clearReceipt(ILogger* logger) {
    AReceipt::clearReceipt(logger);
    m_sPpImage.clear();
}

void PrNlkReceipt::setPpImage(const char* text, bool append) {
    try {
        const char* t = text != nullptr ? text : "";
        if (append)
            m_sPpImage.append(t);
        else
            m_sPpImage.assign(t);
        onPpImage(String(m_sPpImage));
        // Append mode adds the new text to the image.
        setRecImage(m_pSessLogger, append ? t : m_sPpImage.c_str(), append);
    } catch (...) {
        logUnhandled(m_pSessLogger, "setPpImage");
    }
}

String PrNlkReceipt::appendRecImageLine(const char* text, bool clear) {
    try {
        if (clear)
            m_sPpImage.clear();
        if (text != nullptr)
            m_sPpImage.append(text);
        if (isAddLineFeed())
            m_sPpImage.push_back('\n');
        return m_sPpImage;
    } catch (...) {
        logUnhandled(m_pSessLogger, "appendRecImageLine");
        return String();
    }
}

void PrNlkReceipt::traceReceipt(ILogger* logger) {
    if (logger == nullptr)
        return;
    LogHelper scope(logger, ">>>>", false, false);
    try {
        scope.trace(LOG_DEBUG, "-------------traceReceipt start----------------");
        const auto line = [&scope](int n, const String& text) {
            scope.trace(LOG_INFO, "L=%03d,%s", n, basalt::base::maskCardData(text).c_str());
        };
        if (!m_sRecImage.empty()) {
            scope.trace(LOG_DEBUG, "-----Origin Image-----");
            forEachLine(m_sRecImage, line);
        } else if (!m_sPpImage.empty()) {
            scope.trace(LOG_DEBUG, "-----Ingenico Image-----");
            forEachLine(m_sPpImage, line);
        }
        scope.trace(LOG_DEBUG, "-------------traceReceipt stop-----------------");
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
    }
}

String PrNlkReceipt::getReceiptParams(ILogger* logger) {
    try {
        prot::base::ProtOptions* opts = m_pSess != nullptr ? m_pSess->getProtOptions() : nullptr;
        String label;
        if (opts != nullptr && opts->findCardLabel(getParam(prot::base::F_APPID), getParam(prot::base::F_ISNAME), label)) {
            setParam(prot::base::F_ISNAME, label);
            setParam(prot::base::F_APPLAB, label);
        }
    } catch (...) {
        logUnhandled(logger, "getReceiptParams");
    }
    return AReceipt::getReceiptParams(logger);
}

bool PrNlkReceipt::adjustParams(ILogger*) {
    // Every parameter stays as the driver left it.
    return true;
}

bool PrNlkReceipt::createRecImgDll(ILogger* logger) {
    try {
        if (getParamInt(prot::base::F_ISORIG) == 1)
            setPpImage(m_sPpImage.c_str(), false);
        else
            AReceipt::createRecImgDll(logger);
        insertPinEntryToRecImage(logger);
        if (getParamInt(prot::base::F_REQID) == OPER_SETTLEMENT)
            createSettlImage(logger);
        return true;
    } catch (...) {
        logUnhandled(logger, "createRecImgDll");
        return false;
    }
}

bool PrNlkReceipt::insertPinEntryToRecImage(ILogger* logger) {
    LogHelper scope(logger, scopeName("insertPinEntryToRecImage").c_str(), false, false);
    try {
        if (getParamInt(prot::base::F_REQID) != OPER_PURCHASE)
            return false;
        if (m_sRecImage.empty() || contains(m_sRecImage, "AID:"))
            return false;
        if (getParam(prot::base::F_ISPINENTRYFROMIMG) == "img_img" &&
            (contains(m_sRecImage, "Карта: ЗОЛОТАЯ КОРОНА") || contains(m_sRecImage, "Карта: CIRRUS/MAESTRO")) &&
            !contains(m_sRecImage, "ВВЕДЕН ПИН") && !contains(m_sRecImage, "ВВЕДЕН PIN")) {
            const size_t date = m_sRecImage.find("Дата:");
            if (date != std::string::npos) {
                const size_t lf = m_sRecImage.find('\n', date);
                if (lf != std::string::npos) {
                    m_sRecImage.insert(lf, "\nВВЕДЕН ПИН");
                    scope.trace(LOG_DEBUG, "PIN entry line added");
                }
            }
        }
        return true;
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return false;
    }
}

bool PrNlkReceipt::isCancelledImage() {
    return !m_sPpImage.empty() && contains(m_sPpImage, "ОПЕРАЦИЯ ОТМЕНЕНА");
}

bool PrNlkReceipt::isOfflineImage() {
    return !m_sPpImage.empty() && contains(m_sPpImage, "ОДОБРЕНО ОФФЛАЙН");
}

String PrNlkReceipt::createReportSettl(ILogger* logger) {
    LogHelper scope(logger, scopeName("createReportSettl").c_str());
    try {
        const String image(m_sRecImage);
        forEachLine(image, [&scope](int, const String& text) {
            scope.trace(LOG_INFO, "%s", basalt::base::maskCardData(text).c_str());
        });
        return image;
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return String();
    }
}

bool PrNlkReceipt::createSettlImage(ILogger*) {
    return true;
}

int32_t PrNlkReceipt::reservedHook(int32_t) {
    return 0;
}

int32_t PrNlkReceipt::getLastRetCode() const {
    const int32_t count = getRetCodeCount();
    if (count <= 0)
        return CODE_NO_RET_CODE;
    const int32_t code = getRetCode(count - 1);
    return code == -1 ? CODE_NO_RET_CODE : code;
}

bool PrNlkReceipt::isCodeSuccessful(int32_t code) {
    return code == 0 || code == 3 || code == 20 || code == 959;
}

String PrNlkReceipt::appendSettlRepLine(const char* text, bool clear) {
    try {
        if (clear)
            m_sPpImage.clear();
        const String line(text != nullptr ? text : "");
        if (m_nReportState == REP_STATE_NONE && contains(line, "СВЕРКА ИТОГОВ"))
            m_nReportState = REP_STATE_SETTL;
        else if (m_nReportState == REP_STATE_SETTL && contains(line, "ПОЛНЫЙ ОТЧЕТ"))
            m_nReportState = REP_STATE_FULL;
        else if (m_nReportState == REP_STATE_FULL && contains(line, "Общий итог:"))
            m_nReportState = REP_STATE_TOTAL;
        if (m_nReportState != REP_STATE_FULL) {
            m_sPpImage.append(line);
            m_sPpImage.push_back('\n');
        }
        return m_sPpImage;
    } catch (...) {
        logUnhandled(m_pSessLogger, "appendSettlRepLine");
        return String();
    }
}

bool PrNlkReceipt::insertFeeToRecImage() {
    try {
        if (getParamInt(prot::base::F_REQID) == OPER_SETTLEMENT || m_sRecImage.empty())
            return false;
        const String title = getParam(prot::base::F_TITLEFEE);
        if (contains(m_sRecImage, title.c_str()))
            return true;
        const size_t sum = m_sRecImage.find("СУММА:");
        if (sum == std::string::npos)
            return true;
        const size_t lf = m_sRecImage.find('\n', sum);
        if (lf == std::string::npos)
            return true;
        int32_t width = getParamInt(prot::base::F_WIDTH);
        if (width < FEE_MIN_WIDTH)
            width = FEE_MIN_WIDTH;
        const String fee = GStringUtils::centsToAmount(getParam(prot::base::F_TRANSACTIONFEE));
        const String value = String::format("%s РУБ", fee.c_str());
        const String line = GStringUtils::formatTwoColumns(title, value, width, false);
        String image(m_sRecImage);
        image.insert(lf, "\n" + line);
        setPpImage(image.c_str(), false);
        return true;
    } catch (...) {
        logUnhandled(m_pSessLogger, "insertFeeToRecImage");
        return false;
    }
}

} // namespace prot::impl::pinpad::nlkbase
