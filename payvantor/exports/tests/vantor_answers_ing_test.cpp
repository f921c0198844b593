// Every field of the Ingenico driver's answer table, played through the
// exports by the scripted pin pad (ipp320 and castles, one driver): each
// field missing, given twice with another value, in a form its row does not
// allow and, where it names the request or carries money or a mark,
// disagreeing, for a purchase and for a settlement. An answer that does not
// plainly approve the request is never approved and never recorded as
// approved; it is recorded with its own code. The plain answer and a
// discount approve, so the script is what decides.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "prot/impl/pinpad/ingenico/IngAnswerFields.h"
#include "testing/host_sim/HostSim.h"
#include "testing/ingenico_sim/IngenicoSim.h"
#include "valid_flows_ing.h"
#include "vantor_answers_fixture.h"

namespace answersingtest {
namespace {

using answerstest::Library;
using prot::impl::pinpad::PpAnswerField;
using prot::impl::pinpad::PpFieldForm;
using prot::impl::pinpad::PpFieldRole;
using pvtest::IngScript;
using pvtest::IngenicoSim;

constexpr size_t kAmountField = 21 - 15;
constexpr size_t kTotalField = 23 - 15;
constexpr size_t kRrnField = 32 - 15;
constexpr size_t kResCodeField = 29 - 15;
constexpr size_t kCurrencyField = 28 - 15;

std::vector<std::string> fieldsOf(const std::string& record) {
    std::vector<std::string> fields(1);
    for (char c : record) {
        if (c == ',')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

using validflowsing::bcd;
using validflowsing::item;
using validflowsing::le;
using validflowsing::tagBytes;

using Tags = std::vector<std::pair<std::string, std::string>>;

// One operation: its request line, the opening request's start, the
// operation code the pin pad names and the amount its answer gives.
struct Oper {
    const char* name;
    std::string line;
    std::string openPrefix;
    uint32_t code;
    uint64_t amount;
    bool purchaseType;
};

const Oper kPurchase{"purchase", "1 10000 7", "1\x1b" "1\x1b" "643\x1b" "100.00\x1b", 1001, 10000, true};
const Oper kSettlement{"settlement", "4 0 7", "2\x1b" "1\x1b" "643\x1b", 2001, 5000000, false};

// The value each row of the table has in the plain answer.
std::string plainValue(const PpAnswerField& f, const Oper& op) {
    switch (f.role) {
    case PpFieldRole::Oper:
        return le(op.code, 2);
    case PpFieldRole::Amount:
    case PpFieldRole::Total:
        return bcd(op.amount);
    case PpFieldRole::Commission:
        return bcd(0);
    case PpFieldRole::Currency:
        return std::string("\x06\x43", 2);
    case PpFieldRole::Result:
    case PpFieldRole::Mark:
        return "00";
    case PpFieldRole::Rrn:
        return "123456789012";
    default:
        break;
    }
    if (f.form == PpFieldForm::AmountBcd)
        return bcd(0);
    return "\x01";
}

// Another value of the row's form.
std::string otherValue(const PpAnswerField& f, const Oper& op) {
    switch (f.form) {
    case PpFieldForm::LittleEndian:
        return le(op.code + 1, 2);
    case PpFieldForm::AmountBcd:
        return bcd(op.amount > 0 ? op.amount - 1 : 1);
    case PpFieldForm::CurrencyBcd:
        return std::string("\x09\x78", 2);
    case PpFieldForm::Text:
    case PpFieldForm::PaddedText:
        return "123456789013";
    default:
        break;
    }
    if (f.role == PpFieldRole::Result || f.role == PpFieldRole::Mark)
        return "05";
    return "\x02";
}

// A value out of the row's form; empty when every value fits it.
std::vector<std::string> wrongValues(const PpAnswerField& f) {
    switch (f.form) {
    case PpFieldForm::AmountBcd:
        return {std::string(6, '\xFF'), ""};
    case PpFieldForm::CurrencyBcd:
        return {"\x06", std::string("\x16\x43", 2)};
    case PpFieldForm::LittleEndian:
        return {""};
    case PpFieldForm::Alnum:
        return {" 00", "00 "};
    case PpFieldForm::Digits:
        return {" 00", "-0", "0A"};
    case PpFieldForm::Text:
        return {"1234567890123"};
    case PpFieldForm::PaddedText:
        return f.nMax != 0 ? std::vector<std::string>{std::string(f.nMax + 1u, '1')} : std::vector<std::string>{};
    case PpFieldForm::CodeChars:
        return {" 00", "0"};
    default:
        return {};
    }
}

// A row of the played table: the tags of SETTAGS, the STORERC codes, and
// the outcome: 0 an approval recorded with the amount, otherwise the code
// (-1: any code but 0).
struct Play {
    std::string name;
    std::string setTags;
    std::vector<std::string> storeRc{"00"};
    int code = 0;
    std::string amount;
    // For a row that is not approved: the amount and currency recorded as
    // the terminal gave them (empty: not looked at).
    std::string recordedAmount = "";
    std::string recordedCurrency = "";
    // For an approval: the total recorded (empty: not looked at).
    std::string total = "";
};

std::string encode(const Tags& tags) {
    std::string out;
    for (const auto& [tag, value] : tags)
        out += item(tag, value);
    return out;
}

// The table walked: every row missing, twice, out of form, disagreeing.
std::vector<Play> playsOf(const Oper& op) {
    const PpAnswerField* rows = prot::impl::pinpad::ingenico::getIngAnswerFields();
    const size_t count = prot::impl::pinpad::ingenico::getIngAnswerFieldCount();
    const auto isStoreRc = [](const PpAnswerField& f) {
        return std::string(f.pszName) == prot::impl::pinpad::ingenico::ING_ANSWER_STORERC;
    };
    Tags plain;
    for (size_t i = 0; i < count; ++i) {
        if (!isStoreRc(rows[i]))
            plain.emplace_back(rows[i].pszName, plainValue(rows[i], op));
    }
    const std::string amount = op.purchaseType ? std::to_string(op.amount) : "";
    // The plain answer with the row's value replaced by the given values
    // (none: the row left out).
    const auto with = [&](const PpAnswerField& f, const std::vector<std::string>& values) {
        Tags out;
        for (const auto& t : plain) {
            if (t.first != f.pszName) {
                out.push_back(t);
                continue;
            }
            for (const std::string& v : values)
                out.emplace_back(t.first, v);
        }
        return encode(out);
    };
    std::vector<Play> plays;
    plays.push_back({"plain approval", encode(plain), {"00"}, 0, amount});
    for (size_t i = 0; i < count; ++i) {
        const PpAnswerField& f = rows[i];
        const std::string n = f.pszName;
        if (isStoreRc(f)) {
            plays.push_back({n + " missing", encode(plain), {}, -1, ""});
            // Each STORERC is a message of its own: the last code stands.
            plays.push_back({n + " twice, the last a decline", encode(plain), {"00", "05"}, 5, ""});
            plays.push_back({n + " a decline", encode(plain), {"05"}, 5, ""});
            // The pin pad's 1 is reported as 3 (a settlement reports the pin pad's own code).
            plays.push_back({n + " 1", encode(plain), {"1"}, op.purchaseType ? 3 : 1, ""});
            for (const std::string& w : wrongValues(f))
                plays.push_back({n + " out of form '" + w + "'", encode(plain), {w}, 996, ""});
            continue;
        }
        // Left out, every field but the result leaves an approval.
        plays.push_back({n + " missing", with(f, {}), {"00"}, 0, f.role == PpFieldRole::Amount ? "10000" : amount});
        plays.push_back({n + " twice", with(f, {plainValue(f, op), otherValue(f, op)}), {"00"}, 996, ""});
        for (const std::string& w : wrongValues(f))
            plays.push_back({n + " out of form", with(f, {w}), {"00"}, 996, ""});
        switch (f.role) {
        case PpFieldRole::Oper:
            plays.push_back({n + " of another operation", with(f, {otherValue(f, op)}), {"00"}, 996, ""});
            break;
        case PpFieldRole::Amount:
        case PpFieldRole::Total:
            // More than asked: a purchase's bound, never a settlement's.
            plays.push_back({n + " larger", with(f, {bcd(op.amount * 2)}), {"00"}, op.purchaseType ? 996 : 0, amount,
                             f.role == PpFieldRole::Amount && op.purchaseType ? std::to_string(op.amount * 2) : ""});
            break;
        case PpFieldRole::Currency:
            plays.push_back(
                {n + " of another currency", with(f, {std::string("\x08\x40", 2)}), {"00"}, 996, "", "", "840"});
            break;
        case PpFieldRole::Mark:
            plays.push_back({n + " a decline beside STORERC:00", with(f, {"05"}), {"00"}, 955, ""});
            break;
        case PpFieldRole::Rrn:
            // Neither operation sends an RRN: it is not compared.
            plays.push_back({n + " of another transaction", with(f, {otherValue(f, op)}), {"00"}, 0, amount});
            break;
        default:
            break;
        }
    }
    if (op.purchaseType) {
        Tags discount = plain;
        for (auto& t : discount) {
            if (t.first == "9F02" || t.first == "1F6C")
                t.second = bcd(9000);
        }
        plays.push_back({"a discount", encode(discount), {"00"}, 0, "9000"});
        Tags fee = plain;
        for (auto& t : fee) {
            if (t.first == "1F812A")
                t.second = bcd(150);
            if (t.first == "1F6C")
                t.second = bcd(10150);
        }
        plays.push_back({"a total with the commission on top", encode(fee), {"00"}, 0, "10000"});
        for (auto& t : fee) {
            if (t.first == "1F6C")
                t.second = bcd(10151);
        }
        plays.push_back({"a total over the amount and the commission", encode(fee), {"00"}, 996, ""});

        // The answer with the tags given their values (an empty value: the
        // tag left out).
        const auto changed = [&](const Tags& values) {
            Tags out;
            for (const auto& t : plain) {
                bool found = false;
                for (const auto& [tag, value] : values) {
                    if (tag == t.first) {
                        found = true;
                        if (!value.empty())
                            out.emplace_back(tag, value);
                    }
                }
                if (!found)
                    out.push_back(t);
            }
            return encode(out);
        };
        // EMV's offline approvals beside STORERC:00; codes of no approving set.
        for (const char* code : {"Y1", "Y3", "08", "11", "16"})
            plays.push_back({std::string("8A ") + code, changed({{"8A", code}}), {"00"}, 0, amount});
        for (const char* code : {"01", "03", "20", "Z1", "Z3"})
            plays.push_back({std::string("8A ") + code, changed({{"8A", code}}), {"00"}, 955, ""});
        // A partial approval states the part it approves.
        plays.push_back({"8A 10 with a smaller amount", changed({{"9F02", bcd(6000)}, {"1F6C", bcd(6000)}, {"8A", "10"}}),
                         {"00"}, 0, "6000", "", "", "6000"});
        plays.push_back({"8A 10 with the whole amount", changed({{"8A", "10"}}), {"00"}, 996, ""});
        // The rouble under its other code.
        plays.push_back({"5F2A 810", changed({{"5F2A", std::string("\x08\x10", 2)}}), {"00"}, 0, amount});
        plays.push_back({"5F2A 000", changed({{"5F2A", std::string("\x00\x00", 2)}}), {"00"}, 996, ""});
        // Without a total of its own the total is what was approved.
        plays.push_back({"a discount without a total", changed({{"9F02", bcd(5000)}, {"1F6C", ""}}), {"00"}, 0,
                         "5000", "", "", "5000"});
        plays.push_back({"a commission without a total", changed({{"1F812A", bcd(150)}, {"1F6C", ""}}), {"00"}, 0,
                         "10000", "", "", "10150"});
        plays.push_back({"a discount 1F812B without a total",
                         changed({{"9F02", bcd(9000)}, {"1F812A", ""}, {"1F812B", bcd(1000)}, {"1F6C", ""}}), {"00"}, 0,
                         "9000", "", "", "9000"});
        // An approval of nothing, unless the discount is the whole amount.
        plays.push_back({"9F02 zeros", changed({{"9F02", bcd(0)}}), {"00"}, 996, ""});
        plays.push_back({"9F02 zeros with the whole amount as discount",
                         changed({{"9F02", bcd(0)}, {"1F812A", ""}, {"1F812B", bcd(10000)}, {"1F6C", ""}}), {"00"}, 0,
                         "0", "", "", "0"});
    }
    // A cut item: the last one's length runs past the command.
    plays.push_back({"a cut item", encode(plain) + tagBytes("9F02") + "\x06\x00\x00", {"00"}, 996, ""});
    return plays;
}

IngScript scriptOf(const Oper& op, const Play& play) {
    IngScript s;
    s.expectPrefix(op.openPrefix).exchange("BEGINTR:", "OK").exchange("SETTAGS:" + play.setTags, "OK");
    for (const std::string& rc : play.storeRc)
        s.exchange("STORERC:" + rc, "OK");
    s.exchange("ENDTR", "OK");
    return s;
}

std::string lastRecord(const Library& lib) {
    const std::string trans = lib.trans();
    const size_t end = trans.find_last_not_of("\r\n");
    if (end == std::string::npos)
        return "";
    const size_t start = trans.find_last_of('\n', end);
    return trans.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

class IngAnswers : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.ok());
        ASSERT_TRUE(lib.start(std::string("vantor.pinpad.type = ") + GetParam() + "\r\n" + Library::tcpLine(sim.port()) +
                              "host.prot = alone\r\nvantor.pinpad.resp = 0\r\nvantor.pinpad.tmout.start = 3000\r\n"));
    }
    void TearDown() override { sim.stop(); }

    // Plays the row for the operation; the answer's code.
    int play(const Oper& op, const Play& row) {
        sim.setScript(scriptOf(op, row));
        const int code = lib.request(1, op.line);
        EXPECT_TRUE(sim.waitScriptDone(10000));
        EXPECT_TRUE(sim.failures().empty()) << sim.failures().front();
        return code;
    }
    void expectOutcome(const Play& row, int code) {
        if (row.code >= 0)
            EXPECT_EQ(row.code, code) << lib.lastAnswer;
        else
            EXPECT_GT(code, 0) << lib.lastAnswer;
    }

    IngenicoSim sim{IngenicoSim::Line::Tcp};
    Library lib;
};

TEST_P(IngAnswers, PurchaseFieldByField) {
    for (const Play& row : playsOf(kPurchase)) {
        SCOPED_TRACE(row.name);
        const size_t approvedBefore = lib.approved().size();
        const int code = play(kPurchase, row);
        expectOutcome(row, code);
        const std::vector<std::string> fields = fieldsOf(lastRecord(lib));
        ASSERT_GT(fields.size(), kResCodeField);
        if (row.code == 0) {
            EXPECT_EQ(lib.approved().size(), approvedBefore + 1);
            EXPECT_EQ(fields[kAmountField], row.amount);
            if (!row.total.empty()) {
                EXPECT_EQ(fields[kTotalField], row.total);
            }
        } else {
            // Recorded, with the code the caller got, never as approved.
            EXPECT_EQ(lib.approved().size(), approvedBefore);
            EXPECT_EQ(std::stoi(fields[kResCodeField]), code) << lastRecord(lib);
            if (!row.recordedAmount.empty()) {
                EXPECT_EQ(fields[kAmountField], row.recordedAmount);
            }
            if (!row.recordedCurrency.empty()) {
                EXPECT_EQ(fields[kCurrencyField], row.recordedCurrency);
            }
        }
    }
}

TEST_P(IngAnswers, SettlementFieldByField) {
    for (const Play& row : playsOf(kSettlement)) {
        SCOPED_TRACE(row.name);
        // A day's record that only an approved settlement empties.
        if (lib.trans().empty()) {
            Play purchase = playsOf(kPurchase).front();
            ASSERT_EQ(play(kPurchase, purchase), 0) << lib.lastAnswer;
        }
        const std::string day = lib.trans();
        const int code = play(kSettlement, row);
        expectOutcome(row, code);
        if (row.code == 0)
            EXPECT_TRUE(lib.trans().empty()) << "the approved settlement kept the day's records";
        else
            EXPECT_EQ(lib.trans(), day) << "a settlement that was not approved changed the day's records";
    }
}

// The late answer of an earlier request, on the line before this request
// or sent before the pin pad took it (BEGINTR), neither approves nor ends
// this one: the pin pad's decline that follows is the answer.
TEST_P(IngAnswers, ResultsBeforeThePinPadTookTheRequestAreNoAnswer) {
    const std::string late = IngenicoSim::frame("STORERC:00") + IngenicoSim::frame("ENDTR");
    IngScript onTheLine;
    // Every answer of the library here is "OK": the script holds whether
    // the late frames are dropped with the line's input or answered.
    onTheLine.sendRaw(late)
        .expectPrefix(kPurchase.openPrefix)
        .exchange("BEGINTR:", "OK")
        .exchange("STORERC:05", "OK")
        .exchange("ENDTR", "OK");
    IngScript beforeBegin;
    beforeBegin.expectPrefix(kPurchase.openPrefix)
        .exchange("STORERC:00", "OK")
        .exchange("ENDTR", "OK")
        .exchange("BEGINTR:", "OK")
        .exchange("STORERC:05", "OK")
        .exchange("ENDTR", "OK");
    // A late PRINT, approval and end after the request go before the pin
    // pad's own transaction: the transaction begins with BEGINTR.
    IngScript lateAfterTheRequest;
    lateAfterTheRequest.expectPrefix(kPurchase.openPrefix)
        .silent(300)
        .exchange("PRINT:OLD SLIP", "OK")
        .exchange("STORERC:00", "OK")
        .exchange("ENDTR", "OK")
        .exchange("BEGINTR:", "OK")
        .exchange("STORERC:05", "OK")
        .exchange("ENDTR", "OK");
    // A decline needs no BEGINTR: its end ends the request with its code.
    IngScript declineWithoutBegin;
    declineWithoutBegin.expectPrefix(kPurchase.openPrefix).exchange("STORERC:05", "OK").exchange("ENDTR", "OK");
    // A code the answer table cannot read ends the request unread, begun or not.
    IngScript blankCodeWithoutBegin;
    blankCodeWithoutBegin.expectPrefix(kPurchase.openPrefix).exchange("STORERC: 0", "OK").exchange("ENDTR", "OK");
    const std::pair<const IngScript*, int> plays[] = {
        {&onTheLine, 5}, {&beforeBegin, 5}, {&lateAfterTheRequest, 5}, {&declineWithoutBegin, 5},
        {&blankCodeWithoutBegin, 996}};
    for (const auto& [s, want] : plays) {
        const size_t approvedBefore = lib.approved().size();
        sim.setScript(*s);
        EXPECT_EQ(lib.request(1, kPurchase.line), want) << lib.lastAnswer;
        EXPECT_TRUE(sim.waitScriptDone(10000));
        EXPECT_TRUE(sim.failures().empty()) << sim.failures().front();
        EXPECT_EQ(lib.approved().size(), approvedBefore);
    }
}

// A cancel sends the RRN it cancels (GETTAGS), right-aligned with blanks:
// an answer that names another RRN answers another transaction; the RRN as
// it was sent, blanks and all, or with leading zeros, is this one.
TEST_P(IngAnswers, CancelNamesItsRrn) {
    const auto cancel = [&](const std::string& rrn, const std::string& answered) {
        const std::string sent = std::string(12 - rrn.size(), ' ') + rrn;
        IngScript s;
        s.expectPrefix("1\x1b" "5\x1b" "643\x1b" "100.00\x1b")
            .exchange("BEGINTR:", "OK")
            .send("GETTAGS:")
            .expectIf([sent](const std::string& body) { return body.find(item("1F03", sent)) != std::string::npos; },
                      "an answer with the RRN")
            .exchange("SETTAGS:" + item("1F29", le(1005, 2)) + item("1F03", answered) + item("9F02", bcd(10000)),
                      "OK")
            .exchange("STORERC:00", "OK")
            .exchange("ENDTR", "OK");
        sim.setScript(s);
        const int code = lib.request(1, "2 10000 0 " + rrn);
        EXPECT_TRUE(sim.waitScriptDone(10000));
        EXPECT_TRUE(sim.failures().empty()) << sim.failures().front();
        return code;
    };
    const std::string rrn = "123456789012";
    EXPECT_EQ(cancel(rrn, "123456789013"), 996) << lib.lastAnswer;
    EXPECT_TRUE(lib.approved().empty());
    EXPECT_EQ(cancel(rrn, rrn), 0) << lib.lastAnswer;
    EXPECT_EQ(lib.approved().size(), 1u);

    const struct {
        const char* answered;
        int code;
    } padded[] = {{"          42", 0}, {"42", 0}, {"000000000042", 0}, {"42          ", 0},
                  {"         4 2", 996}, {"         42A", 996}, {"          43", 996}};
    for (const auto& c : padded) {
        SCOPED_TRACE(c.answered);
        const size_t approvedBefore = lib.approved().size();
        EXPECT_EQ(cancel("42", c.answered), c.code) << lib.lastAnswer;
        EXPECT_EQ(lib.approved().size(), approvedBefore + (c.code == 0 ? 1 : 0));
        if (c.code == 0) {
            // The RRN recorded is the one the check compared.
            const std::vector<std::string> fields = fieldsOf(lastRecord(lib));
            ASSERT_GT(fields.size(), kRrnField);
            const std::string a = c.answered;
            const size_t first = a.find_first_not_of(' ');
            EXPECT_EQ(fields[kRrnField], a.substr(first, a.find_last_not_of(' ') - first + 1)) << lastRecord(lib);
        }
    }
}

// A completion charges what its pre-authorisation approved. After one
// refused (the pin pad answered more than asked) or declined, it finds no
// record and never reaches the pin pad with the refused answer's amount;
// after an approved one it completes that one's amount. A cancel of the
// refused one goes out with the amount its record keeps.
TEST_P(IngAnswers, CompletionOnlyOfAnApprovedPreauthorisation) {
    const Oper preauth{"pre-authorisation", "9 10000 7", "1\x1b" "3\x1b" "643\x1b" "100.00\x1b", 1003, 10000, true};
    const auto tags = [](uint32_t code, uint64_t amount, uint32_t invoice) {
        return item("1F29", le(code, 2)) + item("9F02", bcd(amount)) + item("5F22", le(invoice, 1));
    };
    const auto preauthorise = [&](uint32_t invoice, uint64_t answered, const char* rc) {
        sim.setScript(scriptOf(preauth, Play{preauth.name, tags(preauth.code, answered, invoice), {rc}, 0, ""}));
        const int code = lib.request(1, preauth.line);
        EXPECT_TRUE(sim.waitScriptDone(10000));
        EXPECT_TRUE(sim.failures().empty()) << sim.failures().front();
        return code;
    };
    // The opening requests of the operation that reached the pin pad since
    // the frame count given.
    const auto opened = [&](size_t since, const std::string& prefix) {
        std::vector<std::string> out;
        const std::vector<std::string> frames = sim.frames();
        for (size_t i = since; i < frames.size(); ++i) {
            if (frames[i].rfind(prefix, 0) == 0)
                out.push_back(frames[i]);
        }
        return out;
    };
    const std::string completionPrefix = "1\x1b" "4\x1b";
    // A completion that must not reach the pin pad: the script would
    // approve it whatever its amount.
    const auto completeUnfound = [&](uint32_t invoice) {
        IngScript s;
        s.expectPrefix(completionPrefix)
            .exchange("BEGINTR:", "OK")
            .exchange("SETTAGS:" + tags(1004, 20000, invoice), "OK")
            .exchange("STORERC:00", "OK")
            .exchange("ENDTR", "OK");
        sim.setScript(s);
        const size_t before = sim.frameCount();
        const int code = lib.request(1, "10 0 " + std::to_string(invoice));
        EXPECT_NE(code, 0) << lib.lastAnswer;
        EXPECT_TRUE(opened(before, completionPrefix).empty()) << opened(before, completionPrefix).front();
    };

    ASSERT_EQ(preauthorise(11, 20000, "00"), 996) << lib.lastAnswer;
    std::vector<std::string> fields = fieldsOf(lastRecord(lib));
    ASSERT_GT(fields.size(), kResCodeField);
    EXPECT_EQ(fields[kAmountField], "20000");
    {
        SCOPED_TRACE("after a refused pre-authorisation");
        completeUnfound(11);
    }
    ASSERT_EQ(preauthorise(12, 10000, "05"), 5) << lib.lastAnswer;
    {
        SCOPED_TRACE("after a declined pre-authorisation");
        completeUnfound(12);
    }
    EXPECT_TRUE(lib.approved().empty());

    // The control: an approved pre-authorisation is completed for its amount.
    ASSERT_EQ(preauthorise(13, 10000, "00"), 0) << lib.lastAnswer;
    IngScript complete;
    complete.expectPrefix(completionPrefix + "643\x1b" "100.00\x1b")
        .exchange("BEGINTR:", "OK")
        .exchange("SETTAGS:" + tags(1004, 10000, 13), "OK")
        .exchange("STORERC:00", "OK")
        .exchange("ENDTR", "OK");
    sim.setScript(complete);
    EXPECT_EQ(lib.request(1, "10 0 13"), 0) << lib.lastAnswer;
    EXPECT_TRUE(sim.waitScriptDone(10000));
    EXPECT_TRUE(sim.failures().empty()) << sim.failures().front();

    // A cancel takes any record: the refused one's amount goes out.
    IngScript cancel;
    cancel.expectPrefix("1\x1b" "5\x1b" "643\x1b" "200.00\x1b").exchange("STORERC:05", "OK").exchange("ENDTR", "OK");
    sim.setScript(cancel);
    EXPECT_EQ(lib.request(1, "2 0 11"), 5) << lib.lastAnswer;
    EXPECT_TRUE(sim.waitScriptDone(10000));
    EXPECT_TRUE(sim.failures().empty()) << sim.failures().front();
}

INSTANTIATE_TEST_SUITE_P(Types, IngAnswers, ::testing::Values("ipp320", "castles"));

// A purchase approved for less than it asked, without a total of its own,
// is recorded and settled at what was approved.
TEST(IngSettlement, SumsTheApprovedTotal) {
    IngenicoSim sim{IngenicoSim::Line::Tcp};
    ASSERT_TRUE(sim.ok());
    Library lib;
    ASSERT_TRUE(lib.start("vantor.pinpad.type = ipp320\r\n" + Library::tcpLine(sim.port()) +
                          "host.prot = alone\r\nvantor.pinpad.resp = 0\r\nvantor.rec.orig = 0\r\n"));
    const auto play = [&](const Oper& op, const std::string& tags) {
        sim.setScript(scriptOf(op, Play{op.name, tags, {"00"}, 0, ""}));
        const int code = lib.request(1, op.line);
        EXPECT_TRUE(sim.waitScriptDone(10000));
        EXPECT_TRUE(sim.failures().empty()) << sim.failures().front();
        return code;
    };
    ASSERT_EQ(play(kPurchase, item("1F29", le(kPurchase.code, 2)) + item("9F02", bcd(5000)) + item("89", "A1B2C3")), 0)
        << lib.lastAnswer;
    const std::vector<std::string> fields = fieldsOf(lastRecord(lib));
    ASSERT_GT(fields.size(), kTotalField);
    EXPECT_EQ(fields[kAmountField], "5000");
    EXPECT_EQ(fields[kTotalField], "5000");
    ASSERT_EQ(play(kSettlement, item("1F29", le(kSettlement.code, 2))), 0) << lib.lastAnswer;
    const std::string report = pvtest::getFile(lib.work.at("repsettl.dat"));
    EXPECT_NE(report.find("ИТОГО: 50.00"), std::string::npos) << report;
    sim.stop();
}

// GETTAGS sends the cash register's terminal id; the pin pad's answer names
// its own (a pin pad that approved under another id approved all the same):
// the answer is approved and records the id it names.
TEST(IngTerminalId, TheAnswersTerminalIdIsRecorded) {
    IngenicoSim sim{IngenicoSim::Line::Tcp};
    ASSERT_TRUE(sim.ok());
    Library lib;
    ASSERT_TRUE(lib.start("vantor.pinpad.type = ipp320\r\n" + Library::tcpLine(sim.port()) +
                          "host.prot = alone\r\nvantor.pinpad.resp = 0\r\nvantor.pinpad.tid.1 = T0480016\r\n"));
    const std::string sent = item("9F1C", std::string("T0480016\0", 9));
    const struct {
        std::string answered;
        std::string recorded;
    } cases[] = {{"T0480016", "T0480016"},
                 {std::string("T0480016\0", 9), "T0480016"},
                 {"T0480016  ", "T0480016"},
                 {"T0480017", "T0480017"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answered);
        IngScript s;
        s.expectIf([](const std::string&) { return true; }, "the opening request")
            .exchange("BEGINTR:", "OK")
            .send("GETTAGS:")
            .expectIf([sent](const std::string& body) { return body.find(sent) != std::string::npos; },
                      "an answer with the terminal id")
            .exchange("SETTAGS:" + item("9F02", bcd(10000)) + item("9F1C", c.answered) + item("89", "A1B2C3"), "OK")
            .exchange("STORERC:00", "OK")
            .exchange("ENDTR", "OK");
        sim.setScript(s);
        EXPECT_EQ(lib.request(15, "1 1 10000 7"), 0) << lib.lastAnswer;
        EXPECT_TRUE(sim.waitScriptDone(10000));
        EXPECT_TRUE(sim.failures().empty()) << sim.failures().front();
        const std::vector<std::string> fields = fieldsOf(lastRecord(lib));
        ASSERT_FALSE(fields.empty());
        EXPECT_EQ(fields[0], c.recorded) << lastRecord(lib);
    }
    sim.stop();
}

// The host answers the first block only after the library's READ gave up;
// the pin pad then writes its second block. The host's late answer is
// dropped: the second READ hands the pin pad the answer to the second block.
TEST(IngHostRelay, LateAnswerToAnEarlierBlockIsDropped) {
    constexpr int kHostMs = 300;
    const std::string late = "0210 late answer to block 1";
    const std::string answer = "0210 answer to block 2";
    pvtest::HostSim::Options ho;
    // Well past the READ's wait, so the first READ finds nothing.
    ho.replies = {pvtest::HostSim::send(late, kHostMs + 1500), pvtest::HostSim::send(answer)};
    pvtest::HostSim host(ho);
    const std::string port = std::to_string(host.port());
    IngScript s;
    s.expectPrefix(kPurchase.openPrefix)
        .exchange("BEGINTR:", "OK")
        .exchange("CONNECT:4:127.0.0.1:" + port, "OK")
        .exchange("WRITE:4:0200 block 1", "OK")
        .exchange("READ:4:100", "4:")
        .hold()
        .exchange("WRITE:4:0200 block 2", "OK")
        .exchange("READ:4:100", "4:" + answer)
        .exchange("DISCONNECT:", "OK")
        .exchange("STORERC:00", "OK")
        .exchange("ENDTR", "OK");
    IngenicoSim sim(IngenicoSim::Line::Tcp, s);
    ASSERT_TRUE(sim.ok());
    vantortest::TestLibrary lib("pv_ingrelay_home", "pv_ingrelay_work");
    ASSERT_TRUE(lib.startWith("vantor.pinpad.type = ipp320\r\n" + vantortest::TestLibrary::tcpLine(sim.port()) +
                              "host.prot = simple\r\nhost.ip = 127.0.0.1\r\nhost.port = " + port +
                              "\r\nhost.timeout = " + std::to_string(kHostMs) +
                              "\r\nhost.connect.timeout = 2000\r\nvantor.pinpad.resp = 0\r\n"
                              "vantor.pinpad.tmout.start = 3000\r\nvantor.pinpad.recv.tmout = 10000\r\n"
                              "prot.sess.tmout.total = 20000\r\nui.dlg.pinpad = 0\r\nprot.state.flag = 0\r\n"));
    std::string result;
    std::thread run([&] { result = vaAuthRequest(lib.id(), 1, kPurchase.line.c_str()); });
    // The second block goes once the late answer has reached the library.
    const bool held = sim.waitHeld(10000);
    const bool lateSent = host.waitRepliesSent(1, 10000);
    sim.release();
    run.join();
    ASSERT_TRUE(held);
    ASSERT_TRUE(lateSent);
    EXPECT_TRUE(sim.waitScriptDone(10000));
    EXPECT_TRUE(sim.failures().empty()) << sim.failures().front();
    EXPECT_EQ(result.rfind("0 ", 0), 0u) << result;
    ASSERT_TRUE(host.waitRequests(2, 10000));
    EXPECT_EQ(host.requests()[1], "0200 block 2");
    lib.release();
    pvtest::scanRunFiles(lib.work.path);
    sim.stop();
    host.stop();
}

} // namespace
} // namespace answersingtest
