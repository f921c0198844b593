// Settlement report: the records of the day, their total and the report text.
#include <ctime>

#include "framework/base/GStringUtils.h"
#include "framework/sys/IGSystem.h"
#include "prot/base/AReceipt.h"

namespace prot::base {

using basalt::base::GStringUtils;
using String = AReceipt::String;

namespace {

const char kStars[] = "*************************************";
const char kEquals[] = "=====================================";
const char kDashes[] = "-------------------------------------";

// Sign of an operation in the report: 1 added, -1 subtracted, 0 ignored.
int operationSign(int32_t oper)
{
    switch (oper) {
    case 1:   // purchase
    case 37:  // cash acceptance
        return 1;
    case 2:   // cancel
    case 3:   // refund
    case 16:  // manual cancel
    case 22:  // cancel by authorisation code
    case 23:  // cancel by trace number
        return -1;
    default:
        // Such an operation leaves the total alone but still gets its line in the report body,
        // with no sign in front.
        return 0;
    }
}

} // namespace

// The merchant and terminal ids of the latest record replace the earlier ones, and
// createSettlImageHeader prints those. Records of different terminals in one list would thus all
// stand under the last one's ids.
bool AReceipt::addSettlRecord(const StSettlRecord& record)
{
    try {
        const size_t before = m_settlRecords.size();
        m_settlRecords.push_back(record);
        m_sSettlMid = record.sMid;
        m_sSettlTid = record.sTid;
        return m_settlRecords.size() > before;
    } catch (...) {
        logUnhandled(nullptr, "addSettlRecord");
        return false;
    }
}

// Must run before createReportSettl, which does not add up anything itself: the trailer prints
// m_sSettlTotal as this method left it. A purchase of 500 and a refund of 200 give 300. The return
// value 0.0 stands for an empty list as well as for an exception.
double AReceipt::getLstSettlTotalAmount(ILogger* logger)
{
    try {
        // Cleared first, so a failure further down cannot leave the total of an earlier run for
        // the trailer.
        m_sSettlTotal.clear();
        double total = 0.0;
        for (const StSettlRecord& r : m_settlRecords) {
            const int sign = operationSign(r.nOper);
            if (sign > 0)
                total += r.dTotal;
            else if (sign < 0)
                total -= r.dTotal;
        }
        m_sSettlTotal = GStringUtils::amountToString(total, 2);
        return total;
    } catch (...) {
        logUnhandled(logger, "getLstSettlTotalAmount");
        return 0.0;
    }
}

// On an exception the lines finished so far are returned, as in the body and the trailer, so a
// report can be cut short without createReportSettl noticing.
String AReceipt::createSettlImageHeader(ILogger* logger)
{
    String out;
    try {
        out.append(kStars).append("\n");
        int yy = 0, mo = 0, dd = 0, hh = 0, mi = 0, ss = 0;
        // The system object supplies the time when there is one; otherwise the local time of the C
        // library is used.
        if (basalt::sys::AGSystem* sys = basalt::sys::getSystem()) {
            auto now = sys->createSystemTime();
            yy = now->getShortYear();
            mo = now->getMonth();
            dd = now->getDay();
            hh = now->getHour();
            mi = now->getMinute();
            ss = now->getSecond();
        } else {
            const std::time_t t = std::time(nullptr);
            std::tm tm{};
            localtime_r(&t, &tm);
            // tm_year counts from 1900 and tm_mon from 0: the year 2025 is held as 125 and gives
            // 25, and January is held as 0 and gives 1.
            yy = tm.tm_year % 100;
            mo = tm.tm_mon + 1;
            dd = tm.tm_mday;
            hh = tm.tm_hour;
            mi = tm.tm_min;
            ss = tm.tm_sec;
        }
        out.append(String::format("ДАТА:%02d/%02d/%02d-%02d:%02d:%02d", yy, mo, dd, hh, mi, ss));
        out.append("\n");
        out.append("ПРОЦЕССИНГ:ТЕЛВИРА(AO)\n");
        out.append(String::format("КОД ТОЧКИ ОБСЛУЖ.:%s", m_sSettlMid.c_str())).append("\n");
        out.append(String::format("КОД ТЕРМИНАЛА: %08s", m_sSettlTid.c_str())).append("\n");
        out.append(String::format("ВАЛЮТА: %s", getCurrencyName().c_str())).append("\n");
    } catch (...) {
        logUnhandled(logger, "createSettlImageHeader");
    }
    return out;
}

String AReceipt::createSettlRepBody(ILogger* logger)
{
    String out;
    try {
        out.append(kEquals).append("\n");
        out.append("ДАТА/ВРЕМЯ  КАРТА  АВТОР.  СУММА\n");
        out.append(kEquals).append("\n");
        for (const StSettlRecord& r : m_settlRecords) {
            const int sign = operationSign(r.nOper);
            const char* signText = sign > 0 ? "+" : (sign < 0 ? "-" : "");
            const String card = r.sPan.size() > 6 ? String(r.sPan, r.sPan.size() - 7) : String("******");
            // Amounts are held in hundredths and printed with leading zeros to eight characters:
            // 12345 becomes "00123.45". A sum too long for that widens its column instead of being
            // cut.
            out.append(String::format("%s/%-6s/%-6s/%08.2f/%08.2f/%08.2f", signText, card.c_str(), r.sAuthId.c_str(),
                                      r.dAmount / 100.0, r.dFee / 100.0, r.dTotal / 100.0));
            out.append("\n");
        }
        out.append(kStars).append("\n");
    } catch (...) {
        logUnhandled(logger, "createSettlRepBody");
    }
    return out;
}

String AReceipt::createSettlImageTrailer(ILogger* logger)
{
    String out;
    try {
        // Shows whatever getLstSettlTotalAmount last stored; without that call the line has no
        // fresh figure.
        out.append(String::format("ИТОГО: %s", m_sSettlTotal.c_str())).append("\n");
        out.append(kDashes).append("\n");
    } catch (...) {
        logUnhandled(logger, "createSettlImageTrailer");
    }
    return out;
}

String AReceipt::createReportSettl(ILogger* logger)
{
    try {
        String report = createSettlImageHeader(logger);
        report.append(createSettlRepBody(logger));
        report.append(createSettlImageTrailer(logger));
        // The report goes behind what m_sRecImage already holds, and the whole image is returned.
        // A second call therefore adds a second report after the first.
        m_sRecImage.append(report);
        return m_sRecImage;
    } catch (...) {
        logUnhandled(logger, "createReportSettl");
        return String();
    }
}

} // namespace prot::base
