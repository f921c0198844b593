// Receipt images: the standard image, narrowing and the retail edition.
#include <cstring>

#include "framework/base/GParser.h"
#include "framework/base/GStringUtils.h"
#include "framework/base/StrictNumber.h"
#include "prot/base/AReceipt.h"

namespace prot::base {

using basalt::base::GStringUtils;
using String = AReceipt::String;

namespace {

constexpr int ALIGN_LEFT = 1;
constexpr int ALIGN_CENTRE = 3;

String centred(const String& text, int width)
{
    return GStringUtils::alignString(text, width, ALIGN_CENTRE, true);
}

String blankLine(int width)
{
    return GStringUtils::alignString(String(), width, ALIGN_CENTRE, true);
}

// Text without blanks at both ends.
String trimBlanks(const String& text)
{
    // Only ' ' counts as a blank, so a CR or tab at either end stays. Text made of blanks alone
    // must leave before the last line, where last - first + 1 would be computed from a position
    // that was never found.
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return String();
    const size_t last = text.find_last_not_of(' ');
    return String(text, first, last - first + 1);
}

// Pieces of a report line: runs of characters other than blank, CR, LF, tab.
std::vector<String> pieces(const String& line)
{
    // The report walk reads its figure as the third piece: "Всего операций: 12\r\n" gives "Всего",
    // "операций:" and "12", so p[2] is the count. Runs of separators yield no empty pieces, and a
    // line of separators alone gives an empty vector.
    std::vector<String> out;
    size_t pos = 0;
    while (pos < line.size()) {
        const size_t start = line.find_first_not_of(" \r\n\t", pos);
        if (start == std::string::npos)
            break;
        size_t end = line.find_first_of(" \r\n\t", start);
        if (end == std::string::npos)
            end = line.size();
        out.emplace_back(line, start, end - start);
        pos = end;
    }
    return out;
}

// The operation count of a report line: digits only, at most INT32_MAX. A
// count the pin pad printed otherwise (a sign, other bytes, too large) adds
// nothing to the totals rather than a wrapped or negative number.
long settlCount(const String& text)
{
    return basalt::base::readStrictCount(std::string_view(text.data(), text.size())).value_or(0);
}

// States of the full-report walk.
enum RepState {
    // The walk goes from ST_CURRENCY to ST_PAY or ST_REFUND, then to the matching count state and
    // from there to the matching sum state. A count heading moves the state only from ST_PAY or
    // ST_REFUND, a sum heading only from a count state.
    ST_NONE = 0,
    ST_PAY_SUM = 3,
    ST_REFUND_SUM = 7,
    ST_CURRENCY = 8,
    ST_PAY = 9,
    ST_PAY_COUNT = 10,
    ST_REFUND = 12,
    ST_REFUND_COUNT = 13,
};

} // namespace

// ---- standard image ---------------------------------------------------------------

bool AReceipt::createRecImgDll(ILogger* logger)
{
    // The receipt grows line by line in a local string that is handed to m_sRecImage as the last
    // step. The member is cleared beforehand, so a refused result code or an exception while the
    // lines are built leaves an empty image there, not the previous receipt.
    try {
        const bool brief = isImgBrief();
        int width = getParamInt(F_WIDTH);
        if (width < MIN_WIDTH)
            width = MIN_WIDTH;
        m_sRecImage.clear();

        // No image for a code that is absent, not a number or a failure.
        const std::optional<int32_t> resCode = getParamNumber(F_RESCOD);
        // A code of 0 or -1 goes on to the image; 1 or an absent code stops here, with m_sRecImage
        // already empty.
        if (!resCode || *resCode > 0)
            return false;

        String img;
        // Relies on F_HDRL1 to F_HDRL4 being consecutive ids. An empty header takes no line, so
        // two filled headers make two lines, not four.
        for (int32_t id = F_HDRL1; id <= F_HDRL4; ++id) {
            const String& header = paramRef(id);
            if (!header.empty())
                img.append(centred(header, width));
        }
        img.append(blankLine(width));

        const String curr = getCurrencyName();
        img.append(GStringUtils::formatTwoColumns("TID:", paramRef(F_TID), width, true));
        img.append(GStringUtils::formatTwoColumns("MID:", paramRef(F_MID), width, true));
        img.append(centred(paramRef(F_OPER), width));
        img.append(GStringUtils::formatPair("ЧЕК(ККМ):", paramRef(F_ECRRNMB), width, true));
        // Only the masked form of F_PAN goes into the image, with a tail of 4 characters left
        // readable. Keep the raw value out of lines added here.
        img.append(GStringUtils::formatPair("Карта:", GStringUtils::maskAllButTail(paramRef(F_PAN).c_str(), 4),
                                            width, true));
        // The brief edition leaves out spacing only; the lines with data are the same in both
        // editions.
        if (!brief)
            img.append(blankLine(width));
        const String amount =
            String::format("%s %s", GStringUtils::centsToAmount(paramRef(F_AMOUNT)).c_str(), curr.c_str());
        img.append(GStringUtils::formatTwoColumns("ИТОГО:", amount, width, true));
        const String fee = String::format("%s %s", GStringUtils::centsToAmount(paramRef(F_TRANSACTIONFEE)).c_str(),
                                          curr.c_str());
        img.append(GStringUtils::formatTwoColumns(paramRef(F_TITLEFEE), fee, width, true));
        if (!brief)
            img.append(blankLine(width));
        img.append(GStringUtils::formatColumns("ДАТА:", paramRef(F_DATE), "ВРЕМЯ:", paramRef(F_TIME), width, true));
        img.append(GStringUtils::formatColumns("КОД АВТ.:", paramRef(F_AUTHID), "RRN:", paramRef(F_RRN), width, true));
        // The label matters beyond this line: insertPinEntryLine looks for "AID:" and leaves an
        // image that has it alone.
        if (!paramRef(F_APPID).empty())
            img.append(GStringUtils::formatPair("AID:", paramRef(F_APPID), width, true));

        if (!brief) {
            img.append(blankLine(width));
            img.append(blankLine(width));
        }
        img.append(blankLine(width));
        img.append(centred("(клиент)--------------------", width));
        if (!brief) {
            img.append(blankLine(width));
            img.append(blankLine(width));
        }
        img.append(blankLine(width));
        img.append(centred("(кассир)--------------------", width));
        img.append(centred("СПАСИБО", width));
        m_sRecImage = img;
        return true;
    } catch (...) {
        logUnhandled(logger, "createRecImgDll");
        return false;
    }
}

// ---- narrowing --------------------------------------------------------------------

String AReceipt::narrowRecImg(ILogger* logger, const char*, int32_t width)
{
    // Reads m_sRecImage without changing it; the narrowed text exists only in the return value,
    // which is empty after an exception. Lines are trimmed on the way, so the centring of the wide
    // image is lost.
    try {
        // The width is compared while still signed: a negative value cast straight to size_t would
        // become a huge one, and no line would be broken.
        const size_t w = static_cast<size_t>(width < MIN_NARROW_WIDTH ? MIN_NARROW_WIDTH : width);
        String out;
        out.reserve(m_sRecImage.size() + m_sRecImage.size() / 8 + 2);
        size_t pos = 0;
        for (;;) {
            // The loop runs once more for the text behind the last LF. "A\n" therefore gives the
            // lines "A" and "" and comes out as "A\n\n"; an empty image comes out as "\n".
            size_t end = m_sRecImage.find('\n', pos);
            const bool last = end == std::string::npos;
            if (last)
                end = m_sRecImage.size();
            String line(m_sRecImage, pos, end - pos);
            // Rulers are cut instead of wrapped. With w = 32 a ruler of 40 dashes shrinks to 31
            // and goes out as one line; uncut it would be broken hard into 32 and 8. The first
            // character is tested before trimming, so an indented ruler is not recognised.
            if (!line.empty() && (line[0] == '=' || line[0] == '-') && line.size() > w - 1)
                line.erase(w - 1);
            line = trimBlanks(line);
            // A line of exactly w characters is split too; w - 1 is the longest that stays whole.
            if (line.size() >= w) {
                // Break at the last blank among the first w characters; a line
                // without one there is broken hard at w.
                const size_t blank = line.rfind(' ', w - 1);
                // With w = 10, "ABCDE FGHIJK" has its blank at 5 and becomes "ABCDE" and "FGHIJK".
                // The line is already trimmed, so the blank cannot be at 0 and the first part is
                // not empty.
                if (blank != std::string::npos) {
                    out.append(trimBlanks(String(line, 0, blank)));
                    out.push_back('\n');
                    out.append(trimBlanks(String(line, blank + 1)));
                } else {
                    out.append(line, 0, w);
                    out.push_back('\n');
                    out.append(trimBlanks(String(line, w)));
                }
            } else {
                out.append(line);
            }
            out.push_back('\n');
            if (last)
                break;
            pos = end + 1;
        }
        return out;
    } catch (...) {
        logUnhandled(logger, "narrowRecImg");
        return String();
    }
}

// ---- retail edition ---------------------------------------------------------------

String AReceipt::createRecImageRovesta(ILogger* logger, int32_t operation)
{
    try {
        // The result of this method is the changed m_sRecImage; the returned string is empty on
        // every path. The renaming must come before createRovestaRepFull, which finds refund
        // sections by the word ВОЗВРАТ: a section headed ОТМЕНА is counted as a refund only once
        // it is renamed.
        setParam(F_REQID, String::format("%d", operation));
        m_sRecImage = GStringUtils::replaceAll(m_sRecImage, "ОТМЕНА", "Возврат");
        m_sRecImage = GStringUtils::replaceAll(m_sRecImage, "Отмена", "Возврат");
        if (operation == 4 || operation == 33 || operation == 34)
            createRovestaRepFull(logger);
    } catch (...) {
        logUnhandled(logger, "createRecImageRovesta");
    }
    return String();
}

bool AReceipt::createRovestaRepFull(ILogger* logger)
{
    // Walks the image once, keeps the lines above the first currency line and replaces the rest
    // with a summary of the payment and refund figures added up on the way. m_sRecImage is
    // assigned only when the summary is complete, so an exception leaves the old image in place.
    try {
        const int width = getParamInt(F_WIDTH);
        long payCount = 0;
        long refundCount = 0;
        double paySum = 0.0;
        double refundSum = 0.0;
        int state = ST_NONE;
        bool currencySeen = false;
        String kept;

        // Lines end at CR. An image without any CR (LF line ends only) is
        // walked at LF in the same way, blank lines kept as a CR LF image keeps
        // them.
        const String& img = m_sRecImage;
        const bool crMode = img.find('\r') != std::string::npos;
        const char delim = crMode ? '\r' : '\n';
        size_t pos = 0;
        bool finished = false;
        while (!finished) {
            const size_t end = img.find(delim, pos);
            // Text behind the last delimiter is dropped; in a CR LF image that is the lone LF
            // after the final CR.
            if (end == std::string::npos)
                break;
            // An empty piece in CR mode comes from a CR at the very start or right behind another
            // CR. A blank line of a CR LF image is the piece "\n" instead, so it passes this test
            // and is kept.
            if (crMode && end == pos) {
                pos = end + 1;
                continue;
            }
            String line(img, pos, end - pos);
            pos = end + 1;
            // In a CR LF image the LF of one line end opens the next piece. It is stripped here,
            // and the line then gets CR LF whatever line end the image used.
            const size_t first = line.find_first_not_of("\r\n");
            if (first == std::string::npos) {
                line.clear();
            } else {
                const size_t lastc = line.find_last_not_of("\r\n");
                line = String(line, first, lastc - first + 1);
            }
            line.append("\r\n");

            // A line takes at most one branch, so the order of the tests counts. Headings are
            // compared in upper case, while the closing line must contain ОТЧЕТ ЗАКОНЧЕН as
            // written.
            const String upper = GStringUtils::toUpper(line);
            if (upper.find("ВАЛЮТА") != std::string::npos) {
                currencySeen = true;
                state = ST_CURRENCY;
            } else if (upper.find("ОПЛАТА") != std::string::npos) {
                // Before the currency line this word changes no state, so a line with it still
                // belongs to the kept part.
                if (currencySeen)
                    state = ST_PAY;
            } else if (upper.find("ВОЗВРАТ") != std::string::npos) {
                if (currencySeen)
                    state = ST_REFUND;
            } else if (upper.find("ВСЕГО ОПЕРАЦИЙ:") != std::string::npos) {
                if (state == ST_PAY)
                    state = ST_PAY_COUNT;
                else if (state == ST_REFUND)
                    state = ST_REFUND_COUNT;
            } else if (upper.find("НА СУММУ") != std::string::npos) {
                if (state == ST_PAY_COUNT)
                    state = ST_PAY_SUM;
                else if (state == ST_REFUND_COUNT)
                    state = ST_REFUND_SUM;
            } else if (line.find("ОТЧЕТ ЗАКОНЧЕН") != std::string::npos) {
                // The switch below still runs for this line, so a report that ends before any
                // currency line keeps it.
                finished = true;
            }

            const std::vector<String> p = pieces(line);
            switch (state) {
            case ST_PAY_COUNT:
                // A line with fewer than three pieces adds nothing, which also keeps p[2] in
                // range. Counts of 3 and 2 from two payment sections make payCount 5.
                if (p.size() >= 3)
                    payCount += settlCount(p[2]);
                break;
            case ST_PAY_SUM:
                if (p.size() >= 3)
                    paySum += basalt::base::GMoney(p[2].c_str()).getAmount();
                break;
            case ST_REFUND_COUNT:
                if (p.size() >= 3)
                    refundCount += settlCount(p[2]);
                break;
            case ST_REFUND_SUM:
                if (p.size() >= 3)
                    refundSum += basalt::base::GMoney(p[2].c_str()).getAmount();
                // Back to ST_NONE, so the lines that follow are not read as further refund sums;
                // as currencySeen stays true, they are not kept either.
                state = ST_NONE;
                break;
            case ST_CURRENCY:
                break;
            default:
                if (!currencySeen)
                    kept.append(line);
                break;
            }
        }

        String out(kept);
        out.append(GStringUtils::alignString("----------------------------------------------", width, ALIGN_LEFT, true));
        out.append(GStringUtils::formatTwoColumns("Валюта:", "Руб", width, true));
        out.append(GStringUtils::alignString("Оплата", width, ALIGN_LEFT, true));
        out.append(GStringUtils::formatTwoColumns("Всего операций", String::format("%ld", payCount), width, true));
        // The sum is padded to eight characters: 1234.5 becomes " 1234.50".
        out.append(GStringUtils::formatTwoColumns("На сумму", String::format("%8.2f", paySum), width, true));
        out.append(GStringUtils::formatTwoColumns("Скидка", "0.00", width, true));
        out.append(GStringUtils::alignString("Возврат", width, ALIGN_LEFT, true));
        out.append(GStringUtils::formatTwoColumns("Всего операций", String::format("%ld", refundCount), width, true));
        out.append(GStringUtils::formatTwoColumns("На сумму", String::format("%8.2f", refundSum), width, true));
        out.append("\r\n\r\n");
        m_sRecImage = out;
        return true;
    } catch (...) {
        logUnhandled(logger, "createRovestaRepFull");
        return false;
    }
}

// Drops a leading 'C' only when something follows it: "C150" gives "150", while a lone "C", an
// empty fee and a fee without the mark come back unchanged.
String AReceipt::feeWithoutMark(const String& fee)
{
    if (fee.size() > 1 && fee[0] == 'C')
        return String(fee, 1, fee.size() - 1);
    return fee;
}

// The return value says that the image qualified (operation 1, not empty, no "AID:"), not that it
// changed; only added tells whether the line went in. added may be null and is reset before the
// first return.
bool AReceipt::insertPinEntryLine(String& image, int32_t operation, const String& pinMode, bool* added)
{
    const auto has = [&image](const char* what) { return image.find(what) != std::string::npos; };
    if (added != nullptr)
        *added = false;
    if (operation != 1 || image.empty() || has("AID:"))
        return false;
    // Both spellings of the PIN line are looked for, so a second call on the same image does not
    // add it twice.
    if (pinMode == "img_img" && (has("Карта: ЗОЛОТАЯ КОРОНА") || has("Карта: CIRRUS/MAESTRO")) &&
        !has("ВВЕДЕН ПИН") && !has("ВВЕДЕН PIN")) {
        const size_t date = image.find("Дата:");
        if (date != std::string::npos) {
            const size_t lf = image.find('\n', date);
            if (lf != std::string::npos) {
                // Inserted in front of the LF that ends the date line: "Дата:01.02\nX" becomes
                // "Дата:01.02\nВВЕДЕН ПИН\nX", the old LF now ending the new line.
                image.insert(lf, "\nВВЕДЕН ПИН");
                if (added != nullptr)
                    *added = true;
            }
        }
    }
    return true;
}


} // namespace prot::base
