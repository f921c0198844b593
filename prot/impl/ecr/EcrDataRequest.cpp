/*
 * Holds the fields of a cash-register request, fills them by operation code and shows them in the
 * log with card data hidden. The base methods that parse, build or create requests do nothing
 * useful by themselves and return false or null. Two pieces of state matter: the field structure
 * m_data and the text buffer with the request line. setRequest fills the fields and then calls
 * buildRequest; getRequestString builds again and reads the buffer; trace shows both. The free
 * functions here write the password-dialog text and mask its salt.
 */
#include "prot/impl/ecr/EcrDataRequest.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "framework/base/GCardMask.h"
#include "framework/base/GParser.h"
#include "framework/base/GStringUtils.h"
#include "prot/base/PrDataPan.h"
#include "prot/base/ProtCodes.h"

namespace prot::impl::ecr {

using basalt::base::GRefPtr;
using basalt::base::GStringUtils;
using basalt::logger::ILogger;
using basalt::logger::LogHelper;
using String = basalt::base::string_new<char>;

namespace {

struct StEcrOperName {
    int32_t nCode;
    const char* sName;
};

// Operation codes and their names; names up to code 60 are filled with
// blanks to twelve characters.
constexpr StEcrOperName s_operNames[] = {
    {0, "Not Def     "},
    {1, "ОПЛАТА      "},
    {2, "ОТМЕНА      "},
    {3, "ВОЗВРАТ     "},
    {4, "СВЕРКА      "},
    {5, "РАБ.КЛЮЧ    "},
    {6, "ЖУРНАЛ      "},
    {7, "ВНЕСЕН.НАЛ. "},
    {9, "ПРЕАВТ.     "},
    {10, "ЗАВ.ПРЕАВТ. "},
    {11, "БАЛАНС      "},
    {12, "СВЯЗЬ С ПЦ  "},
    {13, "СВЕРКА(F28) "},
    {14, "ВЫДАЧА НАЛ. "},
    {15, "ПОКУП.(РУЧ.)"},
    {16, "ОТМЕНА(РУЧН)"},
    {17, "ВОЗВР.(РУЧН)"},
    {18, "ОТМЕНА(АВТ) "},
    {19, "ИНФО ТЕРМИН."},
    {20, "ЧТЕНИЕ КАРТЫ"},
    {21, "ЭХОТЕСТ(ХОСТ)"},
    {22, "ОТМЕНА(AUTH)"},
    {23, "ОТМЕНА(STAN)"},
    {24, "ЭХОТЕСТ(ПП) "},
    {25, "ЛОГОН       "},
    {26, "ЛОГОФ       "},
    {27, "ОТМЕНА(ТЕХН)"},
    {28, "ЗАГР.ПО&ПАР."},
    {29, "МЕНЮ АДМ.   "},
    {30, "МЕНЮ КАССИРА"},
    {31, "МЕНЮ СТ.КАС."},
    {32, "КОПИЯ ЧЕКА  "},
    {33, "ОТЧЕТ КРАТК."},
    {34, "ОТЧЕТ ПОЛНЫЙ"},
    {35, "ЗАГР.ПАРАМ. "},
    {36, "ЗАГР.ПО     "},
    {37, "ПРИЕМ НАЛ.ПК"},
    {38, "VOID_COMP_PR"},
    {39, "ЗАПРОС TMSID"},
    {40, "ВЫГР.АВТООТМ"},
    {41, "ДУБЛ.ЧЕКА   "},
    {42, "ПОСЛ.ЧЕК    "},
    {51, "TERM. INFO  "},
    {52, "ПЕЧ.ПЕРЕМЕН."},
    {53, "ПЕЧ.ТОЧ.ДОС."},
    {54, "CD SSL KEY  "},
    {55, "CD KEY      "},
    {56, "ОЧИСТКА КЭШ "},
    {57, "ОЧИСТ.ЖУРНА."},
    {58, "ТЕСТ СВЯЗИ  "},
    {59, "OTM.ПОСЛ.ОП."},
    {60, "OTM.ПО RRN(N)"},
    {61, "OP 61"},
    {62, "OP 62"},
    {70, "ОПЛАТА СБП"},
    {71, "ВОЗВРАТ СБП"},
    {72, "READ_MFID_PAN"},
    {73, "PURCH_EC"},
    {74, "RETURN_EC"},
    {75, "СТАТУС ОПЛ.СБП."},
    {76, "СТАТУС ВОЗВР.СБП."},
    {77, "1С GET_INFO"},
};

// Adding or removing a row means changing this number too. The codes have gaps, for example 8, 43
// to 50 and 63 to 69, so a code cannot serve as an index into the table.
static_assert(sizeof(s_operNames) / sizeof(s_operNames[0]) == 62, "operation-name table has 62 rows");

constexpr const char kDlgTitleDefault[] = "ВВОД ПАРОЛЯ:";
// Limit in bytes, without the closing zero, for the dialog title and the salt: 63 passes, 64 is
// replaced.
constexpr size_t kDlgTextMax = 63;

// Building a string from a null pointer is not allowed, so null becomes an empty text. The setters
// below rely on this.
String safe(const char* v) {
    return String(v ? v : "");
}

// Checks the half-open range from..to. An empty range counts as hexadecimal, so the caller has to
// test the length itself.
bool isHexPiece(const String& line, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        if (std::isxdigit(static_cast<unsigned char>(line[i])) == 0) {
            return false;
        }
    }
    return true;
}

// Only a small 'n' or 'q' in first place counts; an empty track is not a marker.
bool isTrackMarker(const String& track) {
    return !track.empty() && (track[0] == 'n' || track[0] == 'q');
}

// The request line as the log shows it: the track and the PIN block
// replaced by their masked forms where they stand. Every form writes them
// after the amount and the receipt number, so each is the last blank-separated
// piece equal to its value; equal text in other pieces stays.
String maskCardPieces(const String& line, const String& track, const String& trackMasked, const String& pin,
                      const String& pinMasked) {
    std::vector<String> pieces;
    size_t pos = 0;
    // The comparison includes the end of the line, so a closing blank yields a last empty piece,
    // and two blanks in a row yield an empty piece between them. Joining the pieces with single
    // blanks then restores the line exactly.
    while (pos <= line.size()) {
        size_t end = line.find(' ', pos);
        if (end == String::npos) {
            end = line.size();
        }
        pieces.emplace_back(line, pos, end - pos);
        pos = end + 1;
    }
    // Remembers replaced pieces, so that one piece is not taken for both values.
    std::vector<bool> masked(pieces.size(), false);
    const auto maskLast = [&pieces, &masked](const String& value, const String& by) {
        if (value.empty()) {
            return;
        }
        // Counts down from the last piece; the test before the decrement keeps the unsigned index
        // from running below zero.
        for (size_t i = pieces.size(); i-- > 0;) {
            if (!masked[i] && pieces[i] == value) {
                pieces[i] = by;
                masked[i] = true;
                return;
            }
        }
    };
    // When the PIN block and the track hold the same text, the PIN block takes the last matching
    // piece and the track the one before it.
    maskLast(pin, pinMasked);
    maskLast(track, trackMasked);
    String out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            out += ' ';
        }
        out += pieces[i];
    }
    return out;
}

} // namespace

void StEcrDlgParams::clear() {
    m_sPwdTitle.clear();
    m_sHashAlgorithm.clear();
    m_sPwdLenMax.clear();
    m_sPwdLenMin.clear();
    m_sPwdFormat.clear();
    m_sSalt1.clear();
}

// The row of the operation-name table for a code; null when it has none.
static const StEcrOperName* findEcrOperNameRow(int32_t operCode) {
    for (const StEcrOperName& row : s_operNames) {
        if (row.nCode == operCode) {
            return &row;
        }
    }
    return nullptr;
}

// A code without a row, such as 43, gives "Not Def" without the blanks that the row of code 0 has.
const char* getEcrOperName(int32_t operCode) {
    const StEcrOperName* row = findEcrOperNameRow(operCode);
    return row != nullptr ? row->sName : "Not Def";
}

// Code 0 has a row but means no operation, so it is ruled out first.
bool hasEcrOperName(int32_t operCode) {
    return operCode != IEcrDataConst::ECR_OPER_NOTDEF && findEcrOperNameRow(operCode) != nullptr;
}

// Copies the text and replaces the hidden fields by three stars: ["T" 1 2 4 8 "abc"] becomes ["T"
// 1 2 4 8 "***"]. The number of stars does not depend on the length of the field.
String hideDlgSalt(const String& text, size_t from) {
    // The dialog text runs from `from` (past an optional "[") to its "]" or
    // the end. Its fields are separated by blanks; one that begins with a
    // double quote runs to the next. The salt is field 5, quoted or not.
    // Hidden: every field from 5 on (a salt or a title holding blanks
    // shifts it), every quoted field after the title, and a quoted field
    // left open (it runs to the end).
    const size_t size = text.size();
    // A start beyond the end is cut to the end, and the text then comes back unchanged.
    size_t i = from < size ? from : size;
    String out(text, 0, i);
    while (i < size && text[i] == ' ') {
        out += text[i++];
    }
    size_t end = size;
    if (i < size && text[i] == '[') {
        out += text[i++];
        end = text.find(']', i);
        if (end == String::npos) {
            end = size;
        }
    }
    for (int field = 0; i < end; ++field) {
        while (i < end && text[i] == ' ') {
            out += text[i++];
        }
        if (i >= end) {
            break;
        }
        const bool quoted = text[i] == '"';
        size_t stop = text.find(quoted ? '"' : ' ', i + 1);
        // A quoted field is open when its closing quote is absent or stands at or behind the end
        // of the dialog.
        const bool open = quoted && (stop == String::npos || stop >= end);
        if (stop == String::npos || stop > end) {
            stop = end;
        } else if (quoted && !open) {
            // Without this step the next round would start on the closing quote and take it for
            // the opening of a new field.
            ++stop;  // past the closing quote
        }
        // Only the title, field 0, may be shown in quotes. An open title is hidden to the end as
        // well: ["A 1 2 becomes ["*** with nothing after it.
        if (open || field >= 5 || (quoted && field > 0)) {
            out += quoted ? (open ? "\"***" : "\"***\"") : "***";
        } else {
            out.append(text, i, stop - i);
        }
        // The search began at i + 1, so stop lies beyond i and the loop moves on in every round.
        i = stop;
    }
    // Adds the closing bracket and what follows it; without a bracket, end is the text size and
    // nothing is added.
    out.append(text, end, String::npos);
    return out;
}

// Writes the fields in the order parseDlgParams reads them: title, format, hash algorithm,
// shortest and longest length, salt. For example "PIN", 1, 2, 4, 8 and "ab" give ["PIN" 1 2 4 8
// "ab"]. An empty title or salt is taken as given; only null or more than 63 bytes leads to a
// replacement. An exception gives an empty text.
String formatDlgParams(const char* title, int format, int hashAlgorithm, int lenMin, int lenMax, const char* salt) {
    try {
        const char* useTitle = title;
        if (useTitle == nullptr || std::strlen(useTitle) > kDlgTextMax) {
            useTitle = kDlgTitleDefault;
        }
        String useSalt;
        if (salt != nullptr && std::strlen(salt) <= kDlgTextMax) {
            useSalt = salt;
        } else {
            // The configured salt is asked for only when the caller's cannot be used. It has to
            // keep the same limit, or the built-in default takes its place.
            basalt::utils::prop::AProperties* props = basalt::utils::prop::getGlobalProperties();
            useSalt = props != nullptr ? props->getProperty(ECR_DLG_SALT_KEY, ECR_DLG_SALT_DEFAULT)
                                       : String(ECR_DLG_SALT_DEFAULT);
            if (useSalt.size() > kDlgTextMax) {
                useSalt = ECR_DLG_SALT_DEFAULT;
            }
        }
        return String::format("[\"%s\" %d %d %d %d \"%s\"]", useTitle, format, hashAlgorithm, lenMin, lenMax,
                              useSalt.c_str());
    } catch (...) {
        return String();
    }
}

EcrDataRequest::EcrDataRequest(int32_t protId, int32_t currIndex) : nProtId(protId), nCurrIndex(currIndex) {}

EcrDataRequest::~EcrDataRequest() = default;

basalt::base::IGUnk* EcrDataRequest::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0) {
        return this;
    }
    return AEcrData::getInterface(name);
}

String EcrDataRequest::toString() {
    return String();
}

// The third argument is ignored. The cast selects the overload with a logger, which gets the
// object's own.
bool EcrDataRequest::parse(const char* text, int length, int /*extra*/) {
    return parse(text, length, static_cast<ILogger*>(getLogger()));
}

// The base reads no line: it leaves the not-defined code, -1, and reports failure.
bool EcrDataRequest::parse(const char* /*text*/, int /*length*/, ILogger* /*logger*/) {
    setRetCode(ECR_RET_NOTDEF);
    return false;
}

// The null reference means that an EcrDataAnswer made from such a request keeps no request.
GRefPtr<EcrDataRequest> EcrDataRequest::createEmpty() {
    return GRefPtr<EcrDataRequest>();
}

GRefPtr<EcrDataRequest> EcrDataRequest::createAux() {
    return GRefPtr<EcrDataRequest>();
}

bool EcrDataRequest::setFields(int32_t, int32_t, int32_t, const char*, const char*, const char*, const char*,
                               const char*) {
    return false;
}

bool EcrDataRequest::setFieldsCd(int32_t, int32_t, int32_t, const char*, const char*, const char*, const char*,
                                 const char*, const char*) {
    return false;
}

bool EcrDataRequest::buildRequest() {
    return false;
}

// The result of buildRequest is not looked at. If it builds nothing, the text already in the
// buffer is returned, for example one stored by takeText.
String EcrDataRequest::getRequestString() {
    try {
        buildRequest();
        return getBufferText();
    } catch (...) {
        return String();
    }
}

// Pads to at least three digits but does not cut: 7 gives "007" and 1234 gives "1234".
String EcrDataRequest::getReqEcrIdStr() const {
    return String::format("%03d", m_data.nReqEcrId);
}

String EcrDataRequest::getReqTypeName() const {
    return String::format("%s", getEcrOperName(m_data.nReqType));
}

// Pads to twelve characters: 42 gives "000000000042".
String EcrDataRequest::getReceiptIdStr() const {
    return String::format("%012d", m_data.nReceiptId);
}

String EcrDataRequest::setAmount(const char* v) {
    m_data.sAmount = safe(v);
    return m_data.sAmount;
}

// Puts the decimal point into an amount given in the smallest unit. Leading zeros go first:
// "000012345" with two fraction digits becomes "12345" and then "123.45". Short amounts are filled
// up, so "5" gives "0.05" and an empty amount "0.00". The characters are not checked for being
// digits.
String EcrDataRequest::getAmountStr(int fractionDigits) const {
    try {
        const int n = fractionDigits < 0 ? 0 : fractionDigits;
        const String& amount = m_data.sAmount;
        size_t first = 0;
        while (first < amount.size() && amount[first] == '0') {
            ++first;
        }
        const String digits = amount.substr(first);
        const int len = static_cast<int>(digits.size());
        // At least one place more than the fraction, so that a digit stands before the point.
        const int width = len > n + 1 ? len : n + 1;
        // Built from the right, then turned round.
        String reversed;
        reversed.reserve(static_cast<size_t>(width) + 1);
        for (int i = 0; i < width; ++i) {
            // The test for i != 0 leaves the point out when there are no fraction digits, since i
            // and n are then both 0 in the first round.
            if (i != 0 && i == n) {
                reversed.push_back('.');
            }
            if (i < len) {
                reversed.push_back(digits[static_cast<size_t>(len - 1 - i)]);
            } else if (i < n + 1) {
                reversed.push_back('0');
            }
        }
        return String(std::string(reversed.rbegin(), reversed.rend()));
    } catch (...) {
        return String("Error");
    }
}

// Uses two fraction digits whatever the currency row; nCurrIndex only selects the name.
String EcrDataRequest::getAmountWithCurrency() const {
    const String amount = getAmountStr(2);
    return String::format("%s %s", amount.c_str(), prot::base::getCurrName(nCurrIndex));
}

String EcrDataRequest::setOrigAmount(const char* v) {
    m_data.sOrigAmount = safe(v);
    return m_data.sOrigAmount;
}

String EcrDataRequest::setEcAmount(const char* v) {
    m_data.sEcAmount = safe(v);
    return m_data.sEcAmount;
}

String EcrDataRequest::setEcBasketID(const char* v) {
    m_data.sEcBasketID = safe(v);
    return m_data.sEcBasketID;
}

// Keeps the first three characters of a longer code, so "6430" is stored as "643".
String EcrDataRequest::setCurrency(const char* v) {
    String value = safe(v);
    if (value.size() > 3) {
        value.resize(3);
    }
    m_data.sCurrency = value;
    return m_data.sCurrency;
}

String EcrDataRequest::setTrack2(const char* v) {
    m_data.sTrack2 = safe(v);
    return m_data.sTrack2;
}

String EcrDataRequest::setPan(const char* v) {
    m_data.sPan = safe(v);
    return m_data.sPan;
}

String EcrDataRequest::setExpData(const char* v) {
    m_data.sExpData = safe(v);
    return m_data.sExpData;
}

String EcrDataRequest::setCVV2(const char* v) {
    m_data.sCVV2 = safe(v);
    return m_data.sCVV2;
}

String EcrDataRequest::setRrn(const char* v) {
    m_data.sRrn = safe(v);
    return m_data.sRrn;
}

String EcrDataRequest::setPinBlock(const char* v) {
    m_data.sPinBlock = safe(v);
    return m_data.sPinBlock;
}

// Unlike the currency, a code of more than two characters is refused, not cut. The former value
// stays and is returned, so a caller can see the refusal by comparing.
String EcrDataRequest::setCondCode(const char* v) {
    String value = safe(v);
    if (value.size() <= 2) {
        m_data.sCondCode = value;
    }
    return m_data.sCondCode;
}

// Keeps the raw text only when all six fields could be read; otherwise the former text stays and
// is returned.
String EcrDataRequest::setDlgParams(const char* text, ILogger* logger) {
    if (parseDlgParams(text, logger)) {
        m_data.sDlgParams = safe(text);
    }
    return m_data.sDlgParams;
}

bool EcrDataRequest::parseDlgParams(const char* text, ILogger* logger) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    LogHelper scope(logger, "EcrDataRequest::parseDlgParams()");
    try {
        scope.trace(3, "sDlgParams=%s", hideDlgSalt(String(text)).c_str());
        basalt::utils::GParser parser(text, static_cast<int>(std::strlen(text)), " ");
        // The fields are collected here and copied to m_data after the sixth one. A text that
        // fails halfway leaves the former dialog parameters whole.
        String fields[6];
        for (int i = 0; i < 6; ++i) {
            // The title and the salt are quoted, the four fields between them are numbers.
            const int type = (i == 0 || i == 5) ? basalt::utils::GParser::enTypeQuoted
                                                : basalt::utils::GParser::enTypeNumber;
            const int rc = parser.readByType(type, i == 0);
            if (rc != basalt::utils::GParser::enOk) {
                // The logged ID counts from 0, so 5 means the salt.
                scope.trace(6, "Error! Dialog params ID=%d", i);
                scope.setError(rc);
                return false;
            }
            fields[i] = parser.getLastField();
        }
        StEcrDlgParams& p = m_data.dlgParams;
        p.m_sPwdTitle = fields[0];
        p.m_sPwdFormat = fields[1];
        p.m_sHashAlgorithm = fields[2];
        p.m_sPwdLenMin = fields[3];
        p.m_sPwdLenMax = fields[4];
        p.m_sSalt1 = fields[5];
        scope.trace(3, "m_sPwdTitle=%s", p.m_sPwdTitle.c_str());
        scope.trace(3, "m_sPwdFormat=%s", p.m_sPwdFormat.c_str());
        scope.trace(3, "m_sHashAlgorithm=%s", p.m_sHashAlgorithm.c_str());
        // The log shows whether there is a salt, not its text.
        scope.trace(3, "m_sSalt1=%s", p.m_sSalt1.empty() ? "" : "***");
        scope.trace(3, "m_sPwdLenMin=%s", p.m_sPwdLenMin.c_str());
        scope.trace(3, "m_sPwdLenMax=%s", p.m_sPwdLenMax.c_str());
        return true;
    } catch (...) {
        scope.trace(7, "Unhandled exception!");
        scope.setError(-1);
        return false;
    }
}

String EcrDataRequest::setCDValue(const char* v) {
    m_data.sCDValue = safe(v);
    return m_data.sCDValue;
}

String EcrDataRequest::setTrmId(const char* v) {
    m_data.sTrmId = safe(v);
    return m_data.sTrmId;
}

String EcrDataRequest::setDtTmOrig(const char* v) {
    m_data.sDtTmOrig = safe(v);
    return m_data.sDtTmOrig;
}

String EcrDataRequest::setOrderId(const char* v) {
    m_data.sOrderId = safe(v);
    return m_data.sOrderId;
}

// The operation code decides where the texts go: text2 is the PIN block for code 1, the RRN for
// code 2 and the basket for code 73. Codes outside the lists, such as 6, store only the three
// numbers. Fields an operation does not use keep their former values. The result is true even when
// buildRequest returns false.
bool EcrDataRequest::setRequest(int32_t ecrId, int32_t operCode, int32_t receiptId, const char* amount,
                                const char* text1, const char* text2, const char* text3) {
    m_data.nReqType = operCode;
    m_data.nReceiptId = receiptId;
    m_data.nReqEcrId = ecrId;
    if (isOperIn(operCode, {1, 4, 5, 7, 9, 11, 12, 13, 14, 29, 30, 31, 37, 59, 63})) {
        setAmount(amount);
        setTrack2(text1);
        setPinBlock(text2);
    } else if (isOperIn(operCode, {2, 3, 10})) {
        setAmount(amount);
        setTrack2(text1);
        setRrn(text2);
    } else if (isOperIn(operCode, {27, 70})) {
        setAmount(amount);
    } else if (operCode == ECR_OPER_PASSWORD_DLG) {
        setAmount(amount);
        // The text is stored directly, without setDlgParams, so it is not parsed and dlgParams
        // stays as it was.
        m_data.sDlgParams = safe(text1);
    } else if (isOperIn(operCode, {60, 71, 75, 76})) {
        setAmount(amount);
        setRrn(text1);
    } else if (operCode == 73) {
        setAmount(amount);
        setEcAmount(text1);
        setEcBasketID(text2);
    } else if (operCode == 74) {
        // The RRN comes first here, which moves the second amount and the basket one text further
        // than for code 73.
        setAmount(amount);
        setRrn(text1);
        setEcAmount(text2);
        setEcBasketID(text3);
    }
    buildRequest();
    return true;
}

void EcrDataRequest::setBufferText(const String& text) {
    setBuffer(text.data(), static_cast<int>(text.size()));
}

// The text ends at the first zero byte, even when the buffer size is larger.
String EcrDataRequest::getBufferText() const {
    const basalt::base::GCharBuffer& buffer = getBuffer();
    const unsigned char* data = buffer.getData();
    if (data == nullptr || buffer.getSize() <= 0) {
        return String();
    }
    return String(reinterpret_cast<const char*>(data));
}

// A negative length means that the text ends at its zero byte. The result tells whether the buffer
// now holds readable text: null, an empty text or one that begins with a zero byte gives false.
bool EcrDataRequest::takeText(const char* text, int length) {
    if (text == nullptr) {
        setBuffer(nullptr, 0);
        return false;
    }
    const int n = length < 0 ? static_cast<int>(std::strlen(text)) : length;
    setBuffer(text, n);
    return !getBufferText().empty();
}

void EcrDataRequest::trace(ILogger* logger) {
    if (logger == nullptr) {
        return;
    }
    LogHelper scope(logger, "EDRtD");
    try {
        traceEcrData(scope);

        const StEcrReqData& d = m_data;
        const bool marker = isTrackMarker(d.sTrack2);
        // The masked forms of the card-data objects: the card number of the
        // track (the text before its "=") and the PIN block.
        const size_t separator = d.sTrack2.find('=');
        // Without a "=" the card number stays empty, so no character of the track itself gets into
        // its masked form.
        const String pan = separator == String::npos ? String() : String(d.sTrack2, 0, separator);
        const String trackMasked = prot::base::getMaskedCardText(pan.c_str(), prot::base::PAN_MASK_KEEP);
        const String pinMasked =
            prot::base::getMaskedCardText(d.sPinBlock.c_str(), prot::base::PIN_BLOCK_MASK_KEEP);

        // The line as parsed or built, with the track (a card track, not a
        // marker) and the PIN block masked where they stand and the dialog
        // salt hidden.
        String line = maskCardPieces(getBufferText(), marker ? String() : d.sTrack2, trackMasked, d.sPinBlock,
                                     pinMasked);
        // The bracket is looked for after the card pieces are replaced, because masking can change
        // the length of the line.
        const size_t dialog = line.find('[');
        if (dialog != String::npos) {
            line = hideDlgSalt(line, dialog);
        }
        // A track the fields do not hold (a piece the form ignores) is
        // masked by the logger's own rule.
        scope.traceMasked(4, "Req string=%s", line.c_str());

        scope.trace(4, "{nReqEcrId=%d}", d.nReqEcrId);
        scope.trace(4, "{nReqType=%d,(%s)}", d.nReqType, getEcrOperName(d.nReqType));
        scope.trace(4, "{sAmount=%s)}", d.sAmount.c_str());
        scope.trace(4, "{sOrigAmount=%s)}", d.sOrigAmount.c_str());
        scope.trace(4, "{sEcAmount=%s)}", d.sEcAmount.c_str());
        scope.trace(4, "{nReceiptId=%d)}", d.nReceiptId);
        scope.trace(4, "{sCurrency=%s)}", d.sCurrency.c_str());
        scope.trace(4, "{sEcBasketID=%s)}", d.sEcBasketID.c_str());
        // An empty track is not a marker either, so these two lines appear for it too.
        if (!marker) {
            scope.trace(3, "{ManualMode=Off)}");
            scope.trace(3, "{sTrack2=%s)}", trackMasked.c_str());
        }
        if (!d.sDlgParams.empty()) {
            scope.trace(4, "{sDlgParams=%s)}", hideDlgSalt(d.sDlgParams).c_str());
        }
        // One text can serve as RRN and PIN block: then it is shown masked.
        const bool rrnIsPin = !d.sPinBlock.empty() && d.sRrn == d.sPinBlock;
        scope.trace(4, "{sRrn=%s)}", rrnIsPin ? pinMasked.c_str() : d.sRrn.c_str());
        scope.trace(4, "{sPinBlock=%s)}", pinMasked.c_str());
        scope.trace(4, "{sCondCode=%s)}", d.sCondCode.c_str());
        scope.trace(4, "{sCDValue=%s)}", d.sCDValue.c_str());
    } catch (...) {
        scope.trace(7, "Unhandled exception!");
    }
}

// Masks a request line by position and shape alone, without parsed fields. In "1 4 7
// 0123456789ABCDEF" the last piece has index 3 and sixteen hexadecimal digits, so it is masked;
// the same digits in one of the first three pieces stay. Dialog text after a "[" then loses its
// salt.
String hidePinBlockPieces(const String& line) {
    std::string text(line.c_str(), line.size());
    size_t piece = 0;
    // Two blanks in a row enclose an empty piece, which also counts towards the index.
    for (size_t pos = 0; pos < text.size(); ++piece) {
        size_t end = text.find(' ', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        // The digits are read from the unchanged line while the stars go into the copy at the same
        // positions, so the two must stay equally long.
        if (piece >= 3 && end - pos == 16 && isHexPiece(line, pos, end)) {
            basalt::base::starCardField(text.data() + pos, end - pos, 0, 0);
        }
        pos = end + 1;
    }
    String shown(text.c_str());
    const size_t dialog = shown.find('[');
    return dialog == String::npos ? shown : hideDlgSalt(shown, dialog);
}

} // namespace prot::impl::ecr
