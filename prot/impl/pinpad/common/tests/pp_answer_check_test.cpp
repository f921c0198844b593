// The one answer check of every pin-pad family, over a small table of the
// kinds and forms a family's table holds.
#include <gtest/gtest.h>

#include <string>

#include "prot/impl/pinpad/common/PpAnswerCheck.h"

using namespace prot::impl::pinpad;

namespace {

// The lists carry no count, so the closing nullptr marks the end and must stay last.
constexpr const char* kApprove[] = {"00", nullptr};
constexpr const char* kFlagApprove[] = {"Y", nullptr};
// Allowed but not approving is a clear refusal: "N" beside an approving result code gives Disagree
// with 955. A value outside this list, such as "y", makes the answer NotRead with 996.
constexpr const char* kFlagAllowed[] = {"Y", "N", nullptr};

// Ids run on from 1 to F_BYTES at 14, so 999 in a later test belongs to no row.
enum : int32_t { F_OPER = 1, F_RECEIPT, F_RRN, F_AMOUNT, F_AMOUNT_BCD, F_TOTAL, F_CURR, F_CURR_BCD, F_RC, F_FLAG, F_TEXT, F_FEE, F_LE, F_BYTES };

// Each row gives id, name, kind, role, form, least and greatest length, approving values and
// allowed values, matched by position. A length pair of 0, 0 sets no limit, as the five-byte text
// in the cases is accepted. Amount and currency each have two rows with the same role but
// different forms, so that both encodings are checked against the same request value.
constexpr PpAnswerField kTable[] = {
    {F_OPER, "oper", PpFieldKind::NamesRequest, PpFieldRole::Oper, PpFieldForm::Digits, 1, 3, nullptr, nullptr},
    {F_RECEIPT, "receipt", PpFieldKind::NamesRequest, PpFieldRole::Receipt, PpFieldForm::Digits, 1, 12, nullptr, nullptr},
    {F_RRN, "rrn", PpFieldKind::NamesRequest, PpFieldRole::Rrn, PpFieldForm::Alnum, 1, 12, nullptr, nullptr},
    {F_AMOUNT, "amount", PpFieldKind::Money, PpFieldRole::Amount, PpFieldForm::AmountRoubles, 1, 12, nullptr, nullptr},
    {F_AMOUNT_BCD, "9F02", PpFieldKind::Money, PpFieldRole::Amount, PpFieldForm::AmountBcd, 6, 6, nullptr, nullptr},
    {F_TOTAL, "total", PpFieldKind::Money, PpFieldRole::Total, PpFieldForm::AmountKopecks, 1, 12, nullptr, nullptr},
    {F_CURR, "currency", PpFieldKind::Money, PpFieldRole::Currency, PpFieldForm::Currency, 3, 3, nullptr, nullptr},
    {F_CURR_BCD, "5F2A", PpFieldKind::Money, PpFieldRole::Currency, PpFieldForm::CurrencyBcd, 2, 2, nullptr, nullptr},
    {F_RC, "rc", PpFieldKind::ApprovalMark, PpFieldRole::Result, PpFieldForm::Alnum, 2, 2, kApprove, nullptr},
    {F_FLAG, "approve", PpFieldKind::ApprovalMark, PpFieldRole::Mark, PpFieldForm::CodeText, 1, 1, kFlagApprove, kFlagAllowed},
    {F_TEXT, "text", PpFieldKind::Other, PpFieldRole::None, PpFieldForm::Text, 0, 0, nullptr, nullptr},
    {F_FEE, "fee", PpFieldKind::Money, PpFieldRole::Commission, PpFieldForm::AmountKopecks, 1, 12, nullptr, nullptr},
    {F_LE, "le", PpFieldKind::NamesRequest, PpFieldRole::MsgId, PpFieldForm::LittleEndian, 1, 4, nullptr, nullptr},
    {F_BYTES, "bytes", PpFieldKind::Other, PpFieldRole::None, PpFieldForm::Bytes, 0, 0, nullptr, nullptr},
};

// The request most cases are measured against. The amount is in kopecks, so 10000 matches an
// answered "100.00". The message id 1001 is 0x03E9, which arrives low byte first as E9 03. An RRN
// is set, but sendsRrn is not, so an answer with a different RRN still passes.
PpAnswerRequest purchase() {
    PpAnswerRequest r;
    r.oper = "1";
    r.receipt = "25";
    r.rrn = "123456789012";
    r.amount = 10000;
    r.currency = "643";
    r.msgId = "1001";
    r.amountBounded = true;
    return r;
}

// One answered field. Puts that share a message number belong together, and those of one message
// have to stand next to each other, since run opens a new message whenever the number changes.
struct Put {
    int32_t id;
    std::string bytes;
    int message = 0;  // messages of the answer, in order
};

struct Case {
    const char* name;
    std::vector<Put> puts;
    PpAnswerVerdict::Kind kind;
    int32_t code;
};

// Feeds the puts into a fresh field set and checks them. The code 3 and the text given to check
// are those of a plain refusal, which is why the NoApproval cases expect 3.
PpAnswerVerdict run(const PpAnswerRequest& request, const std::vector<Put>& puts) {
    PpAnswerFields f(kTable);
    // Starting at -1 makes the first put, whose number is 0 by default, open a message.
    int message = -1;
    for (const auto& p : puts) {
        if (p.message != message) {
            f.beginMessage();
            message = p.message;
        }
        // The length is passed along with the bytes, so zeros inside a value reach the reader.
        f.putId(p.id, reinterpret_cast<const unsigned char*>(p.bytes.data()), p.bytes.size());
    }
    return PpAnswerCheck::check(request, f, 3, "declined");
}

// The length is given because the literal begins with a zero byte and would otherwise make an
// empty string. The packed digits 000000010000 read as 10000 kopecks, the amount of purchase().
const std::string kBcd10000("\x00\x00\x00\x01\x00\x00", 6);

// Covers an ordinary purchase: what may differ from the request and still approve, and what makes
// the answer refused, contradictory or unreadable.
TEST(PpAnswerCheck, PurchaseCases) {
    using K = PpAnswerVerdict;
    const std::vector<Put> plain = {{F_OPER, "1"}, {F_RC, "00"}};
    // The request is for 10000 kopecks. An answered "99.5" reads as 9950 and passes as a discount,
    // while "200.00" is 20000 and fails. A commission of 150 lifts the highest total to 10150, so
    // 10151 is rejected, and without a commission 10001 already is. Numbers ignore leading zeros,
    // hence "001" equals operation 1, but a blank as in " 1" makes the field unreadable. Two
    // different result codes within one message are NotRead, whereas a code in a later message
    // replaces the earlier one.
    const Case cases[] = {
        {"plain approval", plain, K::Approve, 0},
        {"numbers as numbers", {{F_OPER, "001"}, {F_RECEIPT, "000000000025"}, {F_RC, "00"}}, K::Approve, 0},
        {"amount equal", {{F_RC, "00"}, {F_AMOUNT, "100.00"}, {F_AMOUNT_BCD, kBcd10000}}, K::Approve, 0},
        {"discount", {{F_RC, "00"}, {F_AMOUNT, "99.5"}}, K::Approve, 0},
        {"total with commission", {{F_RC, "00"}, {F_AMOUNT, "100"}, {F_FEE, "150"}, {F_TOTAL, "10150"}}, K::Approve, 0},
        {"total over amount and commission", {{F_RC, "00"}, {F_FEE, "150"}, {F_TOTAL, "10151"}}, K::NotRead, 996},
        {"total over amount", {{F_RC, "00"}, {F_TOTAL, "10001"}}, K::NotRead, 996},
        {"message id low byte first", {{F_RC, "00"}, {F_LE, std::string("\xE9\x03", 2)}}, K::Approve, 0},
        {"message id other", {{F_RC, "00"}, {F_LE, std::string("\xEA\x03", 2)}}, K::NotRead, 996},
        {"message id empty", {{F_RC, "00"}, {F_LE, ""}}, K::NotRead, 996},
        {"bytes twice differing", {{F_RC, "00"}, {F_BYTES, "ab"}, {F_BYTES, "ac"}}, K::NotRead, 996},
        {"bytes twice alike", {{F_RC, "00"}, {F_BYTES, "ab"}, {F_BYTES, "ab"}}, K::Approve, 0},
        {"currency bcd", {{F_RC, "00"}, {F_CURR_BCD, std::string("\x06\x43", 2)}}, K::Approve, 0},
        {"text ends at zero", {{F_RC, std::string("00\0", 3)}, {F_TEXT, std::string("ab\0cd", 5)}}, K::Approve, 0},
        {"same value twice", {{F_RC, "00"}, {F_RC, "00"}}, K::Approve, 0},
        {"last message wins", {{F_RC, "05", 0}, {F_RC, "00", 1}}, K::Approve, 0},
        {"rrn not compared for purchase", {{F_RC, "00"}, {F_RRN, "999"}}, K::Approve, 0},
        {"no result", {{F_OPER, "1"}}, K::NoApproval, 3},
        {"declined", {{F_RC, "05"}}, K::NoApproval, 3},
        {"other oper", {{F_OPER, "2"}, {F_RC, "00"}}, K::NotRead, 996},
        {"other receipt", {{F_RECEIPT, "26"}, {F_RC, "00"}}, K::NotRead, 996},
        {"oper blank", {{F_OPER, " 1"}, {F_RC, "00"}}, K::NotRead, 996},
        {"rc blank", {{F_RC, " 0"}}, K::NotRead, 996},
        {"rc twice differing", {{F_RC, "00"}, {F_RC, "05"}}, K::NotRead, 996},
        {"amount larger", {{F_RC, "00"}, {F_AMOUNT, "200.00"}}, K::NotRead, 996},
        {"amount bcd larger", {{F_RC, "00"}, {F_AMOUNT_BCD, std::string("\x00\x00\x00\x02\x00\x00", 6)}}, K::NotRead, 996},
        {"amount bcd 0xFF", {{F_RC, "00"}, {F_AMOUNT_BCD, std::string(6, '\xFF')}}, K::NotRead, 996},
        {"amount bcd empty", {{F_RC, "00"}, {F_AMOUNT_BCD, ""}}, K::NotRead, 996},
        {"amount abc", {{F_RC, "00"}, {F_AMOUNT, "abc"}}, K::NotRead, 996},
        {"amount negative", {{F_RC, "00"}, {F_AMOUNT, "-0"}}, K::NotRead, 996},
        {"amount three decimals", {{F_RC, "00"}, {F_AMOUNT, "1.000"}}, K::NotRead, 996},
        {"amount 19 digits", {{F_RC, "00"}, {F_TOTAL, "1234567890123456789"}}, K::NotRead, 996},
        {"currency other", {{F_RC, "00"}, {F_CURR, "840"}}, K::NotRead, 996},
        {"currency bcd other", {{F_RC, "00"}, {F_CURR_BCD, std::string("\x08\x40", 2)}}, K::NotRead, 996},
        {"flag declines", {{F_RC, "00"}, {F_FLAG, "N"}}, K::Disagree, 955},
        {"flag unknown", {{F_RC, "00"}, {F_FLAG, "y"}}, K::NotRead, 996},
        {"flag declines on decline", {{F_RC, "05"}, {F_FLAG, "N"}}, K::NoApproval, 3},
    };
    for (const auto& c : cases) {
        const PpAnswerVerdict v = run(purchase(), c.puts);
        // EXPECT lets the remaining cases run after a failure, and the streamed name tells which
        // case it was, as all of them share these lines.
        EXPECT_EQ(v.kind, c.kind) << c.name;
        EXPECT_EQ(v.nCode, c.code) << c.name;
        // approved() has to agree with the kind, so that callers may rely on either.
        EXPECT_EQ(v.approved(), c.kind == K::Approve) << c.name;
    }
}

TEST(PpAnswerCheck, RrnOnlyWhereSentAndBalanceUnbounded) {
    PpAnswerRequest refund = purchase();
    refund.oper = "3";
    // With the RRN marked as sent it is compared: a last digit of 3 instead of 2 gives 996,
    // although the purchase above accepted a wholly different RRN.
    refund.sendsRrn = true;
    EXPECT_EQ(run(refund, {{F_OPER, "3"}, {F_RRN, "123456789012"}, {F_RC, "00"}}).kind, PpAnswerVerdict::Approve);
    EXPECT_EQ(run(refund, {{F_OPER, "3"}, {F_RRN, "123456789013"}, {F_RC, "00"}}).nCode, 996);

    // A settlement's sums are not bounded by any request amount.
    PpAnswerRequest settlement;
    // Neither an amount nor amountBounded is set, so 123456.78 is accepted. The other checks stay
    // in force: a malformed sum or another operation still gives 996, and a missing result code is
    // no approval.
    settlement.oper = "11";
    settlement.currency = "643";
    EXPECT_EQ(run(settlement, {{F_OPER, "11"}, {F_AMOUNT, "123456.78"}, {F_RC, "00"}}).kind, PpAnswerVerdict::Approve);
    EXPECT_EQ(run(settlement, {{F_OPER, "11"}, {F_AMOUNT, "abc"}, {F_RC, "00"}}).nCode, 996);
    EXPECT_EQ(run(settlement, {{F_OPER, "1"}, {F_RC, "00"}}).nCode, 996);
    EXPECT_EQ(run(settlement, {{F_OPER, "11"}}).kind, PpAnswerVerdict::NoApproval);
}

// Checks the form in which values are kept after reading, which is what the comparisons work on.
TEST(PpAnswerCheck, ValuesAsRead) {
    PpAnswerFields f(kTable);
    f.beginMessage();
    f.putId(F_AMOUNT_BCD, reinterpret_cast<const unsigned char*>(kBcd10000.data()), kBcd10000.size());
    // One decimal means tens of kopecks, so "12.3" is kept as 1230.
    f.putText(F_AMOUNT, "12.3");
    // The packed bytes hold the digits 0643; the leading zero goes and 643 remains.
    f.putText(F_CURR_BCD, std::string("\x06\x43", 2));
    EXPECT_EQ(f.value(F_AMOUNT_BCD), "10000");
    EXPECT_EQ(f.value(F_AMOUNT), "1230");
    EXPECT_EQ(f.value(F_CURR_BCD), "643");
    // A field that never arrived has no value, which is different from an empty one.
    EXPECT_FALSE(f.value(F_RC).has_value());
    // A field without a row is accepted and does not mark the answer unreadable, so extra fields
    // in an answer do no harm.
    EXPECT_TRUE(f.putText(999, "field of no row"));
    EXPECT_FALSE(f.unreadable());
    // Digit strings are compared as numbers of any padding. A trailing blank makes the text
    // something other than a number, so "25 " is not equal to "25".
    EXPECT_TRUE(PpFieldForms::sameValue("25", "000000000025"));
    EXPECT_TRUE(PpFieldForms::sameValue("0", "000"));
    EXPECT_FALSE(PpFieldForms::sameValue("25", "25 "));
    // List lookup follows the same rule, so "000" matches the listed "00", while letters must
    // match in case.
    EXPECT_TRUE(PpFieldForms::inList(kApprove, "000"));
    EXPECT_FALSE(PpFieldForms::inList(kFlagApprove, "y"));
}

// The forms that the families' answers take beyond the plain ones: an RRN
// padded with blanks as the driver sent it, an EMV response code of its own
// approving set, a fee that may be a discount, and a discount field.
constexpr const char* kEmvApprove[] = {"Y1", "Y3", "00", "10", nullptr};
// "10" stands in kEmvApprove as well: it approves, but only together with an answered amount below
// the one requested. Of 10000, an answer of 6000 passes; 10000, or no amount at all, gives 996.
constexpr const char* kEmvPartial[] = {"10", nullptr};
// These ids start at 1 again and overlap the F_ ones (G_RC equals F_OPER), so puts made for one
// table must not be fed to the other.
enum : int32_t { G_RC = 1, G_RRN, G_EMV, G_AMOUNT, G_TOTAL, G_FEE, G_DISCOUNT, G_CURR };
// Amounts in this table are in kopecks, so "5000" is fifty roubles, unlike the rouble form of
// F_AMOUNT. Only the EMV row fills the last column, its list of partial approvals.
constexpr PpAnswerField kForms[] = {
    {G_RC, "rc", PpFieldKind::ApprovalMark, PpFieldRole::Result, PpFieldForm::Digits, 1, 3, kApprove, nullptr},
    {G_RRN, "rrn", PpFieldKind::NamesRequest, PpFieldRole::Rrn, PpFieldForm::PaddedText, 0, 12, nullptr, nullptr},
    {G_EMV, "8A", PpFieldKind::ApprovalMark, PpFieldRole::Mark, PpFieldForm::CodeChars, 2, 2, kEmvApprove, nullptr,
     kEmvPartial},
    {G_AMOUNT, "amount", PpFieldKind::Money, PpFieldRole::Amount, PpFieldForm::AmountKopecks, 1, 12, nullptr, nullptr},
    {G_TOTAL, "total", PpFieldKind::Money, PpFieldRole::Total, PpFieldForm::AmountKopecks, 1, 12, nullptr, nullptr},
    {G_FEE, "fee", PpFieldKind::Money, PpFieldRole::Commission, PpFieldForm::Fee, 1, 12, nullptr, nullptr},
    {G_DISCOUNT, "discount", PpFieldKind::Money, PpFieldRole::Discount, PpFieldForm::AmountKopecks, 1, 12, nullptr,
     nullptr},
    {G_CURR, "currency", PpFieldKind::Money, PpFieldRole::Currency, PpFieldForm::Currency, 3, 3, nullptr, nullptr},
};

// The fields of one message of the forms' table.
PpAnswerFields formsOf(const std::vector<Put>& puts) {
    PpAnswerFields f(kForms);
    // All puts go into one message here and their message numbers are ignored. The message is
    // opened even for an empty list, unlike in run.
    f.beginMessage();
    for (const auto& p : puts)
        f.putId(p.id, reinterpret_cast<const unsigned char*>(p.bytes.data()), p.bytes.size());
    return f;
}

PpAnswerVerdict runForms(const PpAnswerRequest& request, const std::vector<Put>& puts) {
    return PpAnswerCheck::check(request, formsOf(puts), 3, "declined");
}

TEST(PpAnswerCheck, FormsOfTheFamiliesAnswers) {
    using K = PpAnswerVerdict;
    PpAnswerRequest cancel = purchase();
    // The short RRN leaves room for padding: the twelve-character field can hold 42 behind blanks
    // or zeros.
    cancel.rrn = "42";
    cancel.sendsRrn = true;
    PpAnswerRequest rouble810 = purchase();
    rouble810.currency = "810";
    struct FormCase {
        const char* name;
        // A reference, so the requests named in this test have to outlive the array of cases.
        const PpAnswerRequest& request;
        std::vector<Put> puts;
        K::Kind kind;
        int32_t code;
    };
    const PpAnswerRequest plain = purchase();
    // The EMV row has no allowed list, so an unlisted but well-formed code such as "y1" is a
    // Disagree, not a NotRead; "0" fails earlier on its length of two. A fee of "C150" adds
    // nothing to the limit, so a total of 10150 is rejected although "150" would permit it. An
    // amount of zero needs a discount equal to the whole request: 10000 explains it, 9999 leaves
    // one kopeck over and gives 996.
    const FormCase cases[] = {
        // An RRN as the driver sent it, blank-padded; digits as a number.
        {"rrn padded as sent", cancel, {{G_RC, "00"}, {G_RRN, "          42"}}, K::Approve, 0},
        {"rrn trailing blanks", cancel, {{G_RC, "00"}, {G_RRN, "42  "}}, K::Approve, 0},
        {"rrn zeros", cancel, {{G_RC, "00"}, {G_RRN, "000000000042"}}, K::Approve, 0},
        {"rrn blank inside", cancel, {{G_RC, "00"}, {G_RRN, "        4 2"}}, K::NotRead, 996},
        {"rrn other character", cancel, {{G_RC, "00"}, {G_RRN, "42A"}}, K::NotRead, 996},
        {"rrn other", cancel, {{G_RC, "00"}, {G_RRN, "          43"}}, K::NotRead, 996},
        // The two codes of the rouble are one currency; no other two are.
        {"currency 810 for 643", plain, {{G_RC, "00"}, {G_CURR, "810"}}, K::Approve, 0},
        {"currency 643 for 810", rouble810, {{G_RC, "00"}, {G_CURR, "643"}}, K::Approve, 0},
        {"currency 000 for 643", plain, {{G_RC, "00"}, {G_CURR, "000"}}, K::NotRead, 996},
        {"currency 840 for 810", rouble810, {{G_RC, "00"}, {G_CURR, "840"}}, K::NotRead, 996},
        // The EMV code: its own set, as two characters.
        {"emv Y1", plain, {{G_RC, "00"}, {G_EMV, "Y1"}}, K::Approve, 0},
        {"emv Y3", plain, {{G_RC, "00"}, {G_EMV, "Y3"}}, K::Approve, 0},
        {"emv Z1", plain, {{G_RC, "00"}, {G_EMV, "Z1"}}, K::Disagree, 955},
        {"emv 01", plain, {{G_RC, "00"}, {G_EMV, "01"}}, K::Disagree, 955},
        {"emv 0 is no two characters", plain, {{G_RC, "00"}, {G_EMV, "0"}}, K::NotRead, 996},
        {"emv y1", plain, {{G_RC, "00"}, {G_EMV, "y1"}}, K::Disagree, 955},
        {"emv partial below", plain, {{G_RC, "00"}, {G_EMV, "10"}, {G_AMOUNT, "6000"}}, K::Approve, 0},
        {"emv partial of the whole", plain, {{G_RC, "00"}, {G_EMV, "10"}, {G_AMOUNT, "10000"}}, K::NotRead, 996},
        {"emv partial without amount", plain, {{G_RC, "00"}, {G_EMV, "10"}}, K::NotRead, 996},
        // A fee: digits a commission, 'C' a discount that never raises the total.
        {"fee commission", plain, {{G_RC, "00"}, {G_FEE, "150"}, {G_TOTAL, "10150"}}, K::Approve, 0},
        {"fee discount", plain, {{G_RC, "00"}, {G_FEE, "C150"}, {G_AMOUNT, "9850"}, {G_TOTAL, "9850"}}, K::Approve,
         0},
        {"fee C alone", plain, {{G_RC, "00"}, {G_FEE, "C"}, {G_TOTAL, "10000"}}, K::Approve, 0},
        {"fee discount raises nothing", plain, {{G_RC, "00"}, {G_FEE, "C150"}, {G_TOTAL, "10150"}}, K::NotRead, 996},
        {"fee D", plain, {{G_RC, "00"}, {G_FEE, "D150"}}, K::NotRead, 996},
        {"fee CC", plain, {{G_RC, "00"}, {G_FEE, "CC1"}}, K::NotRead, 996},
        {"fee empty", plain, {{G_RC, "00"}, {G_FEE, ""}}, K::NotRead, 996},
        {"fee lower c", plain, {{G_RC, "00"}, {G_FEE, "c150"}}, K::NotRead, 996},
        // An approval of nothing, unless all of it is the answer's discount.
        {"amount zero", plain, {{G_RC, "00"}, {G_AMOUNT, "0"}}, K::NotRead, 996},
        {"amount zeros", plain, {{G_RC, "00"}, {G_AMOUNT, "000000000000"}}, K::NotRead, 996},
        {"amount zero, discount of all", plain, {{G_RC, "00"}, {G_AMOUNT, "0"}, {G_DISCOUNT, "10000"}}, K::Approve, 0},
        {"amount zero, fee discount of all", plain, {{G_RC, "00"}, {G_AMOUNT, "0"}, {G_FEE, "C10000"}}, K::Approve, 0},
        {"amount zero, discount of part", plain, {{G_RC, "00"}, {G_AMOUNT, "0"}, {G_DISCOUNT, "9999"}}, K::NotRead,
         996},
        {"discount raises nothing", plain, {{G_RC, "00"}, {G_DISCOUNT, "500"}, {G_TOTAL, "10001"}}, K::NotRead, 996},
    };
    for (const auto& c : cases) {
        const PpAnswerVerdict v = runForms(c.request, c.puts);
        EXPECT_EQ(v.kind, c.kind) << c.name;
        EXPECT_EQ(v.nCode, c.code) << c.name;
    }

    // A settlement's zero is no approval of an amount.
    PpAnswerRequest settlement;
    // With no bounded amount there is nothing a zero could fall short of, so the zero sum passes.
    settlement.currency = "643";
    EXPECT_TRUE(runForms(settlement, {{G_RC, "00"}, {G_AMOUNT, "0"}}).approved());
}

TEST(PpAnswerCheck, MoneyFollowsTheAnsweredAmount) {
    // The request is purchase() throughout, so the amount asked is 10000 wherever the answer gives
    // none.
    const auto moneyOf = [](const std::vector<Put>& puts) { return PpAnswerCheck::money(purchase(), formsOf(puts)); };
    // No total of its own: the answered amount and the commission.
    PpAnswerMoney m = moneyOf({{G_AMOUNT, "5000"}});
    EXPECT_EQ(m.total, 5000u);
    EXPECT_FALSE(m.ownTotal);
    // A commission is added, 5000 and 150 making 5150. A discount is reported separately and not
    // subtracted from the answered amount: with "C150" the total stays 5000.
    EXPECT_EQ(moneyOf({{G_AMOUNT, "5000"}, {G_FEE, "150"}}).total, 5150u);
    EXPECT_EQ(moneyOf({{G_AMOUNT, "5000"}, {G_FEE, "C150"}}).total, 5000u);
    EXPECT_EQ(moneyOf({{G_AMOUNT, "5000"}, {G_FEE, "C150"}}).discount, 150u);
    EXPECT_EQ(moneyOf({{G_AMOUNT, "5000"}, {G_DISCOUNT, "5000"}}).total, 5000u);
    // No amount: the one asked; the answer's own total stands.
    EXPECT_EQ(moneyOf({}).total, 10000u);
    m = moneyOf({{G_AMOUNT, "5000"}, {G_TOTAL, "5100"}});
    // The answer's own total of 5100 is taken as it stands, and ownTotal tells it apart from a
    // computed one.
    EXPECT_EQ(m.total, 5100u);
    EXPECT_TRUE(m.ownTotal);

    const PpAnswerFields f = formsOf({{G_RRN, "          42"}, {G_FEE, "C"}});
    // Padding is dropped from the kept RRN, while a fee keeps its letter, so that a discount can
    // still be told from a commission.
    EXPECT_EQ(f.value(G_RRN), "42");
    EXPECT_EQ(f.value(G_FEE), "C");
}

} // namespace
