/*
 * Turns the parameters of a finished operation into printable text. createRecImgDll is the entry:
 * a settlement goes to createSettlImage, which makes the report the image and appends it to a
 * file; other operations go to createRecImgDllLock, which lays out a receipt line by line. Both
 * work on the shared m_sRecImage and clear it first, so anything added to the image must come
 * after them.
 */
#include "prot/impl/pinpad/castles/KPrDezoReceipt.h"

#include <cstring>

#include "framework/base/GStringUtils.h"
#include "framework/logger/LogHelper.h"
#include "platform/pv_append.h"
#include "prot/base/ProtOptions.h"
#include "prot/sess/ASessObj.h"

namespace prot::impl::pinpad::castles {

using basalt::base::GStringUtils;
using basalt::logger::LogHelper;
using String = KPrDezoReceipt::String;
namespace pb = prot::base;

namespace {

constexpr int LOG_DEBUG = 3;
constexpr int LOG_INFO = 4;
constexpr int LOG_WARN = 5;
constexpr int LOG_ERROR = 6;
constexpr int LOG_FATAL = 7;

constexpr int32_t OPER_SETTLEMENT = 4;
constexpr int ALIGN_CENTRE = 3;

constexpr const char TRACE_RULE[] = "------------------------------------";

String centred(const String& text, int width) { return GStringUtils::alignString(text, width, ALIGN_CENTRE, true); }

String blankLine(int width) { return GStringUtils::alignString(String(), width, ALIGN_CENTRE, true); }

} // namespace

KPrDezoReceipt::KPrDezoReceipt(ILogger* logger, prot::sess::ASessObj* sess) : PrNlkReceipt(logger, sess) {}

KPrDezoReceipt::~KPrDezoReceipt() = default;

basalt::base::IGUnk* KPrDezoReceipt::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return this;
    return AReceipt::getInterface(name);
}

// Shows one text only: the built image when there is one, else the pin-pad's own text. With
// neither, just the two rules are written.
void KPrDezoReceipt::traceReceipt(ILogger* logger) {
    if (logger == nullptr)
        return;
    LogHelper scope(logger, "", false, false);
    try {
        scope.trace(LOG_DEBUG, "%s", TRACE_RULE);
        if (!m_sRecImage.empty()) {
            scope.trace(LOG_DEBUG, "-----Origin Image-----");
            traceImageLines(scope, m_sRecImage);
        } else if (!m_sPpImage.empty()) {
            scope.trace(LOG_DEBUG, "-----Ingenico Image-----");
            traceImageLines(scope, m_sPpImage);
        }
        scope.trace(LOG_DEBUG, "%s", TRACE_RULE);
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
    }
}

// The qualified call goes straight to AReceipt, past whatever PrNlkReceipt may define; an
// unqualified one would call this method again without end. The settlement report below works the
// same way.
String KPrDezoReceipt::getReceiptParams(ILogger* logger) { return AReceipt::getReceiptParams(logger); }

String KPrDezoReceipt::createReportSettl(ILogger* logger) { return AReceipt::createReportSettl(logger); }

bool KPrDezoReceipt::createRecImgDll(ILogger* logger) {
    try {
        if (getParamInt(pb::F_REQID) == OPER_SETTLEMENT) {
            createSettlImage(logger);
        } else {
            createRecImgDllLock(logger);
            // Must follow createRecImgDllLock, which clears the image and would wipe out a line
            // put in earlier. The results of both builders are dropped here: true does not mean
            // that an image exists.
            insertPinEntryToRecImage(logger);
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool KPrDezoReceipt::createRecImgDllLock(ILogger* logger) {
    LogHelper scope(logger, "createRecImgDllLock");
    try {
        const bool brief = isImgBrief();
        int width = getParamInt(pb::F_WIDTH);
        // A width that is missing or too small is raised to MIN_WIDTH, so that the columns below
        // have room.
        if (width < MIN_WIDTH)
            width = MIN_WIDTH;
        // Cleared before the result code is tested, so a refused operation does not keep the image
        // of an earlier one.
        m_sRecImage.clear();

        const std::optional<int32_t> resCode = getParamNumber(pb::F_RESCOD);
        // An empty or unreadable code is treated like a refusal: 0 builds the receipt, 5 or no
        // number at all returns false.
        if (!resCode || *resCode > 0) {
            scope.setError(-1);
            return false;
        }

        const auto add = [this, logger](const String& line) { setRecImage(logger, line.c_str(), true); };
        // The loop relies on the four header ids being consecutive numbers. Empty headers take no
        // line, so the receipt closes up instead of showing gaps.
        for (int32_t id = pb::F_HDRL1; id <= pb::F_HDRL4; ++id) {
            const String header = getParam(id);
            if (!header.empty())
                add(centred(header, width));
        }
        add(blankLine(width));
        add(GStringUtils::formatTwoColumns("TID:", getParam(pb::F_TID), width, true));
        add(GStringUtils::formatTwoColumns("MID:", getParam(pb::F_MID), width, true));
        add(centred(getParam(pb::F_OPER), width));
        add(GStringUtils::formatPair("ЧЕК(ККМ):", getParam(pb::F_ECRRNMB), width, true));
        // Trailing spaces go first, because the mask counts from the end: with two spaces left on,
        // only two of the four clear places would show digits.
        const String pan = GStringUtils::trimRightSpacesCopy(getParam(pb::F_PAN));
        add(GStringUtils::formatPair("Карта:", GStringUtils::maskAllButTail(pan.c_str(), PAN_CLEAR_TAIL), width, true));
        if (!brief)
            add(blankLine(width));

        const String curr = getCurrencyName();
        // Amount, fee and total pass through this one helper, so all three show the same format
        // and currency name.
        const auto money = [&curr](const String& cents) {
            return String::format("%s %s", GStringUtils::centsToAmount(cents).c_str(), curr.c_str());
        };
        add(GStringUtils::formatTwoColumns("СУММА:", money(getParam(pb::F_AMOUNT)), width, true));
        // The label of the fee line is itself a parameter, unlike the fixed labels around it. The
        // fee loses its mark before it is converted as an amount.
        add(GStringUtils::formatTwoColumns(getParam(pb::F_TITLEFEE), money(feeWithoutMark(getParam(pb::F_TRANSACTIONFEE))),
                                           width, true));
        add(GStringUtils::formatTwoColumns("ИТОГО:", money(getParam(pb::F_TOTAL)), width, true));
        if (!brief)
            add(blankLine(width));
        add(GStringUtils::formatColumns("ДАТА:", getParam(pb::F_DATE), "ВРЕМЯ:", getParam(pb::F_TIME), width, true));
        add(GStringUtils::formatColumns("КОД АВТ.:", getParam(pb::F_AUTHID), "RRN:", getParam(pb::F_RRN), width, true));
        const String appId = getParam(pb::F_APPID);
        if (!appId.empty())
            add(GStringUtils::formatPair("AID:", appId, width, true));
        // The brief form saves paper by dropping spacing only: one blank line stands above each
        // signature instead of three, and no text is lost.
        if (!brief) {
            add(blankLine(width));
            add(blankLine(width));
        }
        add(blankLine(width));
        add(centred("(клиент)--------------------", width));
        if (!brief) {
            add(blankLine(width));
            add(blankLine(width));
        }
        add(blankLine(width));
        add(centred("(кассир)--------------------", width));
        add(centred("СПАСИБО", width));

        scope.trace(LOG_DEBUG, "%s", m_sRecImage.c_str());
        return true;
    } catch (...) {
        // Lines added before the exception stay in the image, so after false the image may be
        // partly built.
        scope.setError(-2);
        return false;
    }
}

String KPrDezoReceipt::getRepSettlFileName(ILogger* logger) {
    LogHelper scope(logger, "getRepSettlFileName", false, false);
    // No session and a session without options end the same way, in an empty name, which
    // createSettlImage passes on to the append.
    prot::base::ProtOptions* opts = m_pSess != nullptr ? m_pSess->getProtOptions() : nullptr;
    if (opts == nullptr) {
        scope.trace(LOG_INFO, "No protocol options!");
        return String();
    }
    const String name = prot::sess::joinDbPath(opts->m_sDbDsn, opts->m_sFlNameRepSett);
    scope.trace(LOG_INFO, "Settl File Name=%s!", name.c_str());
    return name;
}

bool KPrDezoReceipt::createSettlImage(ILogger* logger) {
    LogHelper scope(logger, "createSettlImage");
    try {
        // The report alone: the receipt base's report is added to the image
        // it finds, and an earlier image must not reach the report file.
        m_sRecImage.clear();
        const String report = createReportSettl(logger);
        scope.trace(LOG_INFO, "%s", report.c_str());
        // The image is set before the file is touched, so the report can still be printed when the
        // append fails.
        setRecImage(logger, report.c_str(), false);
        scope.trace(LOG_INFO, "%s", m_sRecImage.c_str());

        const String name = getRepSettlFileName(logger);
        const pv::AppendResult done = pv::appendWholeToFile(name, m_sRecImage);
        // A torn tail ended, a failed write taken back: said with the file.
        for (const std::string& line : pv::appendReports(name, done, false))
            scope.trace(done.written ? LOG_WARN : LOG_ERROR, "%s", line.c_str());
        if (done.written)
            return true;
        // The error code tells the two failures apart: -1 when the file did not open, -2 when it
        // opened but the write failed.
        if (!done.opened) {
            scope.trace(LOG_INFO, "Error open file %s!", name.c_str());
            scope.setError(-1);
        } else {
            scope.trace(LOG_INFO, "Error write file %s!", name.c_str());
            scope.setError(-2);
        }
        return false;
    } catch (...) {
        scope.setError(-3);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return false;
    }
}

bool KPrDezoReceipt::insertFeeToRecImage() {
    // Uses the same feeWithoutMark as the receipt's own fee line, so the fee reads alike in both
    // places.
    return insertFeeLine(feeWithoutMark(getParam(pb::F_TRANSACTIONFEE)), false);
}

} // namespace prot::impl::pinpad::castles
