/*
 * Turns the text receipt a pin pad sends into receipt parameters and a printable image. Text
 * arrives through setPpImage, which keeps it both as the pin pad's own image and as the receipt
 * image, and has parsePaxReceipt pick out the parameters line by line. createRecImgDll then
 * settles the final receipt image, and createReportSettl hands it out as it stands, so the image
 * has to be built first. The request id must be set before any text arrives, because parsing
 * depends on it. Exceptions caught here are logged and become a false or empty result.
 */
#include "prot/impl/pinpad/unipos/ProtUniposReceipt.h"

#include <cstring>
#include <vector>

#include "prot/sess/ASessObj.h"

namespace prot::impl::pinpad::unipos {

using String = ProtUniposReceipt::String;
namespace pb = prot::base;

namespace {

constexpr int LOG_DEBUG = 3;
constexpr int LOG_INFO = 4;

// Operation ids compared with F_REQID: the first adds the settlement image, the second turns off
// reading of the TRXiD line.
constexpr int32_t OPER_SETTLEMENT = 4;
constexpr int32_t OPER_FPS_PURCHASE = 70;

// Receipt-number marks and the number's length after them.
constexpr const char MARK_CHECK[] = "ЧЕК ";
constexpr const char MARK_CHECK_SHORT[] = "Ч:";
constexpr size_t INV_NMB_LEN = 4;
constexpr const char MARK_TOTAL[] = "ИТОГО ";
constexpr const char MARK_TRXID[] = "TRXiD";
// The fast-payment id starts at the line's eighth character.
constexpr size_t TRXID_VALUE_POS = 7;
constexpr const char MARK_AUTH[] = "КОД.АВТ.";
// An authorisation line carries the code, a label and the RRN at its end.
constexpr size_t AUTH_MIN_PIECES = 3;

bool contains(const String& text, const char* what)
{
    return text.find(what) != std::string::npos;
}

// The text with line feeds and carriage returns removed from both ends.
String trimLineEnds(const String& text)
{
    size_t b = 0;
    size_t e = text.size();
    // The b < e test stops a text made only of line ends from being read past its end; it comes
    // back empty.
    while (b < e && (text[b] == '\n' || text[b] == '\r'))
        ++b;
    while (e > b && (text[e - 1] == '\n' || text[e - 1] == '\r'))
        --e;
    return String(text, b, e - b);
}

// Pieces between blanks, empty ones included ("a  b" gives "a", "", "b").
std::vector<String> splitAtBlanks(const String& line)
{
    std::vector<String> pieces;
    size_t pos = 0;
    for (;;) {
        const size_t blank = line.find(' ', pos);
        if (blank == std::string::npos) {
            // After a trailing blank pos equals the line's size, which is still a valid start and
            // gives an empty last piece.
            pieces.emplace_back(line, pos, line.size() - pos);
            return pieces;
        }
        pieces.emplace_back(line, pos, blank - pos);
        pos = blank + 1;
    }
}

// The 4 characters after the mark, when the line holds that many.
bool takeInvNmb(const String& line, const char* mark, String& out)
{
    const size_t at = line.find(mark);
    if (at == std::string::npos)
        return false;
    const size_t from = at + std::strlen(mark);
    if (line.size() < from + INV_NMB_LEN)
        return false;
    out.assign(line, from, INV_NMB_LEN);
    return true;
}

} // namespace

ProtUniposReceipt::ProtUniposReceipt(prot::sess::ASessObj* session) : APpTextReceipt(nullptr, session) {}

ProtUniposReceipt::ProtUniposReceipt(ILogger* logger, prot::sess::ASessObj* session) : APpTextReceipt(logger, session)
{
}

ProtUniposReceipt::~ProtUniposReceipt() = default;

basalt::base::IGUnk* ProtUniposReceipt::getInterface(const char* name)
{
    // Any other name, null included, goes on to AReceipt.
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return this;
    return AReceipt::getInterface(name);
}

// The session's logger wins over the receipt's own one.
ProtUniposReceipt::ILogger* ProtUniposReceipt::logger() const
{
    if (m_pSessLogger != nullptr)
        return m_pSessLogger;
    return ownLogger();
}

void ProtUniposReceipt::traceReceipt(ILogger* logger)
{
    if (logger == nullptr)
        return;
    try {
        logger->trace(LOG_INFO, "-------------traceReceipt start----------------");
        AReceipt::traceReceipt(logger);
        logger->trace(LOG_INFO, "-------------traceReceipt stop-----------------");
    } catch (...) {
        logUnhandled(logger, "traceReceipt");
    }
}

bool ProtUniposReceipt::setPpImage(const char* text, bool append)
{
    try {
        // The copy is made before either image changes. A null text counts as empty, so without
        // append it clears both images.
        const String part(text != nullptr ? text : "");
        if (append)
            m_sPpImage.append(part);
        else
            m_sPpImage = part;
        // The whole collected text is parsed again, not just the new part, so a line split between
        // two calls is read once its line feed has arrived. The parse result does not affect the
        // return value.
        parsePaxReceipt(m_sPpImage);
        if (append)
            m_sRecImage.append(part);
        else
            m_sRecImage = part;
        return true;
    } catch (...) {
        logUnhandled(logger(), "setPpImage");
        return false;
    }
}

// Walks the lines with a step that only moves forward: 0 looks for the receipt number, 1 for the
// total, 2 reads the application line, 3 looks for the authorisation line. Each call starts again
// at step 0, and a mark that comes before its step is reached is ignored. Blank lines are skipped
// in every step.
bool ProtUniposReceipt::parsePaxReceipt(const String& text)
{
    try {
        const bool fpsPurchase = getParamInt(pb::F_REQID) == OPER_FPS_PURCHASE;
        int step = 0;
        size_t pos = 0;
        for (;;) {
            const size_t lf = text.find('\n', pos);
            if (lf == std::string::npos)
                break;  // text after the last line feed is not read
            const String line = trimLineEnds(String(text, pos, lf - pos));
            pos = lf + 1;
            if (line.empty())
                continue;
            switch (step) {
            case 0: {
                String nmb;
                // The long mark is tried first; the short one gets its turn also when the long
                // mark is there but too few characters follow it.
                if (takeInvNmb(line, MARK_CHECK, nmb) || takeInvNmb(line, MARK_CHECK_SHORT, nmb)) {
                    setParam(pb::F_INVNMB, nmb);
                    step = 1;
                }
                break;
            }
            case 1:
                if (contains(line, MARK_TOTAL))
                    step = 2;
                // Skipped for a fast-payment purchase. From "TRXiD:   A1B2" the search starts at
                // index 7, passes the blanks and takes "A1B2"; if only blanks follow, the id is
                // set empty. The step does not change here, so the total is still awaited.
                if (contains(line, MARK_TRXID) && !fpsPurchase && line.size() > TRXID_VALUE_POS) {
                    const size_t from = line.find_first_not_of(' ', TRXID_VALUE_POS);
                    const String id = from == std::string::npos ? String() : String(line, from, line.size() - from);
                    setParam(pb::F_RRN, id);
                    setParam(pb::F_CRYPTOGRAM, id);
                    setQrOperation(true);
                }
                break;
            // Reads the first non-empty line after the total. The first piece is the application
            // id and each later one is set as F_ISNAME in turn. A line with a single piece leaves
            // the step at 2, so the next line is read the same way.
            case 2: {
                bool first = true;
                for (const String& piece : splitAtBlanks(line)) {
                    if (piece.empty())
                        continue;
                    if (first) {
                        setParam(pb::F_APPID, piece);
                        setParam(pb::F_TC, String(TC_CONST));
                        first = false;
                    } else {
                        setParam(pb::F_ISNAME, piece);
                        step = 3;
                    }
                }
                break;
            }
            default:
                if (contains(line, MARK_AUTH)) {
                    // Pieces are counted from the line's end, so text before the code does not
                    // matter: "КОД.АВТ. 123456 RRN 987654" has n = 4, giving code "123456" and RRN
                    // "987654". Empty pieces count too, so a trailing blank makes the last piece
                    // empty and F_RRN is not set from this line.
                    const std::vector<String> pieces = splitAtBlanks(line);
                    const size_t n = pieces.size();
                    if (n >= AUTH_MIN_PIECES) {
                        if (!pieces[n - 3].empty())
                            setParam(pb::F_AUTHID, pieces[n - 3]);
                        if (!pieces[n - 1].empty())
                            setParam(pb::F_RRN, pieces[n - 1]);
                    }
                }
                break;
            }
        }
        return true;
    } catch (...) {
        logUnhandled(logger(), "parsePaxReceipt");
        return false;
    }
}

bool ProtUniposReceipt::createRecImgDll(ILogger* logger)
{
    try {
        // For an original receipt the image is reset to the pin pad's text, which drops lines
        // added to it earlier and parses the text again; otherwise the base class builds it.
        if (getParamInt(pb::F_ISORIG) == 1) {
            const String copy(m_sPpImage);
            setPpImage(copy.c_str(), false);
        } else {
            AReceipt::createRecImgDll(logger);
        }
        // Must follow the step above, which can replace the image and would lose the added line.
        // Its result, like that of setPpImage, is not checked, so true here does not prove that
        // they succeeded.
        insertPinEntryToRecImage(logger);
        if (getParamInt(pb::F_REQID) == OPER_SETTLEMENT)
            createSettlImage(logger);
        return true;
    } catch (...) {
        logUnhandled(logger, "createRecImgDll");
        return false;
    }
}

// Returns what insertPinEntryLine returns, not whether a line was added; the added flag only
// decides the trace.
bool ProtUniposReceipt::insertPinEntryToRecImage(ILogger* logger)
{
    try {
        bool added = false;
        const bool eligible =
            insertPinEntryLine(m_sRecImage, getParamInt(pb::F_REQID), getParam(pb::F_ISPINENTRYFROMIMG), &added);
        if (added && logger != nullptr)
            logger->trace(LOG_DEBUG, "ProtIngReceipt::insertPinEntryToRecImage(),line added");
        return eligible;
    } catch (...) {
        logUnhandled(logger, "insertPinEntryToRecImage");
        return false;
    }
}

// Traces the receipt, then returns a copy of the current image without building it. A null logger
// just skips the trace.
String ProtUniposReceipt::createReportSettl(ILogger* logger)
{
    try {
        traceReceipt(logger);
        return m_sRecImage;
    } catch (...) {
        logUnhandled(logger, "createReportSettl");
        return String();
    }
}

} // namespace prot::impl::pinpad::unipos
