// What every pin-pad driver asks of an answer before it counts as an
// approval: it answers the request that was sent (its operation and, where
// the answer carries them, the request's numbers) and every approval mark in
// it agrees. An answer to another request, or one that cannot be read (a
// member given twice, a text cut inside), ends with the "no answer" code; an
// answer whose marks disagree is a decline. Neither is ever an approval.
//
// Each family describes its answer in one table of PpAnswerField rows (what
// a field names and the form its value must have). Its strict reader hands
// every field it meets to a PpAnswerFields, which reads the value by the
// row's form and keeps what it found; PpAnswerCheck::check then weighs that
// against what the request asked, the same way for every family and every
// operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace prot::impl::pinpad {

// An answer that cannot be read, or that answers another request.
constexpr int32_t RC_ANSWER_NOT_READ = 996;
constexpr const char TEXT_ANSWER_NOT_READ[] = "Error,the answer cannot be read!";
constexpr const char TEXT_ANSWER_OTHER_OPER[] = "Error,the answer is for another operation!";
constexpr const char TEXT_ANSWER_OTHER_NUMBER[] = "Error,the answer is for another receipt!";
constexpr const char TEXT_ANSWER_OTHER_AMOUNT[] = "Error,the answer's amount is not the request's!";
constexpr const char TEXT_ANSWER_OTHER_CURRENCY[] = "Error,the answer's currency is not the request's!";
constexpr const char TEXT_ANSWER_NO_AMOUNT[] = "Error,the answer approves no amount of the request's!";
// An approval that one of the answer's own marks contradicts.
constexpr int32_t RC_ANSWER_DECLINED = 955;
constexpr const char TEXT_ANSWER_MARKS_DISAGREE[] = "Error,the answer's approval marks disagree!";

// What a field of an answer is to the check.
enum class PpFieldKind : uint8_t {
    NamesRequest,  // operation, receipt, register, RRN, message id
    Money,         // amount, total, balance, currency
    ApprovalMark,  // response codes, approval flags
    Other,
};

// Which piece of the request or of the outcome a field carries.
enum class PpFieldRole : uint8_t {
    None,
    Oper,      // the operation, as the family's own code
    Receipt,   // the cash register's receipt number
    Register,  // the cash register's (or terminal's) number
    Rrn,       // compared only for operations that send one
    MsgId,     // the request's message id
    Amount,    // the operation's amount: bounded by the request where it is purchase-type
    Total,     // a total: may hold a commission on top of the amount
    Balance,   // a balance or a settlement's sum: never bounded
    Currency,
    Result,    // the answer's own result code: the approval the others must agree with
    Mark,      // any other approval mark
    Commission,  // a commission the answer adds: the total may hold it on top of the amount
                 // (a fee of the Fee form beginning with 'C' is a discount instead)
    Discount,    // a discount the answer grants: it never raises the total
};

// The form a field's value must have. The reader reads a value by its form
// into one text (PpAnswerValue::value):
enum class PpFieldForm : uint8_t {
    Digits,         // nMin..nMax decimal digits; the digits
    Alnum,          // nMin..nMax letters and digits, nothing else; as given
    Bcd,            // nMin..nMax bytes, each two decimal nibbles; the digits
    AmountKopecks,  // 1..nMax decimal digits in minor units; the number in minor units
    AmountRoubles,  // digits, a point and at most two decimals (nMax digits in all); minor units
    AmountBcd,      // nMin..nMax BCD bytes in minor units; the number in minor units
    Currency,       // three decimal digits; the three digits
    CurrencyBcd,    // two BCD bytes holding three digits after a zero nibble; the three digits
    CodeText,       // exactly one of pszAllowed; as given
    Text,           // up to nMax bytes (nMax 0: any), ending at a first zero byte; as given
    PaddedText,     // the same, leading and trailing blanks being padding; the text between them
    CodeChars,      // nMin..nMax letters and digits; as given, compared character for character
    Fee,            // minor units as digits (a commission), 'C' and digits (a discount) or 'C'
                    // alone (no fee); the number, "C" and the number, or "C"
    Bytes,          // any bytes; the bytes as upper-case hexadecimal text
    LittleEndian,   // nMin..nMax bytes of an unsigned number, low byte first; the number
};

// One row of a family's answer table.
struct PpAnswerField {
    int32_t nId;                      // the family's id of the field (tag, field number, row)
    const char* pszName;              // its name as the answer writes it (key, member, tag text)
    PpFieldKind kind;
    PpFieldRole role;
    PpFieldForm form;
    uint16_t nMin;                    // least length (digits, bytes, characters) of the form
    uint16_t nMax;                    // largest length of the form
    const char* const* pszApproving;  // for a mark: the values that approve (null-terminated)
    const char* const* pszAllowed;    // for CodeText: every value the field may hold (null-terminated)
    // For a mark: the approving values that approve only a part of the
    // amount asked (null-terminated); the answer then states a smaller amount.
    const char* const* pszPartial = nullptr;
};

// The forms of the table, apart from any answer.
class PpFieldForms {
public:
    // The value read by the row's form (see PpFieldForm), or nothing when it
    // does not have that form.
    static std::optional<std::string> read(const PpAnswerField& field, const unsigned char* bytes, size_t length);
    // Whether the text is in the null-terminated list, compared as
    // sameValue compares (a code "00" is the listed "0").
    static bool inList(const char* const* list, const std::string& text);
    // Whether two values are the same: as numbers where both are decimal
    // digits ("25" and "000000000025"), otherwise byte for byte.
    static bool sameValue(const std::string& a, const std::string& b);
    // Whether an answer's value names what the request sent: leading and
    // trailing blanks are no difference, digits are compared as a number; a
    // blank inside, or any other character, is a difference.
    static bool sameNaming(const std::string& asked, const std::string& answered);
    // Whether two currency codes name one currency: the same code, or the
    // two codes of the rouble ("810" and "643").
    static bool sameCurrency(const std::string& a, const std::string& b);
    // Whether a mark's value is in a list, compared as the row's form
    // compares it (CodeChars character for character, others as inList).
    static bool inRowList(const PpAnswerField& field, const char* const* list, const std::string& value);
    // A text of decimal digits as a number; nothing when it is none or does
    // not fit 64 bits.
    static std::optional<uint64_t> number(const std::string& digits);
};

// What the answer's strict reader found of one field.
struct PpAnswerValue {
    bool present = false;
    bool twice = false;       // given twice with different values in one message
    bool unreadable = false;  // not in its row's form (or cut)
    std::string value;        // as read by the form (the last one read)
};

// What the request asked, as the family sent it.
struct PpAnswerRequest {
    std::string oper;      // the operation as the family's answer names it
    std::string receipt;   // empty: the request has none
    std::string reg;       // empty: the request has none
    std::string rrn;       // the RRN it sends (when sendsRrn)
    std::string msgId;     // empty: the request has none
    std::optional<uint64_t> amount;  // in minor units
    std::string currency;  // the one it sends, or the family's recorded default ("643")
    bool amountBounded = false;  // a purchase-type operation: the answer's amount is at most this one
    bool sendsRrn = false;       // cancel, refund, completion
};

// The fields an answer gave, read by one family's table. A reader calls
// beginMessage for every message of one answer and put for every field it
// meets; within one message a field given twice with another value makes the
// answer unreadable, across messages the last value stands.
class PpAnswerFields {
public:
    PpAnswerFields(const PpAnswerField* table, size_t count);
    template <size_t N>
    explicit PpAnswerFields(const PpAnswerField (&table)[N]) : PpAnswerFields(table, N) {}

    // The start of the next message of the answer.
    void beginMessage();
    // A field of the message by the row of the table it belongs to; false
    // when the value is not in the row's form or repeats the field with
    // another value (the answer is then unreadable).
    bool put(const PpAnswerField& field, const unsigned char* bytes, size_t length);
    // The same by the row's id; a field the table has no row for is kept
    // nowhere and answers true.
    bool putId(int32_t id, const unsigned char* bytes, size_t length);
    bool putText(int32_t id, const std::string& text) {
        return putId(id, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    // The same by the row's name (the first row of the name); a name the
    // table has no row for answers true.
    bool putName(const char* name, const unsigned char* bytes, size_t length);
    // The row of a name; null when the table has none.
    const PpAnswerField* rowNamed(const char* name) const;
    // Forgets everything read (a new request).
    void clear();
    // The answer as a whole cannot be read (cut, a member of no form).
    void markUnreadable() { m_unreadable = true; }

    bool unreadable() const;
    const PpAnswerValue* find(int32_t id) const;
    const PpAnswerField* row(int32_t id) const;
    // The first row of the role, with what was found of it.
    const PpAnswerValue* byRole(PpFieldRole role) const;
    // The value of a present field, or nothing.
    std::optional<std::string> value(int32_t id) const;

    size_t size() const { return m_count; }
    const PpAnswerField& rowAt(size_t i) const { return m_table[i]; }
    const PpAnswerValue& valueAt(size_t i) const { return m_values[i]; }

private:
    const PpAnswerField* m_table;
    size_t m_count;
    std::vector<PpAnswerValue> m_values;
    std::vector<uint8_t> m_inMessage;  // given in the current message
    bool m_unreadable = false;
};

// What the check makes of an answer.
struct PpAnswerVerdict {
    enum Kind : uint8_t {
        Approve,
        NotRead,    // 996: unreadable, or answers another request
        Disagree,   // 955: the result approves, another mark does not
        NoApproval, // the family's own non-approval code
    };
    Kind kind;
    int32_t nCode;      // 0 for Approve
    const char* pszText;
    bool approved() const { return kind == Approve; }
};

// The money of an approved answer as its table read it: the amount, the
// commission and the discount, and the total the answer gives or, where it
// gives none, the one that follows from them.
struct PpAnswerMoney {
    std::optional<uint64_t> amount;  // the answered amount, or the one asked where the answer has none
    uint64_t commission = 0;
    uint64_t discount = 0;
    std::optional<uint64_t> total;   // the answer's own total, or amount plus commission
    bool ownTotal = false;           // the answer gave the total
};

class PpAnswerCheck {
public:
    // The money of an answer against the request (see PpAnswerMoney).
    static PpAnswerMoney money(const PpAnswerRequest& request, const PpAnswerFields& found);

    // The one check of every operation of every family: approve only when
    // the answer is readable, each field that names the request equals it,
    // the answer's currency is the request's, a purchase-type amount is at
    // most the one asked and not zero (unless the answer's discount is the
    // whole amount), a partial approval states an amount below the one
    // asked, the result approves and every other mark present agrees; a
    // total is at most the amount asked and the answer's commission (a
    // discount never raises it). nNoApproval (with its text) is the family's code for an answer
    // that plainly does not approve (its result code, a missing result).
    static PpAnswerVerdict check(const PpAnswerRequest& request, const PpAnswerFields& found, int32_t nNoApproval,
                                 const char* pszNoApproval = "");
};

} // namespace prot::impl::pinpad
