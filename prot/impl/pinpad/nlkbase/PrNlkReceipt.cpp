/*
 * Collects the text a pin pad delivers and turns it into the receipt image. Lines gather in
 * m_sPpImage through appendRecImageLine or, for settlement reports, appendSettlRepLine, which
 * leaves out one section. createRecImgDll then builds the receipt image from that text or through
 * the base class and adds the extras, which work on m_sRecImage and so need it filled first. The
 * methods that build or trace images catch exceptions, log them and return an empty or false
 * result where they have one.
 */
#include "prot/impl/pinpad/nlkbase/PrNlkReceipt.h"

#include <cstring>

#include "framework/base/GStringUtils.h"
#include "framework/logger/LogHelper.h"
#include "framework/logger/LogLevels.h"

namespace prot::impl::pinpad::nlkbase {

using basalt::base::GStringUtils;
using basalt::logger::LogHelper;
using String = PrNlkReceipt::String;

namespace {

using namespace basalt::logger::levels;

// The request id that gets a settlement image and never a fee line.
constexpr int32_t OPER_SETTLEMENT = 4;

bool contains(const String& text, const char* what) {
    return text.find(what) != std::string::npos;
}

} // namespace

PrNlkReceipt::PrNlkReceipt(prot::sess::ASessObj* sess) : APpTextReceipt(nullptr, sess) {}

PrNlkReceipt::PrNlkReceipt(ILogger* logger, prot::sess::ASessObj* sess) : APpTextReceipt(logger, sess) {}

PrNlkReceipt::~PrNlkReceipt() = default;

// Matches the name by content, not by pointer, and hands unknown names to AReceipt. No reference
// is added here for the returned object.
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

// Does nothing here; setPpImage calls it with a copy of the text after each change it makes.
void PrNlkReceipt::onPpImage(const String&) {}

// A null text counts as empty, so without append it clears the pin-pad text. With append, the text
// must not point into m_sPpImage: it is read again after the append, which may have moved the
// buffer.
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

// Changes only m_sPpImage, not the receipt image, and returns the whole text so far. With line
// feeds on, "A\n" plus "B" gives "A\nB\n". Clearing comes first, so clear with a null text starts
// over.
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

// Traces one image only: the receipt image if it has text, otherwise the pin-pad text. With both
// empty, just the start and stop lines appear.
void PrNlkReceipt::traceReceipt(ILogger* logger) {
    if (logger == nullptr)
        return;
    LogHelper scope(logger, ">>>>", false, false);
    try {
        scope.trace(LOG_DEBUG, "-------------traceReceipt start----------------");
        if (!m_sRecImage.empty()) {
            scope.trace(LOG_DEBUG, "-----Origin Image-----");
            traceImageLines(scope, m_sRecImage);
        } else if (!m_sPpImage.empty()) {
            scope.trace(LOG_DEBUG, "-----Ingenico Image-----");
            traceImageLines(scope, m_sPpImage);
        }
        scope.trace(LOG_DEBUG, "-------------traceReceipt stop-----------------");
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
    }
}

bool PrNlkReceipt::createRecImgDll(ILogger* logger) {
    try {
        // With F_ISORIG at 1 the pin-pad text is set again as it is, which passes it on to
        // setRecImage; otherwise the base class composes the image.
        if (getParamInt(prot::base::F_ISORIG) == 1)
            setPpImage(m_sPpImage.c_str(), false);
        else
            AReceipt::createRecImgDll(logger);
        // Must follow the step above, since it works on the finished m_sRecImage. Its result is
        // not used, so a refused PIN line does not make the method fail.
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
        bool added = false;
        // The return value is the verdict of insertPinEntryLine. Whether a line really went in
        // comes back separately through added, and only that is traced.
        const bool eligible = insertPinEntryLine(m_sRecImage, getParamInt(prot::base::F_REQID),
                                                 getParam(prot::base::F_ISPINENTRYFROMIMG), &added);
        if (added)
            scope.trace(LOG_DEBUG, "PIN entry line added");
        return eligible;
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return false;
    }
}

// Returns the receipt image unchanged; the masking applies only to the lines written to the log.
String PrNlkReceipt::createReportSettl(ILogger* logger) {
    LogHelper scope(logger, scopeName("createReportSettl").c_str());
    try {
        const String image(m_sRecImage);
        forEachImageLine(image, [&scope](int, const String& text) {
            scope.trace(LOG_INFO, "%s", maskedForLog(text).c_str());
        });
        return image;
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return String();
    }
}

// Drops the full-report section of a settlement report. The state moves at most one step per line,
// in the order NONE, SETTL, FULL, TOTAL, and clear does not reset it.
String PrNlkReceipt::appendSettlRepLine(const char* text, bool clear) {
    try {
        if (clear)
            m_sPpImage.clear();
        const String line(text != nullptr ? text : "");
        // A "ПОЛНЫЙ ОТЧЕТ" line that comes before "СВЕРКА ИТОГОВ" changes nothing and is kept.
        if (m_nReportState == REP_STATE_NONE && contains(line, "СВЕРКА ИТОГОВ"))
            m_nReportState = REP_STATE_SETTL;
        else if (m_nReportState == REP_STATE_SETTL && contains(line, "ПОЛНЫЙ ОТЧЕТ"))
            m_nReportState = REP_STATE_FULL;
        else if (m_nReportState == REP_STATE_FULL && contains(line, "Общий итог:"))
            m_nReportState = REP_STATE_TOTAL;
        // The state is already updated for this line, so the "ПОЛНЫЙ ОТЧЕТ" heading is dropped
        // with its section, while the "Общий итог:" line is kept. Until that line arrives,
        // everything after the heading is left out.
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

bool PrNlkReceipt::insertFeeToRecImage() { return insertFeeLine(getParam(prot::base::F_TRANSACTIONFEE), true); }

// False means a settlement, an empty receipt image or an exception. True does not prove an
// insertion: it is also returned when the title is already there or no complete sum line exists.
bool PrNlkReceipt::insertFeeLine(const String& fee, bool asPpImage) {
    try {
        if (getParamInt(prot::base::F_REQID) == OPER_SETTLEMENT || m_sRecImage.empty())
            return false;
        const String title = getParam(prot::base::F_TITLEFEE);
        // Keeps a second call from adding the fee line twice.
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
        const String value = String::format("%s РУБ", GStringUtils::centsToAmount(fee).c_str());
        const String line = GStringUtils::formatTwoColumns(title, value, width, false);
        // Works on a copy, so m_sRecImage stays untouched until the finished text is handed over.
        String image(m_sRecImage);
        // The new line goes in before the line feed that ends the sum line and brings its own in
        // front: "СУММА: 100\nX" becomes "СУММА: 100", the fee line, then "X".
        image.insert(lf, "\n" + line);
        // Through setPpImage the complete image, fee included, also replaces the pin-pad text; the
        // other branch leaves m_sPpImage alone.
        if (asPpImage)
            setPpImage(image.c_str(), false);
        else
            setRecImage(m_pSessLogger, image.c_str(), false);
        return true;
    } catch (...) {
        logUnhandled(m_pSessLogger, "insertFeeToRecImage");
        return false;
    }
}

} // namespace prot::impl::pinpad::nlkbase
