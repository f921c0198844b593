// Every key of the Orvena answer the bridge weighs, through the exports and
// the stand-in KOLVA library: each played missing, given twice, in a form the
// key does not have and, where it names the request or carries money,
// disagreeing with it, for a purchase and for a settlement; and the record of
// an answer that repeats none of the request's numbers, which a later cancel
// by receipt number still finds.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "payvantor/exports/tests/fields/vantor_answer_fields_fixture.h"
#include "testing/kolva_standin/kolva_standin_ctl.h"

namespace answerfields {
namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

struct OrvRow {
    OrvRow(const char* n, Lines l, int c, std::string a = "") : name(n), lines(std::move(l)), code(c), amount(std::move(a)) {}
    const char* name;
    Lines lines;
    int code;
    std::string amount;
};

Lines withoutKey(const Lines& base, const std::string& key, const Lines& extra = {}) {
    Lines out;
    for (const auto& l : base) {
        if (l.first != key)
            out.push_back(l);
    }
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}
Lines withKey(const Lines& base, const Lines& extra) { return withoutKey(base, "", extra); }

std::string script(const Lines& lines) {
    std::string s;
    for (const auto& l : lines)
        s += "params=" + l.first + "=" + l.second + "\n";
    return s;
}

// A library of the exports on the stand-in KOLVA library.
class OrvenaLibrary {
public:
    OrvenaLibrary() {
        pvtest::putFile(cfg, "x\n");
        started = lib.start("vantor.pinpad.type = orvena\r\nprot.pinpad.orvena.dll = " + std::string(PV_TEST_LIB_DIR) +
                            "/kolva_standin.so\r\nprot.pinpad.orvena.cfg = " + cfg +
                            "\r\nvantor.pinpad.tid.0 = 12345678\r\n");
    }
    bool answer(const std::string& text) { return kolva_standin::writeScript(dir.path, text); }
    // The request text of the last call of the library.
    std::string lastRequest() const {
        std::string out;
        for (const kolva_standin::Call& c : kolva_standin::readJournal(dir.path)) {
            if (c.function == "KOLVA_Proc")
                out = c.request;
        }
        return out;
    }

    pvtest::TempDir dir{"pv_fields_orv"};
    std::string cfg = dir.at("orvena.cfg");
    Library lib;
    bool started = false;
};

const Lines kPurchase = {{"Approve", "Y"},       {"ECRReceiptNumber", "000000000025"}, {"ECRnumber", "001"},
                         {"MessageID", "PUR"},   {"ResponseCode", "00"},               {"TransactionAmount", "101"},
                         {"Currency", "643"},    {"RRN", "406700000025"}};

TEST(OrvenaAnswerFields, Purchase) {
    const Lines& ok = kPurchase;
    const std::vector<OrvRow> rows = {
        {"the plain approval", ok, 0, "101"},
        {"a discount", withoutKey(ok, "TransactionAmount", {{"TransactionAmount", "90"}}), 0, "90"},
        {"numbers without their leading zeros",
         withoutKey(withoutKey(ok, "ECRReceiptNumber", {{"ECRReceiptNumber", "25"}}), "ECRnumber", {{"ECRnumber", "1"}}),
         0, "101"},
        {"no Approve: the response code decides", withoutKey(ok, "Approve"), 0, "101"},
        {"the family's own answer, repeating nothing", {{"ResponseCode", "00"}, {"RRN", "406700000025"}}, 0, "101"},
        {"Success beside the approval", withKey(ok, {{"Success", "1"}}), 0, "101"},
        // message id
        {"a refund's answer", withoutKey(ok, "MessageID", {{"MessageID", "REF"}}), 996},
        {"message id given twice", withKey(ok, {{"MessageID", "REF"}}), 996},
        // register and receipt
        {"another register", withoutKey(ok, "ECRnumber", {{"ECRnumber", "002"}}), 996},
        {"register abc", withoutKey(ok, "ECRnumber", {{"ECRnumber", "abc"}}), 996},
        {"another receipt", withoutKey(ok, "ECRReceiptNumber", {{"ECRReceiptNumber", "000000000026"}}), 996},
        {"receipt not a number", withoutKey(ok, "ECRReceiptNumber", {{"ECRReceiptNumber", "25x"}}), 996},
        {"receipt given twice", withKey(ok, {{"ECRReceiptNumber", "25"}}), 996},
        // money
        {"amount larger", withoutKey(ok, "TransactionAmount", {{"TransactionAmount", "20000"}}), 996},
        {"amount abc", withoutKey(ok, "TransactionAmount", {{"TransactionAmount", "abc"}}), 996},
        {"amount empty", withoutKey(ok, "TransactionAmount", {{"TransactionAmount", ""}}), 996},
        {"amount given twice", withKey(ok, {{"TransactionAmount", "90"}}), 996},
        {"currency 840", withoutKey(ok, "Currency", {{"Currency", "840"}}), 996},
        {"currency of two digits", withoutKey(ok, "Currency", {{"Currency", "64"}}), 996},
        {"currency 810, the rouble's other code", withoutKey(ok, "Currency", {{"Currency", "810"}}), 0, "101"},
        {"currency 000", withoutKey(ok, "Currency", {{"Currency", "000"}}), 996},
        {"an approval of nothing", withoutKey(ok, "TransactionAmount", {{"TransactionAmount", "0"}}), 996},
        // the response code and the marks
        {"response code missing", withoutKey(ok, "ResponseCode"), 996},
        {"response code empty", withoutKey(ok, "ResponseCode", {{"ResponseCode", ""}}), 996},
        {"response code abc", withoutKey(ok, "ResponseCode", {{"ResponseCode", "abc"}}), 996},
        {"response code given twice", withKey(ok, {{"ResponseCode", "05"}}), 996},
        {"a decline", withoutKey(withoutKey(ok, "Approve", {{"Approve", "N"}}), "ResponseCode", {{"ResponseCode", "05"}}),
         5},
        {"Approve=N beside 00", withoutKey(ok, "Approve", {{"Approve", "N"}}), 955},
        {"Success=0 beside 00", withKey(ok, {{"Success", "0"}}), 955},
        {"Approve given twice", withKey(ok, {{"Approve", "N"}}), 996},
        {"RRN given twice", withKey(ok, {{"RRN", "406700000099"}}), 996},
        {"no answer lines at all", {}, 996},
    };
    for (const OrvRow& row : rows) {
        SCOPED_TRACE(row.name);
        OrvenaLibrary orv;
        ASSERT_TRUE(orv.started);
        ASSERT_TRUE(orv.answer(script(row.lines)));
        expectOutcome(orv.lib, orv.lib.request(15, "1 1 101 25"), row.code, row.amount);
        const auto recs = records(orv.lib);
        if (row.code == 0) {
            ASSERT_EQ(1u, recs.size());
            EXPECT_EQ("000000000025", field(recs[0], kReceipt));
        }
        // A refusal of what the terminal plainly answered keeps what it gave.
        if (row.code == 996 && (row.name == std::string("amount larger") || row.name == std::string("currency 840"))) {
            ASSERT_EQ(1u, recs.size());
            EXPECT_EQ("406700000025", field(recs[0], kRrn));
        }
    }
}

TEST(OrvenaAnswerFields, Settlement) {
    const Lines ok = {{"MessageID", "STL"}, {"ECRnumber", "001"}, {"ResponseCode", "00"}};
    const std::vector<OrvRow> rows = {
        {"the plain approval", ok, 0},
        {"a total above any request", withKey(ok, {{"TransactionAmount", "99999900"}, {"Currency", "643"}}), 0},
        {"a purchase's answer", withoutKey(ok, "MessageID", {{"MessageID", "PUR"}}), 996},
        {"another register", withoutKey(ok, "ECRnumber", {{"ECRnumber", "002"}}), 996},
        {"response code missing", withoutKey(ok, "ResponseCode"), 996},
        {"response code empty", withoutKey(ok, "ResponseCode", {{"ResponseCode", ""}}), 996},
        {"response code abc", withoutKey(ok, "ResponseCode", {{"ResponseCode", "abc"}}), 996},
        {"response code given twice", withKey(ok, {{"ResponseCode", "05"}}), 996},
        {"no answer lines at all", {}, 996},
        {"Approve=N beside 00", withKey(ok, {{"Approve", "N"}}), 955},
        {"total abc", withKey(ok, {{"TransactionAmount", "abc"}}), 996},
        {"currency 840", withKey(ok, {{"Currency", "840"}}), 996},
    };
    for (const OrvRow& row : rows) {
        SCOPED_TRACE(row.name);
        OrvenaLibrary orv;
        ASSERT_TRUE(orv.started);
        ASSERT_TRUE(orv.answer(script(kPurchase)));
        ASSERT_EQ(0, orv.lib.request(15, "1 1 101 25")) << orv.lib.lastAnswer;
        const std::string day = orv.lib.trans();
        ASSERT_FALSE(day.empty());
        ASSERT_TRUE(orv.answer(script(row.lines)));
        EXPECT_EQ(row.code, orv.lib.request(15, "1 4 0 27")) << orv.lib.lastAnswer;
        if (row.code == 0)
            EXPECT_EQ("", orv.lib.trans());
        else
            EXPECT_EQ(day, orv.lib.trans()) << "a settlement not approved emptied the records";
    }
}

// The terminal's own purchase answer repeats none of the request's numbers:
// the record holds the request's, and the cancel by the receipt number finds
// it and sends its RRN.
TEST(OrvenaAnswerFields, CancelFindsTheRecordOfAnAnswerThatRepeatsNoNumbers) {
    OrvenaLibrary orv;
    ASSERT_TRUE(orv.started);
    ASSERT_TRUE(orv.answer("params=ResponseCode=00\nparams=RRN=406700000025\n"));
    ASSERT_EQ(0, orv.lib.request(15, "1 1 101 25")) << orv.lib.lastAnswer;
    ASSERT_TRUE(orv.answer("params=ResponseCode=00\n"));
    orv.lib.request(15, "1 2 101 25");
    const std::string cancel = orv.lastRequest();
    EXPECT_NE(std::string::npos, cancel.find("MessageID=VOI\n")) << cancel;
    EXPECT_NE(std::string::npos, cancel.find("TrxID=406700000025\n")) << cancel;
}

} // namespace
} // namespace answerfields
