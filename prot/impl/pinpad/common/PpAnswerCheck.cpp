#include "prot/impl/pinpad/common/PpAnswerCheck.h"

#include <cstring>

namespace prot::impl::pinpad {

namespace {

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isAlnum(unsigned char c) { return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool lengthFits(const PpAnswerField& field, size_t n) {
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
        if (hi > 9 || lo > 9)
            return std::nullopt;
        out.push_back(static_cast<char>('0' + hi));
        out.push_back(static_cast<char>('0' + lo));
    }
    return out;
}

std::optional<std::string> minorText(const std::string& digits) {
    const auto n = PpFieldForms::number(digits);
    if (!n)
        return std::nullopt;
    return std::to_string(*n);
}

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

} // namespace

std::optional<uint64_t> PpFieldForms::number(const std::string& digits) {
    if (!allDigits(digits))
        return std::nullopt;
    uint64_t n = 0;
    for (unsigned char c : digits) {
        const uint64_t d = c - '0';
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
    if (bytes == nullptr)
        length = 0;
    switch (field.form) {
    case PpFieldForm::Digits: {
        std::string t = textOf(bytes, length);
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
        if (!digits || (*digits)[0] != '0')
            return std::nullopt;
        return digits->substr(1);
    }
    case PpFieldForm::CodeText: {
        std::string t = textOf(bytes, length);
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
        if (length == 0 || length > 8 || !lengthFits(field, length))
            return std::nullopt;
        uint64_t n = 0;
        for (size_t i = length; i > 0; --i)
            n = (n << 8) | bytes[i - 1];
        return std::to_string(n);
    }
    }
    return std::nullopt;
}

PpAnswerFields::PpAnswerFields(const PpAnswerField* table, size_t count)
    : m_table(table), m_count(count), m_values(count), m_inMessage(count, 0) {}

void PpAnswerFields::beginMessage() {
    for (auto& given : m_inMessage)
        given = 0;
}

bool PpAnswerFields::put(const PpAnswerField& field, const unsigned char* bytes, size_t length) {
    const size_t i = static_cast<size_t>(&field - m_table);
    if (&field < m_table || i >= m_count)
        return putId(field.nId, bytes, length);
    PpAnswerValue& v = m_values[i];
    const auto read = PpFieldForms::read(field, bytes, length);
    v.present = true;
    if (!read) {
        v.unreadable = true;
        m_inMessage[i] = 1;
        return false;
    }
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

PpAnswerVerdict PpAnswerCheck::check(const PpAnswerRequest& request, const PpAnswerFields& found, int32_t nNoApproval,
                                     const char* pszNoApproval) {
    if (found.unreadable())
        return {PpAnswerVerdict::NotRead, RC_ANSWER_NOT_READ, TEXT_ANSWER_NOT_READ};

    // Each field that names the request names this one.
    for (size_t i = 0; i < found.size(); ++i) {
        const PpAnswerField& row = found.rowAt(i);
        const PpAnswerValue& v = found.valueAt(i);
        if (!v.present)
            continue;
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
        if (asked == nullptr || asked->empty() || PpFieldForms::sameValue(*asked, v.value))
            continue;
        return {PpAnswerVerdict::NotRead, RC_ANSWER_NOT_READ,
                row.role == PpFieldRole::Oper ? TEXT_ANSWER_OTHER_OPER : TEXT_ANSWER_OTHER_NUMBER};
    }

    // The result approves.
    bool resultApproves = false;
    for (size_t i = 0; i < found.size(); ++i) {
        const PpAnswerField& row = found.rowAt(i);
        const PpAnswerValue& v = found.valueAt(i);
        if (row.role == PpFieldRole::Result && v.present && PpFieldForms::inList(row.pszApproving, v.value)) {
            resultApproves = true;
            break;
        }
    }
    if (!resultApproves)
        return {PpAnswerVerdict::NoApproval, nNoApproval, pszNoApproval != nullptr ? pszNoApproval : ""};

    // Every other approval mark agrees with it.
    for (size_t i = 0; i < found.size(); ++i) {
        const PpAnswerField& row = found.rowAt(i);
        const PpAnswerValue& v = found.valueAt(i);
        const bool mark = row.role == PpFieldRole::Mark || row.role == PpFieldRole::Result;
        if (mark && v.present && row.pszApproving != nullptr && !PpFieldForms::inList(row.pszApproving, v.value))
            return {PpAnswerVerdict::Disagree, RC_ANSWER_DECLINED, TEXT_ANSWER_MARKS_DISAGREE};
    }

    // The money is the request's.
    uint64_t commission = 0;
    if (const PpAnswerValue* c = found.byRole(PpFieldRole::Commission); c != nullptr && c->present)
        commission = PpFieldForms::number(c->value).value_or(0);
    for (size_t i = 0; i < found.size(); ++i) {
        const PpAnswerField& row = found.rowAt(i);
        const PpAnswerValue& v = found.valueAt(i);
        if (!v.present)
            continue;
        if (row.role == PpFieldRole::Currency && !request.currency.empty() &&
            !PpFieldForms::sameValue(request.currency, v.value))
            return {PpAnswerVerdict::NotRead, RC_ANSWER_NOT_READ, TEXT_ANSWER_OTHER_CURRENCY};
        if (row.role == PpFieldRole::Amount && request.amountBounded && request.amount) {
            const auto answered = PpFieldForms::number(v.value);
            if (!answered || *answered > *request.amount)
                return {PpAnswerVerdict::NotRead, RC_ANSWER_NOT_READ, TEXT_ANSWER_OTHER_AMOUNT};
        }
        if (row.role == PpFieldRole::Total && request.amountBounded && request.amount) {
            const auto answered = PpFieldForms::number(v.value);
            const uint64_t bound =
                commission > UINT64_MAX - *request.amount ? UINT64_MAX : *request.amount + commission;
            if (!answered || *answered > bound)
                return {PpAnswerVerdict::NotRead, RC_ANSWER_NOT_READ, TEXT_ANSWER_OTHER_AMOUNT};
        }
    }
    return {PpAnswerVerdict::Approve, 0, ""};
}

} // namespace prot::impl::pinpad
