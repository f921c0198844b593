/*
 * Keeps the numbered parameters, result codes, flags and image text of a payment request and turns
 * them into a comma-separated result text. setParam and setParamsFromText fill m_params, which the
 * getters, the yes/no tests and cleanParam read back through paramRef. getReceiptParams first
 * writes parameter 43 from the current flags, then has createParams or createParamsNew join the
 * cleaned fields into m_sResParams. clearReceipt wipes the per-request state and then records a
 * code, so it has to run before the values of a new request are set. Many methods catch exceptions
 * at their own border and report them through logUnhandled.
 */
#include "prot/base/AReceipt.h"

#include <cstring>

#include "framework/base/GCardMask.h"
#include "framework/base/GStringUtils.h"
#include "framework/base/StrictNumber.h"
#include "prot/base/PrDataPan.h"
#include "prot/base/ProtCodes.h"

namespace prot::base {

using basalt::base::GStringUtils;
using String = AReceipt::String;

namespace {

constexpr int LOG_DEBUG = 3;
constexpr int LOG_FATAL = 7;

// A value of 13 to 19 digits and nothing else.
bool isCardLengthDigits(const String& v) {
    // The limits are inclusive: 13 and 19 digits pass, 12 and 20 do not. An empty value fails
    // here, before the loop could accept it.
    if (v.size() < 13 || v.size() > 19)
        return false;
    for (char c : v)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The row order is part of the contract: getParamDscr, trace and createParamsNew use the id as the
// index. nMaxLen is not applied when a value is stored, so a switch listed with length 1 can still
// hold a word such as "brief".
constexpr StReceiptParamDscr kParamDscr[AReceipt::PARAM_COUNT] = {
    {F_NOTDEF, "NotDef", 0},
    {F_WIDTH, "Width", 8},
    {F_HDRL1, "HdrL1", 100},
    {F_HDRL2, "HdrL2", 100},
    {F_HDRL3, "HdrL3", 100},
    {F_HDRL4, "HdrL4", 100},
    {F_ISORIG, "IsOrig", 1},
    {F_IMGBRIEF, "ImgBrief", 1},
    {F_SETTLAMOUNT, "SettlAmount", 12},
    {F_TITLEFEE, "TitleFee", 100},
    {F_ISPINENTRYFROMIMG, "PinEntryFromImg", 1},
    {F_MSGRETCODE, "EncodeRetMsg", 1},
    {F_ENCODERECIMG, "EncodeRecImg", 1},
    {F_ISTRIMPARAMS, "IsTrimParams", 1},
    {F_OPER, "Oper", 3},
    {F_TID, "Tid", 8},
    {F_MID, "Mid", 15},
    {F_ECRID, "EcrId", 3},
    {F_ECRRNMB, "EcrRNmb", 10},
    {F_PAN, "Pan", 19},
    {F_EXPDATE, "ExpDate", 4},
    {F_AMOUNT, "Amount", 12},
    {F_TRANSACTIONFEE, "Fee", 12},
    {F_TOTAL, "Total", 12},
    {F_DATE, "Date", 4},
    {F_TIME, "Time", 4},
    {F_INVNMB, "InvNmb", 6},
    {F_ISNAME, "IsName", 8},
    {F_CURR, "Curr", 3},
    {F_RESCOD, "ResCod", 3},
    {F_VRESCODPINPAD, "VResCodPinPad", 40},
    {F_AUTHID, "AuthId", 6},
    {F_RRN, "RRN", 12},
    {F_APPID, "AppId", 32},
    {F_TC, "TC", 16},
    {F_APPLAB, "AppLab", 32},
    {F_DDDMMYY, "DDMMYY", 6},
    {F_DHHMMSS, "hhmmss", 6},
    {F_RESCODTBX, "ResCodTbx", 3},
    {F_VRESCODTBX, "VResCodTbx", 3},
    {F_AUTHRESULT, "AuthResult", 3},
    {F_VISUALHOSTRES, "VisHostRes", 40},
    {F_APPROVERES, "ApproveRes", 10},
    {F_FLAGSRES, "FlagsRes", 20},
    {F_STAN, "Stan", 6},
    {F_DTTMLOCALTRANS, "DtTmLocalTrans", 12},
    {F_REQID, "ReqId", 2},
    {F_CRYPTOGRAM, "Cryptogram", 64},
    {F_ECAMOUNT, "EcAmount", 12},
    {F_MAX, "Max", 0},
};

// Stops the build when a row is out of id order. A forgotten row is caught too: the array size is
// fixed, so the last element would be zero-filled and its nId 0 would not equal 49.
static_assert([] {
    for (int i = 0; i < AReceipt::PARAM_COUNT; ++i)
        if (kParamDscr[i].nId != i)
            return false;
    return true;
}());

constexpr int32_t CODE_NO_ANSWER = 950;
// A result code that does not read as a number.
constexpr int32_t RC_ANSWER_ERROR = 957;
constexpr size_t CRYPTOGRAM_FULL_LEN = 64;

// paramRef returns this object by reference for an unknown id, so it has to outlive the call; a
// local or temporary string would leave the caller with a dangling reference.
const String& emptyString()
{
    static const String empty;
    return empty;
}

// Made when the library loads: an object made later is destroyed earlier at
// process exit, before the exit handler that ends a still running request
// thread, and that thread still uses it.
[[maybe_unused]] const String& g_emptyAtLoad = emptyString();

// Commas and blanks become "-", then "-" is removed at both ends. A line
// end or a zero byte becomes "-" too: the text is one line of the record
// file and of the result parameters.
String dashClean(const String& value)
{
    // Example: " 12,34 " becomes "-12-34-" and then "12-34". Commas must go because they separate
    // the fields of the result text. A leading minus sign is lost as well: "-5" gives "5".
    String v(value);
    for (char& c : v)
        if (c == ',' || c == ' ' || c == '\r' || c == '\n' || c == '\0')
            c = '-';
    // A value made up only of separators, or an empty one, has no such position and gives an empty
    // text. Past this check the search from the end must succeed, so last is not below first and
    // the length is at least 1.
    const size_t first = v.find_first_not_of('-');
    if (first == std::string::npos)
        return String();
    const size_t last = v.find_last_not_of('-');
    return String(v, first, last - first + 1);
}

} // namespace

AReceipt::AReceipt() = default;

AReceipt::~AReceipt() = default;

basalt::base::IGUnk* AReceipt::getInterface(const char* name)
{
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return this;
    return APrData::getInterface(name);
}

AReceipt::ILogger* AReceipt::ownLogger() const
{
    return getLogger();
}

void AReceipt::logUnhandled(ILogger* logger, const char* operation) const
{
    // Runs inside the catch blocks of other methods, so a failure of the logger itself must not
    // escape from here; it is dropped because there is nowhere left to report it. A null logger
    // falls back to the receipt's own one.
    try {
        ILogger* log = logger != nullptr ? logger : ownLogger();
        if (log != nullptr)
            log->trace(LOG_FATAL, "%s::%s(),Unhandled exception!", getClassName(), operation);
    } catch (...) {
    }
}

// ---- APrData ----------------------------------------------------------------

String AReceipt::toString()
{
    try {
        return String(m_sRecImage);
    } catch (...) {
        return String();
    }
}

void AReceipt::trace(ILogger* logger)
{
    if (logger == nullptr)
        return;
    try {
        logger->trace(LOG_DEBUG, "%s::trace(),enter", getClassName());
        // Ids 0 and 49 are only the end markers of the table and are left out. Asking getParam for
        // the masked form covers parameter 19; parameter 47 needs the extra step below because
        // getParam returns it as stored.
        for (int32_t id = F_WIDTH; id <= F_ECAMOUNT; ++id) {
            String value = getParam(id, true);
            // Parameter 47 can carry a card number, a hash of it or the
            // holder's contacts: starred as in the result line's log.
            if (id == F_CRYPTOGRAM)
                value.assign(value.size(), '*');
            logger->trace(LOG_DEBUG, "enId=%12s,%s", kParamDscr[id].sName, value.c_str());
        }
        logger->trace(LOG_DEBUG, "%s::trace(),exit", getClassName());
    } catch (...) {
        logUnhandled(logger, "trace");
    }
}

// ---- life cycle ---------------------------------------------------------------

void AReceipt::clearRequestState()
{
    m_bQrOperation = false;
    // With the count at 0, getRetCode answers -1 for each index and isTrEnded goes back to testing
    // parameter 46, which the loop below empties.
    m_nRetCodeCount = 0;
    m_retCodes.fill(0);
    // Starts at parameter 14, so the settings in 1 to 13 carry over to the next request. Values in
    // m_extraParams are not touched either.
    for (int32_t id = F_OPER; id <= F_ECAMOUNT; ++id) {
        // Parameters 29, 38 and 39 are skipped because clearReceipt calls setResultCode right
        // after this and overwrites all three.
        if (id == F_RESCOD || id == F_RESCODTBX || id == F_VRESCODTBX)
            continue;
        m_params[static_cast<size_t>(id)].clear();
    }
    m_sRecImage.clear();
    m_tvr.fill(0);
    // Flags of the previous request would reach the next one's parameter 43
    // and its completion test.
    m_bProcFlag0 = false;
    m_bProcFlag1 = false;
    m_bCardTypePurchase = false;
    m_bEndTr = false;
    m_bCryptogramFull = false;
    // Lets getTracedRecImage log the image of the next request; left set, that image would be
    // returned without being traced.
    m_bImageTraced = false;
    m_nOnlineMode = 0;
    m_nEmvDataCode = 0;
    m_nPrintCount = 0;
    m_statusTexts.clear();
}

void AReceipt::clearReceipt(ILogger* logger)
{
    // 950 is not among the codes isCodeSuccessful accepts, so the receipt does not read as a
    // success until another code is recorded.
    clearReceipt(logger, CODE_NO_ANSWER, nullptr);
}

void AReceipt::clearReceipt(ILogger* logger, int32_t code, const char* text)
{
    try {
        // The order matters: the state is wiped first and the code recorded second, so that the
        // code and its text belong to the request now starting.
        clearRequestState();
        setResultCode(code, text);
    } catch (...) {
        logUnhandled(logger, "clearReceipt");
    }
}

// ---- result codes ---------------------------------------------------------------

void AReceipt::setResultCode(int32_t code, const char* text)
{
    try {
        // Pads to three digits, so 7 is stored as "007" and 950 as "950"; a longer number is not
        // cut. The call below goes to the overload that takes text.
        const String codeText = String::format("%03d", code);
        setResultCode(codeText.c_str(), text);
    } catch (...) {
        logUnhandled(nullptr, "setResultCode");
    }
}

void AReceipt::setResultCode(const char* codeText, const char* text)
{
    try {
        // The same code goes to parameters 29 and 38. When no text is given, the description is
        // looked up by number; a code that is not a whole number, such as "1A", is looked up as
        // -1, not as 0, which counts as a success.
        const String code(codeText);
        setParam(F_RESCOD, code);
        setParam(F_RESCODTBX, code);
        if (text != nullptr && *text != '\0')
            setParam(F_VRESCODTBX, String(text));
        else
            setParam(F_VRESCODTBX,
                     String(getRespCodeText(basalt::base::readStrictInt(basalt::base::trimStrictBlanks(code)).value_or(-1))));
    } catch (...) {
        logUnhandled(nullptr, "setResultCode");
    }
}

int32_t AReceipt::getResultCode()
{
    return getParamInt(F_RESCODTBX);
}

void AReceipt::pushRetCode(int32_t code)
{
    // Codes past the tenth are not stored but are still counted, so getLastRetCode can tell that
    // the last one was not kept. The check against INT32_MAX below avoids signed overflow.
    if (m_nRetCodeCount >= 0 && m_nRetCodeCount < RET_CODE_SLOTS)
        m_retCodes[static_cast<size_t>(m_nRetCodeCount)] = code;
    if (m_nRetCodeCount < INT32_MAX)
        ++m_nRetCodeCount;
}

int32_t AReceipt::getRetCode(int32_t index) const
{
    if (index < 0 || index >= RET_CODE_SLOTS || index >= m_nRetCodeCount)
        return -1;
    return m_retCodes[static_cast<size_t>(index)];
}

int32_t AReceipt::getLastRetCode() const
{
    const int32_t count = getRetCodeCount();
    if (count <= 0)
        return CODE_NO_RET_CODE;
    // Example: after 11 pushes the count is 11, index 10 lies outside the ten slots, getRetCode
    // gives -1 and the answer is 996. The tenth code is not offered in its place, since it was not
    // the last.
    const int32_t code = getRetCode(count - 1);
    return code == -1 ? CODE_NO_RET_CODE : code;
}

bool AReceipt::isCodeSuccessful(int32_t code)
{
    return code == 0 || code == 3 || code == 20 || code == 959;
}

bool AReceipt::isTrEnded() const
{
    // Once a result code has been recorded the end flag alone decides. Before that, the operation
    // code in parameter 46 does, and only 5 counts as ended.
    if (m_nRetCodeCount > 0)
        return m_bEndTr;
    return getParamInt(F_REQID) == 5;
}

String AReceipt::getResultText(ILogger* logger, int32_t code)
{
    try {
        // A code of 0 means "use parameter 38", so a caller cannot force the text of code 0 while
        // that parameter holds another number.
        const int32_t c = code != 0 ? code : getParamInt(F_RESCODTBX);
        String line = formatResultLine(c, getRespCodeText(c));
        if (isEncodeRecImgOem())
            line = GStringUtils::winToDos(line);
        return line;
    } catch (...) {
        logUnhandled(logger, "getResultText");
        return String();
    }
}

// ---- parameters -----------------------------------------------------------------

const StReceiptParamDscr* AReceipt::getParamDscr(int32_t id)
{
    if (id < 0 || id >= PARAM_COUNT)
        return nullptr;
    return &kParamDscr[id];
}

const char* AReceipt::getParamName(int32_t id)
{
    const StReceiptParamDscr* d = getParamDscr(id);
    return d != nullptr ? d->sName : "";
}

// The reference points into the receipt, so it is good only until that parameter is next changed.
// Callers that need the value for longer take a copy, as getParam does.
const String& AReceipt::paramRef(int32_t id) const
{
    if (id >= 0 && id < PARAM_COUNT)
        return m_params[static_cast<size_t>(id)];
    // Uses find because operator[] would insert an empty entry for each unknown id and cannot be
    // called on a const map.
    const auto it = m_extraParams.find(id);
    return it != m_extraParams.end() ? it->second : emptyString();
}

void AReceipt::setParam(int32_t id, const String& text)
{
    try {
        if (id >= 0 && id < PARAM_COUNT)
            m_params[static_cast<size_t>(id)] = text;
        else
            m_extraParams[id] = text;
        // Turns the flag on for a text of exactly 64 characters and never turns it off: a shorter
        // value stored later leaves it set until clearRequestState or setCryptogramFull resets it.
        if (id == F_CRYPTOGRAM && text.size() == CRYPTOGRAM_FULL_LEN)
            m_bCryptogramFull = true;
    } catch (...) {
        logUnhandled(nullptr, "setParam");
    }
}

String AReceipt::getParam(int32_t id, bool masked) const
{
    try {
        const String& value = paramRef(id);
        // Masking applies to parameter 19 alone and only on request. Any other id, and parameter
        // 19 by default, comes back exactly as stored.
        if (id != F_PAN || !masked)
            return value;
        return getMaskedCardText(value.c_str(), PAN_MASK_KEEP);
    } catch (...) {
        logUnhandled(nullptr, "getParam");
        return String();
    }
}

std::optional<int32_t> AReceipt::getParamNumber(int32_t id) const
{
    const String& text = paramRef(id);
    return basalt::base::readStrictInt(basalt::base::trimStrictBlanks(std::string_view(text.data(), text.size())));
}

int32_t AReceipt::getResCodeNumber() const
{
    // Empty and unreadable are kept apart because 0 counts as a success: an answer of "1A", or one
    // of blanks only, gives 957, while getParamInt would turn it into 0.
    if (paramRef(F_RESCOD).empty())
        return 0;
    return getParamNumber(F_RESCOD).value_or(RC_ANSWER_ERROR);
}

int32_t AReceipt::getParamInt(int32_t id) const
{
    return getParamNumber(id).value_or(0);
}

bool AReceipt::setParamsFromText(const char* text)
{
    if (text == nullptr)
        return false;
    try {
        const size_t len = std::strlen(text);
        size_t pos = 0;
        // Fields map by position, starting at parameter 15: "A,,B" sets 15 to "A", 16 to an empty
        // text and 17 to "B". Parameters past the end of the text keep their old values, and
        // fields after parameter 48 are ignored.
        for (int32_t id = F_TID; id <= F_ECAMOUNT && pos < len; ++id) {
            const char* comma = static_cast<const char*>(std::memchr(text + pos, ',', len - pos));
            const size_t end = comma != nullptr ? static_cast<size_t>(comma - text) : len;
            setParam(id, String(text + pos, end - pos));
            // Steps over the comma, or ends the loop after the last field. With "A," the position
            // then equals the length, so parameter 16 is left as it was instead of being emptied.
            pos = comma != nullptr ? end + 1 : len;
        }
        return true;
    } catch (...) {
        logUnhandled(nullptr, "setParamsFromText");
        return false;
    }
}

bool AReceipt::isImgBrief() const
{
    return paramRef(F_IMGBRIEF) == "brief";
}

bool AReceipt::isEncodeRecImgOem() const
{
    return paramRef(F_ENCODERECIMG) == "oem";
}

bool AReceipt::isSettlAmountOrig() const
{
    return paramRef(F_SETTLAMOUNT) == "orig";
}

bool AReceipt::hasAuthId() const
{
    // A value of blanks only counts as no authorisation id.
    return !GStringUtils::trim(paramRef(F_AUTHID).c_str(), ' ').empty();
}

bool AReceipt::adjustParams(ILogger*)
{
    return false;
}

bool AReceipt::reservedCheck1(int32_t)
{
    return true;
}

bool AReceipt::reservedCheck2(int32_t)
{
    return true;
}

// ---- result-parameter text ------------------------------------------------------

String AReceipt::getReceiptParams(ILogger* logger)
{
    try {
        const int32_t trim = getParamInt(F_ISTRIMPARAMS);
        if (logger != nullptr)
            logger->trace(LOG_DEBUG, "nIsTrim=%d!", trim);
        // Has to come before the text is built: both forms include parameter 43, which would
        // otherwise be empty or reflect earlier flag values.
        createFlagsRes(logger);
        if (trim == 0)
            createParams(logger);
        else
            createParamsNew(logger);
        return m_sResParams;
    } catch (...) {
        logUnhandled(logger, "getReceiptParams");
        return String();
    }
}

String AReceipt::cleanParam(int32_t id) const
{
    // Separators go first, so the length and digit tests below see the value without blanks at its
    // ends. The stored parameter is not changed.
    String v = dashClean(paramRef(id));
    // The last 8 characters are kept, so "0012345678" gives "12345678". A shorter id is not
    // padded; only an empty one, including one made up of separators, becomes eight zeros.
    if (id == F_TID) {
        if (v.size() > 8)
            v.erase(0, v.size() - 8);
        else if (v.empty())
            v = "00000000";
    } else if (id == F_PAN) {
        v = String(basalt::base::maskCardField(v));
    } else if (id == F_CRYPTOGRAM && isCardLengthDigits(v)) {
        // Parameter 47 carries the card number itself in some card-read
        // modes, but also payment ids and the value that a later void sends
        // back to the pin pad: only what the card mask takes for a card
        // number (its Luhn test) is cut.
        v = String(basalt::base::maskCardData(v));
    }
    return v;
}

bool AReceipt::createParams(ILogger* logger)
{
    try {
        m_sResParams.clear();
        // Writes 33 fields, each followed by a comma, the last one too. Readers such as
        // setParamsFromText find a value by its position, so a field may be empty but must not be
        // left out.
        for (int32_t id = F_TID; id <= F_CRYPTOGRAM; ++id) {
            // Parameters 20 and 22 are not passed on in this form, but their commas stay so that
            // the amount is still the seventh field.
            if (id == F_EXPDATE || id == F_TRANSACTIONFEE) {
                m_sResParams.push_back(',');
                continue;
            }
            m_sResParams.append(cleanParam(id));
            m_sResParams.push_back(',');
        }
        return true;
    } catch (...) {
        logUnhandled(logger, "createParams");
        return false;
    }
}

bool AReceipt::createParamsNew(ILogger* logger)
{
    try {
        m_sResParams.clear();
        // Goes one field further than createParams, to parameter 48, and fills 20 and 22 as well.
        // The positions up to 47 are the same in both forms.
        for (int32_t id = F_TID; id <= F_ECAMOUNT; ++id) {
            String v = cleanParam(id);
            // These fields are exempt from the length limit: cutting digits off an amount would
            // give a different sum. The terminal id has already been cut to 8 by cleanParam.
            const bool whole = id == F_TID || id == F_PAN || id == F_AMOUNT || id == F_TRANSACTIONFEE ||
                               id == F_TOTAL || id == F_FLAGSRES;
            const size_t maxLen = static_cast<size_t>(kParamDscr[id].nMaxLen);
            // Cuts from the end, so an authorisation id "1234567" with limit 6 becomes "123456".
            // The limit is applied after cleaning, so separators dropped from the ends do not use
            // up room.
            if (!whole && v.size() > maxLen)
                v.erase(maxLen);
            m_sResParams.append(v);
            m_sResParams.push_back(',');
        }
        return true;
    } catch (...) {
        logUnhandled(logger, "createParamsNew");
        return false;
    }
}

int32_t AReceipt::getProcFlags() const
{
    // Flag 0 counts only together with flag 1; on its own it gives 0.
    if (m_bProcFlag0 && m_bProcFlag1)
        return 2;
    if (m_bProcFlag1)
        return 1;
    return 0;
}

bool AReceipt::createFlagsRes(ILogger* logger)
{
    try {
        // Each byte has its top bit set, so it prints as two hex digits without a width in the
        // format. Only the low four bits of the code are used: 0x13 gives 0x83.
        const unsigned b1 = 0x80u + (static_cast<unsigned>(m_nEmvDataCode) & 0x0Fu);
        const unsigned b2 = 0x80u + (m_nOnlineMode == 1 ? 0x01u : 0u);
        unsigned b3 = 0x80u;
        // The first match wins: a card-type purchase hides the QR mark, and either of them hides
        // the processing flags.
        if (m_bCardTypePurchase) {
            b3 = 0x88u;
        } else if (m_bQrOperation) {
            b3 = 0x87u;
        } else {
            const int32_t p = getProcFlags();
            if (p == 1)
                b3 += 0x01u;
            else if (p == 2)
                b3 += 0x02u;
        }
        // The result is readable text, not three raw bytes. Code 3, online mode 1 and a QR
        // operation give the 12 characters \x83\x81\x87, which contain nothing that dashClean
        // would replace.
        const String flags = String::format("\\x%0X\\x%0X\\x%0X", b1, b2, b3);
        if (logger != nullptr)
            logger->trace(LOG_DEBUG, "sFlags=%s", flags.c_str());
        setParam(F_FLAGSRES, flags);
        return true;
    } catch (...) {
        logUnhandled(logger, "createFlagsRes");
        return false;
    }
}

// ---- image access ---------------------------------------------------------------

void AReceipt::setRecImage(ILogger* logger, const char* text, bool append)
{
    try {
        // A null text adds nothing when appending and empties the image when replacing. The traced
        // mark is not reset, so getTracedRecImage does not log an image replaced after its first
        // trace.
        if (append)
            m_sRecImage.append(text != nullptr ? text : "");
        else
            m_sRecImage.assign(text != nullptr ? text : "");
    } catch (...) {
        logUnhandled(logger, "setRecImage");
    }
}

String AReceipt::appendRecImageLine(const char* text, bool clear)
{
    try {
        if (clear)
            m_sRecImage.clear();
        if (text != nullptr)
            m_sRecImage.append(text);
        // The line feed is added even for a null text, which therefore makes a blank line while
        // the setting is on.
        if (m_bAddLf)
            m_sRecImage.push_back('\n');
        return m_sRecImage;
    } catch (...) {
        logUnhandled(nullptr, "appendRecImageLine");
        return String();
    }
}

String AReceipt::getTracedRecImage(ILogger* logger)
{
    try {
        if (!m_bImageTraced && !m_sRecImage.empty()) {
            // Set before tracing, so a failure while logging does not cause the image to be logged
            // again on the next call.
            m_bImageTraced = true;
            traceReceipt(logger);
        }
        return m_sRecImage;
    } catch (...) {
        logUnhandled(logger, "getTracedRecImage");
        return String();
    }
}

void AReceipt::traceReceipt(ILogger* logger)
{
    if (logger == nullptr)
        return;
    try {
        traceImageLines(*logger, m_sRecImage);
    } catch (...) {
        logUnhandled(logger, "traceReceipt");
    }
}

String AReceipt::maskedForLog(const String& text)
{
    return String(basalt::base::maskCardData(text));
}

void AReceipt::addStatusText(const char* text)
{
    try {
        // Texts are kept in the order they arrive, repeats included, until clearRequestState
        // empties the list.
        m_statusTexts.emplace_back(text);
    } catch (...) {
        logUnhandled(nullptr, "addStatusText");
    }
}

bool AReceipt::isCancelledImage()
{
    return false;
}

bool AReceipt::isOfflineImage()
{
    return false;
}

// ---- terminal data ----------------------------------------------------------------

void AReceipt::setTvr(ILogger* logger, const unsigned char* bytes, int32_t count)
{
    if (bytes == nullptr)
        return;
    try {
        // Limited before the cast to size_t, where a negative count would turn into a huge one. A
        // count of 7 copies 5 bytes; 0 or less copies none and leaves all five at zero.
        const int32_t n = count < 0 ? 0 : (count > TVR_SIZE ? TVR_SIZE : count);
        // Clears the old bytes first, so that a 3-byte input does not leave the last two from an
        // earlier call.
        m_tvr.fill(0);
        if (n > 0)
            std::memcpy(m_tvr.data(), bytes, static_cast<size_t>(n));
        if (logger != nullptr)
            logger->dumpLevel(LOG_DEBUG, "SETTVR:", m_tvr.data(), TVR_SIZE, 0);
    } catch (...) {
        logUnhandled(logger, "setTvr");
    }
}

// ---- hooks --------------------------------------------------------------------------

bool AReceipt::createSettlImage(ILogger*)
{
    return false;
}

String AReceipt::getSettlImage(ILogger* logger)
{
    try {
        // The answer is not used: the stored settlement text is returned whether or not the hook
        // built anything.
        createSettlImage(logger);
        return m_sSettlImage;
    } catch (...) {
        logUnhandled(logger, "getSettlImage");
        return String();
    }
}

String AReceipt::getCurrencyName() const
{
    const String& curr = paramRef(F_CURR);
    return String(getCurrName(getCurrIndex(curr.c_str())));
}

} // namespace prot::base
