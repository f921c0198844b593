/*
 * Turns the raw fields of a pin-pad answer into normalised text and decides whether the answer
 * approves the request. PpAnswerFields finds a field's table row, has PpFieldForms read the bytes
 * by the row's form, and keeps the outcome at the row's index. PpAnswerCheck::check then walks
 * those rows in a fixed order: readability, the request's numbers, the result, the other marks,
 * the money. The first failure decides the verdict, so a later step can rely on what the earlier
 * ones established. Nothing here throws on malformed input; a value that cannot be read is an
 * empty optional.
 */
#include "prot/impl/pinpad/common/PpAnswerCheck.h"

#include <cstring>

namespace prot::impl::pinpad {

namespace {

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isAlnum(unsigned char c) { return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool lengthFits(const PpAnswerField& field, size_t n) {
    // nMax 0 lifts the upper limit only; nMin still applies.
    return n >= field.nMin && (field.nMax == 0 || n <= field.nMax);
}

// The text of a value: up to a first zero byte, which ends it.
std::string textOf(const unsigned char* bytes, size_t length) {
    size_t n = 0;
    while (n < length && bytes[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

bool allDigits(const std::string& s) {
    // Empty is not a number here, so a form that accepts an empty value has to test for it before
    // calling this.
    if (s.empty())
        return false;
    for (unsigned char c : s) {
        if (!isDigit(c))
            return false;
    }
    return true;
}

// The nibbles of BCD bytes as digits; nothing when one is not a digit.
std::optional<std::string> bcdDigits(const unsigned char* bytes, size_t length) {
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        const unsigned hi = bytes[i] >> 4;
        const unsigned lo = bytes[i] & 0x0F;
        // Bytes 0x12 0x34 give "1234"; 0x1A is refused because its low nibble is 10.
        if (hi > 9 || lo > 9)
            return std::nullopt;
        out.push_back(static_cast<char>('0' + hi));
        out.push_back(static_cast<char>('0' + lo));
    }
    return out;
}

std::optional<std::string> minorText(const std::string& digits) {
    // Going through the number drops leading zeros, so "000000012500" becomes "12500" and equal
    // amounts have equal text. A number beyond 64 bits gives nothing.
    const auto n = PpFieldForms::number(digits);
    if (!n)
        return std::nullopt;
    return std::to_string(*n);
}

// Roubles become minor units by joining the two parts as digits, with no floating point: "12.5"
// has its decimals filled to "50" and gives "1250", "12" gives "1200". "12." and ".50" are
// refused, since a point needs digits on both sides. nMax counts the filled decimals too, so
// "12.5" and "12" both count as four digits.
std::optional<std::string> readRoubles(const PpAnswerField& field, const std::string& text) {
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    std::string cents;
    if (point != std::string::npos) {
        cents = text.substr(point + 1);
        if (cents.empty() || cents.size() > 2 || !allDigits(cents))
            return std::nullopt;
        if (cents.size() == 1)
            cents.push_back('0');
    } else {
        cents = "00";
    }
    if (!allDigits(whole) || (field.nMax != 0 && whole.size() + cents.size() > field.nMax))
        return std::nullopt;
    return minorText(whole + cents);
}

// The text without the blanks that pad it at either end.
std::string withoutPadding(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::optional<std::string> readFee(const PpAnswerField& field, const std::string& text) {
    // A lone 'C' has no digits to parse, so it is answered before the digit checks. Otherwise
    // "C0150" becomes "C150" and "0150" becomes "150"; the 'C' is not counted against nMax.
    if (text == "C")
        return text;
    const bool discount = !text.empty() && text[0] == 'C';
    const std::string digits = discount ? text.substr(1) : text;
    if (digits.empty() || (field.nMax != 0 && digits.size() > field.nMax))
        return std::nullopt;
    const auto n = minorText(digits);
    if (!n)
        return std::nullopt;
    return discount ? "C" + *n : *n;
}

// A fee as read by the Fee form: a commission, or a discount after 'C'.
void addFee(const std::string& value, uint64_t& commission, uint64_t& discount) {
    // Only the side the fee belongs to is written, and it replaces an earlier value instead of
    // adding to it. A lone "C" leaves no digits and sets the discount to 0.
    if (!value.empty() && value[0] == 'C')
        discount = PpFieldForms::number(value.substr(1)).value_or(0);
    else
        commission = PpFieldForms::number(value).value_or(0);
}

// Stops at the largest value instead of wrapping round; a wrapped sum would be a small number and
// would make the limit on a total far too low.
uint64_t sumOf(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

} // namespace

bool PpFieldForms::sameNaming(const std::string& asked, const std::string& answered) {
    // Blanks must go first, since a blank makes a text non-numeric: " 0025 " names "25", while "2
    // 5" does not.
    return sameValue(withoutPadding(asked), withoutPadding(answered));
}

bool PpFieldForms::sameCurrency(const std::string& a, const std::string& b) {
    if (a == b)
        return true;
    const auto rouble = [](const std::string& code) { return code == "810" || code == "643"; };
    return rouble(a) && rouble(b);
}

bool PpFieldForms::inRowList(const PpAnswerField& field, const char* const* list, const std::string& value) {
    // CodeChars skips the numeric comparison, so "00" does not match a listed "0" there, though it
    // does for the other forms. A null list matches nothing either way.
    if (field.form != PpFieldForm::CodeChars)
        return inList(list, value);
    for (; list != nullptr && *list != nullptr; ++list) {
        if (value == *list)
            return true;
    }
    return false;
}

std::optional<uint64_t> PpFieldForms::number(const std::string& digits) {
    if (!allDigits(digits))
        return std::nullopt;
    uint64_t n = 0;
    for (unsigned char c : digits) {
        const uint64_t d = c - '0';
        // Tests before multiplying whether n * 10 + d still fits. With n at 1844674407370955161 a
        // next digit 5 gives exactly the 64-bit maximum and passes; a 6 is refused.
        if (n > (UINT64_MAX - d) / 10)
            return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

bool PpFieldForms::inList(const char* const* list, const std::string& text) {
    if (list == nullptr)
        return false;
    for (; *list != nullptr; ++list) {
        if (sameValue(text, *list))
            return true;
    }
    return false;
}

bool PpFieldForms::sameValue(const std::string& a, const std::string& b) {
    // Numbers are compared as text without leading zeros, so their length is not limited to 64
    // bits. "000" and "0" both shrink to empty and are equal, but an empty input is not numeric
    // and so differs from "0".
    if (allDigits(a) && allDigits(b)) {
        const size_t ia = a.find_first_not_of('0');
        const size_t ib = b.find_first_not_of('0');
        const std::string na = ia == std::string::npos ? std::string() : a.substr(ia);
        const std::string nb = ib == std::string::npos ? std::string() : b.substr(ib);
        return na == nb;
    }
    return a == b;
}

std::optional<std::string> PpFieldForms::read(const PpAnswerField& field, const unsigned char* bytes, size_t length) {
    // With the length at 0 a null pointer is never read; each form then treats it as an empty
    // value.
    if (bytes == nullptr)
        length = 0;
    // Forms that go through textOf measure the text before a first zero byte, so zero padding does
    // not count towards its length. The BCD, Bytes and LittleEndian forms use the full byte
    // length, because zero is an ordinary value there.
    switch (field.form) {
    case PpFieldForm::Digits: {
        std::string t = textOf(bytes, length);
        // An empty value passes when nMin is 0, hence the separate test beside allDigits.
        if (!lengthFits(field, t.size()) || (!t.empty() && !allDigits(t)))
            return std::nullopt;
        return t;
    }
    case PpFieldForm::Alnum: {
        std::string t = textOf(bytes, length);
        if (!lengthFits(field, t.size()))
            return std::nullopt;
        for (unsigned char c : t) {
            if (!isAlnum(c))
                return std::nullopt;
        }
        return t;
    }
    case PpFieldForm::Bcd: {
        if (!lengthFits(field, length))
            return std::nullopt;
        // Leading zeros stay, unlike in AmountBcd, because this form yields digits and not an
        // amount.
        return bcdDigits(bytes, length);
    }
    case PpFieldForm::AmountKopecks: {
        const std::string t = textOf(bytes, length);
        if (t.empty() || (field.nMax != 0 && t.size() > field.nMax))
            return std::nullopt;
        return minorText(t);
    }
    case PpFieldForm::AmountRoubles:
        return readRoubles(field, textOf(bytes, length));
    case PpFieldForm::AmountBcd: {
        if (length == 0 || !lengthFits(field, length))
            return std::nullopt;
        const auto digits = bcdDigits(bytes, length);
        if (!digits)
            return std::nullopt;
        // Bytes 00 00 00 01 25 00 read as "000000012500" and come out as "12500".
        return minorText(*digits);
    }
    case PpFieldForm::Currency: {
        std::string t = textOf(bytes, length);
        if (t.size() != 3 || !allDigits(t))
            return std::nullopt;
        return t;
    }
    case PpFieldForm::CurrencyBcd: {
        if (length != 2)
            return std::nullopt;
        const auto digits = bcdDigits(bytes, length);
        // Bytes 06 43 give "0643", and dropping the zero leaves "643". A first nibble other than
        // zero would mean a four-digit code, so it is refused.
        if (!digits || (*digits)[0] != '0')
            return std::nullopt;
        return digits->substr(1);
    }
    case PpFieldForm::CodeText: {
        std::string t = textOf(bytes, length);
        // Membership is numeric for digits, so "00" passes where "0" is listed, yet the value is
        // kept as "00". A row without a list refuses everything.
        if (!inList(field.pszAllowed, t))
            return std::nullopt;
        return t;
    }
    case PpFieldForm::Text: {
        std::string t = textOf(bytes, length);
        if (!lengthFits(field, t.size()))
            return std::nullopt;
        return t;
    }
    case PpFieldForm::PaddedText: {
        const std::string t = textOf(bytes, length);
        if (!lengthFits(field, t.size()))
            return std::nullopt;
        return withoutPadding(t);
    }
    case PpFieldForm::CodeChars: {
        std::string t = textOf(bytes, length);
        // A zero byte inside the value makes the text shorter than the field and is refused; the
        // other text forms would quietly cut there.
        if (t.size() != length || !lengthFits(field, t.size()))
            return std::nullopt;
        for (unsigned char c : t) {
            if (!isAlnum(c))
                return std::nullopt;
        }
        return t;
    }
    case PpFieldForm::Fee:
        return readFee(field, textOf(bytes, length));
    case PpFieldForm::Bytes: {
        static const char hex[] = "0123456789ABCDEF";
        std::string out;
        out.reserve(length * 2);
        for (size_t i = 0; i < length; ++i) {
            out.push_back(hex[bytes[i] >> 4]);
            out.push_back(hex[bytes[i] & 0x0F]);
        }
        return out;
    }
    case PpFieldForm::LittleEndian: {
        // More than eight bytes would push the high ones out of the 64-bit number.
        if (length == 0 || length > 8 || !lengthFits(field, length))
            return std::nullopt;
        uint64_t n = 0;
        // Starts from the last byte, the highest one: 2C 01 becomes 0x012C, which is "300".
        for (size_t i = length; i > 0; --i)
            n = (n << 8) | bytes[i - 1];
        return std::to_string(n);
    }
    }
    return std::nullopt;
}

// Values and message flags run parallel to the table, one per row. The table itself is not copied
// and must outlive this object.
PpAnswerFields::PpAnswerFields(const PpAnswerField* table, size_t count)
    : m_table(table), m_count(count), m_values(count), m_inMessage(count, 0) {}

void PpAnswerFields::beginMessage() {
    // Only the flags are reset. Values of earlier messages stay, and a later message may replace
    // them without counting as a repeat.
    for (auto& given : m_inMessage)
        given = 0;
}

bool PpAnswerFields::put(const PpAnswerField& field, const unsigned char* bytes, size_t length) {
    const size_t i = static_cast<size_t>(&field - m_table);
    // A row that is no element of this table has no index here, so its id is looked up instead.
    // putId calls back with a row of the table, which ends the detour after one step.
    if (&field < m_table || i >= m_count)
        return putId(field.nId, bytes, length);
    PpAnswerValue& v = m_values[i];
    const auto read = PpFieldForms::read(field, bytes, length);
    // Set even when reading fails, so a malformed field is not mistaken for an absent one.
    v.present = true;
    if (!read) {
        // Stays set until clear(): a readable value in a later message does not undo it.
        v.unreadable = true;
        m_inMessage[i] = 1;
        return false;
    }
    // The values are compared as read, so an amount sent as "0100" and again as "100" is no
    // conflict. On a real conflict the first value is kept.
    if (m_inMessage[i] != 0 && *read != v.value) {
        v.twice = true;
        return false;
    }
    m_inMessage[i] = 1;
    v.value = *read;
    return true;
}

bool PpAnswerFields::putId(int32_t id, const unsigned char* bytes, size_t length) {
    for (size_t i = 0; i < m_count; ++i) {
        // The first row with the id takes the value; further rows sharing it are not reached this
        // way.
        if (m_table[i].nId == id)
            return put(m_table[i], bytes, length);
    }
    return true;
}

bool PpAnswerFields::putName(const char* name, const unsigned char* bytes, size_t length) {
    const PpAnswerField* field = rowNamed(name);
    return field == nullptr || put(*field, bytes, length);
}

const PpAnswerField* PpAnswerFields::rowNamed(const char* name) const {
    if (name == nullptr)
        return nullptr;
    for (size_t i = 0; i < m_count; ++i) {
        if (m_table[i].pszName != nullptr && std::strcmp(m_table[i].pszName, name) == 0)
            return &m_table[i];
    }
    return nullptr;
}

void PpAnswerFields::clear() {
    for (auto& v : m_values)
        v = PpAnswerValue();
    beginMessage();
    m_unreadable = false;
}

bool PpAnswerFields::unreadable() const {
    if (m_unreadable)
        return true;
    for (const auto& v : m_values) {
        // One bad field spoils the whole answer, whatever its role.
        if (v.twice || v.unreadable)
            return true;
    }
    return false;
}

const PpAnswerValue* PpAnswerFields::find(int32_t id) const {
    for (size_t i = 0; i < m_count; ++i) {
        if (m_table[i].nId == id)
            return &m_values[i];
    }
    return nullptr;
}

const PpAnswerField* PpAnswerFields::row(int32_t id) const {
    for (size_t i = 0; i < m_count; ++i) {
        if (m_table[i].nId == id)
            return &m_table[i];
    }
    return nullptr;
}

// A non-null result means only that the table has such a row; the caller still has to look at
// present.
const PpAnswerValue* PpAnswerFields::byRole(PpFieldRole role) const {
    for (size_t i = 0; i < m_count; ++i) {
        if (m_table[i].role == role)
            return &m_values[i];
    }
    return nullptr;
}

std::optional<std::string> PpAnswerFields::value(int32_t id) const {
    const PpAnswerValue* v = find(id);
    if (v == nullptr || !v->present || v->unreadable)
        return std::nullopt;
    return v->value;
}

// Gathers the money in table order. The first readable amount and the first total stand, while a
// later commission or discount row replaces an earlier one. An amount of 10000 with a commission
// of 150 and no total gives 10150; a discount is reported but not subtracted.
PpAnswerMoney PpAnswerCheck::money(const PpAnswerRequest& request, const PpAnswerFields& found) {
    PpAnswerMoney out;
    for (size_t i = 0; i < found.size(); ++i) {
        const PpAnswerField& row = found.rowAt(i);
        const PpAnswerValue& v = found.valueAt(i);
        if (!v.present || v.unreadable)
            continue;
        switch (row.role) {
        case PpFieldRole::Amount:
            if (!out.amount)
                out.amount = PpFieldForms::number(v.value);
            break;
        case PpFieldRole::Commission:
            addFee(v.value, out.commission, out.discount);
            break;
        case PpFieldRole::Discount:
            out.discount = PpFieldForms::number(v.value).value_or(0);
            break;
        case PpFieldRole::Total:
            if (!out.ownTotal) {
                out.total = PpFieldForms::number(v.value);
                // Set even if the value is no number, in which case total stays empty and none is
                // derived in its place.
                out.ownTotal = true;
            }
            break;
        default:
            break;
        }
    }
    if (!out.amount)
        out.amount = request.amount;
    if (!out.ownTotal && out.amount)
        out.total = sumOf(*out.amount, out.commission);
    return out;
}

PpAnswerVerdict PpAnswerCheck::check(const PpAnswerRequest& request, const PpAnswerFields& found, int32_t nNoApproval,
                                     const char* pszNoApproval) {
    // Has to come first: the steps below look at present and value but not at the unreadable flag.
    if (found.unreadable())
        return {PpAnswerVerdict::NotRead, RC_ANSWER_NOT_READ, TEXT_ANSWER_NOT_READ};

    // Each field that names the request names this one.
    for (size_t i = 0; i < found.size(); ++i) {
        const PpAnswerField& row = found.rowAt(i);
        const PpAnswerValue& v = found.valueAt(i);
        if (!v.present)
            continue;
        // Stays null for rows that do not name the request. Those rows, and numbers the request
        // does not have, are skipped, as is an RRN the operation did not send.
        const std::string* asked = nullptr;
        switch (row.role) {
        case PpFieldRole::Oper:
            asked = &request.oper;
            break;
        case PpFieldRole::Receipt:
            asked = &request.receipt;
            break;
        case PpFieldRole::Register:
            asked = &request.reg;
            break;
        case PpFieldRole::Rrn:
            asked = request.sendsRrn ? &request.rrn : nullptr;
            break;
        case PpFieldRole::MsgId:
            asked = &request.msgId;
            break;
        default:
            break;
        }
        if (asked == nullptr || asked->empty() || PpFieldForms::sameNaming(*asked, v.value))
            continue;
        return {PpAnswerVerdict::NotRead, RC_ANSWER_NOT_READ,
                row.role == PpFieldRole::Oper ? TEXT_ANSWER_OTHER_OPER : TEXT_ANSWER_OTHER_NUMBER};
    }

    // The result approves.
    bool resultApproves = false;
    for (size_t i = 0; i < found.size(); ++i) {
        const PpAnswerField& row = found.rowAt(i);
        const PpAnswerValue& v = found.valueAt(i);
        // One approving result row is enough at this point; further result rows must still agree
        // in the loop over the marks. A missing result, or a row without an approving list, does
        // not approve.
        if (row.role == PpFieldRole::Result && v.present && PpFieldForms::inRowList(row, row.pszApproving, v.value)) {
            resultApproves = true;
            break;
        }
    }
    if (!resultApproves)
        return {PpAnswerVerdict::NoApproval, nNoApproval, pszNoApproval != nullptr ? pszNoApproval : ""};

    // Every other approval mark agrees with it; a partial approval is one of
    // less than the amount asked.
    const PpAnswerMoney paid = money(request, found);
    // Limits apply only with both the flag and a known amount, which is what makes the later uses
    // of *request.amount valid.
    const bool bounded = request.amountBounded && request.amount.has_value();
    const PpAnswerValue* answeredAmount = found.byRole(PpFieldRole::Amount);
    const bool amountGiven = answeredAmount != nullptr && answeredAmount->present;
    for (size_t i = 0; i < found.size(); ++i) {
        const PpAnswerField& row = found.rowAt(i);
        const PpAnswerValue& v = found.valueAt(i);
        const bool mark = row.role == PpFieldRole::Mark || row.role == PpFieldRole::Result;
        if (!mark || !v.present)
            continue;
        // A mark without an approving list has no say in the verdict.
        if (row.pszApproving != nullptr && !PpFieldForms::inRowList(row, row.pszApproving, v.value))
            return {PpAnswerVerdict::Disagree, RC_ANSWER_DECLINED, TEXT_ANSWER_MARKS_DISAGREE};
        // With 10000 asked, a partial approval of 6000 passes, while one that states 10000 or no
        // amount at all is refused.
        if (bounded && row.pszPartial != nullptr && PpFieldForms::inRowList(row, row.pszPartial, v.value) &&
            (!amountGiven || !paid.amount || *paid.amount >= *request.amount))
            return {PpAnswerVerdict::NotRead, RC_ANSWER_NOT_READ, TEXT_ANSWER_OTHER_AMOUNT};
    }

    // The money is the request's.
    for (size_t i = 0; i < found.size(); ++i) {
        const PpAnswerField& row = found.rowAt(i);
        const PpAnswerValue& v = found.valueAt(i);
        if (!v.present)
            continue;
        // Skipped when the request names no currency; otherwise 810 and 643 count as the same.
        if (row.role == PpFieldRole::Currency && !request.currency.empty() &&
            !PpFieldForms::sameCurrency(request.currency, v.value))
            return {PpAnswerVerdict::NotRead, RC_ANSWER_NOT_READ, TEXT_ANSWER_OTHER_CURRENCY};
        // With 10000 asked, 6000 passes and 10001 does not. An answered 0 passes only beside a
        // discount of exactly 10000.
        if (row.role == PpFieldRole::Amount && bounded) {
            const auto answered = PpFieldForms::number(v.value);
            if (!answered || *answered > *request.amount)
                return {PpAnswerVerdict::NotRead, RC_ANSWER_NOT_READ, TEXT_ANSWER_OTHER_AMOUNT};
            // Nothing approved of an amount asked, unless all of it is the
            // answer's own discount.
            if (*answered == 0 && *request.amount > 0 && paid.discount != *request.amount)
                return {PpAnswerVerdict::NotRead, RC_ANSWER_NOT_READ, TEXT_ANSWER_NO_AMOUNT};
        }
        // The limit starts from the amount asked, not the one answered: 10000 with a commission of
        // 150 allows a total up to 10150.
        if (row.role == PpFieldRole::Total && bounded) {
            const auto answered = PpFieldForms::number(v.value);
            if (!answered || *answered > sumOf(*request.amount, paid.commission))
                return {PpAnswerVerdict::NotRead, RC_ANSWER_NOT_READ, TEXT_ANSWER_OTHER_AMOUNT};
        }
    }
    // Absent fields were skipped throughout, so an answer holding nothing but an approving result
    // gets here too.
    return {PpAnswerVerdict::Approve, 0, ""};
}

} // namespace prot::impl::pinpad
