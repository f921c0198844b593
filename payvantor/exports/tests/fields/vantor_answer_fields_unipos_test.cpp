// Every field of the Unipos result, through the exports: each played missing,
// given twice with another value, in a form the field does not have and,
// where it names the request or carries money, disagreeing with it, for a
// purchase and for a settlement. Only the plain approval and a discount
// approve; a settlement that is not plainly approved keeps the day's
// records.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "prot/impl/pinpad/factory/PrPinpadFactory.h"
#include "prot/impl/pinpad/unipos/ProtUniposMain.h"
#include "testing/unipos_sim/UniposSim.h"
#include "payvantor/exports/tests/fields/vantor_answer_fields_fixture.h"

namespace answerfields {
namespace {

using pvtest::UniFields;
using pvtest::UniposSim;
using pvtest::UniScript;

struct UniRow {
    UniRow(const char* n, UniFields f, int c, std::string a = "", std::string t = "")
        : name(n), fields(std::move(f)), code(c), amount(std::move(a)), tail(std::move(t)) {}
    const char* name;
    UniFields fields;
    int code;
    // For an approval of the purchase: the amount recorded.
    std::string amount;
    // Bytes after the fields (a record cut inside).
    std::string tail;
};

// The fields of the row but those with the id; then the extra ones.
UniFields without(const UniFields& base, int id, const UniFields& extra = {}) {
    UniFields out;
    for (const auto& f : base) {
        if (f.first != id)
            out.push_back(f);
    }
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}
UniFields with(const UniFields& base, const UniFields& extra) { return without(base, -1, extra); }

// A code of no approval that the rows do not fix.
constexpr int kNoApproval = -1;

// The rows whose answer can be read but is not this request's.
bool isDisagreeing(const std::string& name) {
    return name.rfind("another", 0) == 0 || name == "amount larger" || name.rfind("currency 8", 0) == 0 ||
           name.rfind("currency 9", 0) == 0;
}

const char kConfig[] = "vantor.pinpad.type = unipos\r\nhost.adr = pp\r\nvantor.pinpad.tid.0 = 12345678\r\n";

class UniSlot {
public:
    UniSlot() {
        prot::impl::pinpad::PrPinpadFactory::setDriverClass<prot::impl::pinpad::unipos::ProtUniposMain>(
            prot::impl::pinpad::PrPinpadFactory::PROT_ID_UNIPOS);
    }
};

void giveRow(UniScript& s, const UniRow& row) {
    if (row.tail.empty())
        s.give(row.fields);
    else
        s.raw(UniposSim::frame(UniposSim::body(row.fields) + row.tail)).expectAck();
    s.expectEot();
}

TEST(UniposAnswerFields, Purchase) {
    UniSlot slot;
    const UniFields ok = {{25, "1"},         {39, "1"},        {15, "00"},       {0, "10000"},
                          {4, "643"},        {26, "000000000007"}, {27, "12345678"}, {13, "123456"},
                          {14, "406712345678"}, {6, "20261217123456"}};
    const std::vector<UniRow> rows = {
        {"the plain approval", ok, 0, "10000"},
        {"a discount", without(ok, 0, {{0, "9000"}}), 0, "9000"},
        {"numbers with other leading zeros", without(without(ok, 26, {{26, "7"}}), 25, {{25, "01"}}), 0, "10000"},
        {"the same field given twice alike", with(ok, {{39, "1"}}), 0, "10000"},
        {"no amount: the request's stands", without(ok, 0), 0, ""},
        // operation
        {"operation given twice", with(ok, {{25, "4"}}), 996},
        {"operation not a number", without(ok, 25, {{25, "1x"}}), 996},
        {"another operation", without(ok, 25, {{25, "4"}}), 996},
        // status
        {"status missing", without(ok, 39), kNoApproval},
        {"status given twice", with(ok, {{39, "2"}}), 996},
        {"status with a blank", without(ok, 39, {{39, " 1"}}), 996},
        {"status empty", without(ok, 39, {{39, ""}}), 996},
        {"status a decline", without(without(ok, 15), 39, {{39, "16"}, {15, "05"}}), 5},
        // host code
        {"host code given twice", with(ok, {{15, "05"}}), 996},
        {"host code no number", without(ok, 15, {{15, "X5"}}), 957},
        // amount
        {"amount larger", without(ok, 0, {{0, "20000"}}), 996},
        {"amount given twice", with(ok, {{0, "9000"}}), 996},
        {"amount abc", without(ok, 0, {{0, "abc"}}), 996},
        {"amount empty", without(ok, 0, {{0, ""}}), 996},
        {"amount of 19 digits", without(ok, 0, {{0, "0000000000000010000"}}), 996},
        // currency
        {"currency 840", without(ok, 4, {{4, "840"}}), 996},
        {"currency 978", without(ok, 4, {{4, "978"}}), 996},
        {"currency of two digits", without(ok, 4, {{4, "43"}}), 996},
        {"currency given twice", with(ok, {{4, "840"}}), 996},
        {"currency 810, the rouble's other code", without(ok, 4, {{4, "810"}}), 0, "10000"},
        {"currency 000", without(ok, 4, {{4, "000"}}), 996},
        // an approval of nothing
        {"amount zero", without(ok, 0, {{0, "0"}}), 996},
        {"amount of zeros", without(ok, 0, {{0, "000000000000"}}), 996},
        // receipt and terminal: no repeat of the request's, read in their form
        {"another receipt", without(ok, 26, {{26, "000000000008"}}), 0},
        {"receipt not a number", without(ok, 26, {{26, "7a"}}), 996},
        {"receipt given twice", with(ok, {{26, "8"}}), 996},
        {"another terminal", without(ok, 27, {{27, "87654321"}}), 0},
        {"terminal given twice", with(ok, {{27, "87654321"}}), 996},
        // other fields
        {"RRN given twice", with(ok, {{14, "406700000000"}}), 996},
        {"authorisation code given twice", with(ok, {{13, "654321"}}), 996},
        {"a record cut inside", ok, 996, "", std::string("\x00\x05\x00" "12", 6)},
        {"a record cut in its length", ok, 996, "", std::string("\x00\x05", 2)},
    };
    for (const UniRow& row : rows) {
        SCOPED_TRACE(row.name);
        UniScript s;
        s.take({{0, "10000"}, {25, "1"}});
        giveRow(s, row);
        UniposSim sim(UniposSim::Line::Tcp, s);
        ASSERT_TRUE(sim.ok());
        Library lib;
        ASSERT_TRUE(lib.start(kConfig + Library::tcpLine(sim.port())));
        expectOutcome(lib, lib.request(1, "1 10000 7"), row.code, row.amount);
        if (row.code == 0 && row.amount.empty()) {
            const auto recs = records(lib);
            ASSERT_EQ(1u, recs.size());
            EXPECT_EQ("10000", field(recs[0], kAmount));
        }
        // A refusal of what the pin pad answered keeps what it answered:
        // the transaction can be found by its RRN.
        if (row.code == 996 && isDisagreeing(row.name)) {
            const auto recs = records(lib);
            ASSERT_EQ(1u, recs.size());
            EXPECT_EQ("406712345678", field(recs[0], kRrn));
        }
        sim.stop();
    }
}

// The status queries of a fast-payment purchase and refund ask with the
// original's amount: their answer's amount is bounded by it as the
// purchase's is.
TEST(UniposAnswerFields, StatusQueriesAreBoundedByTheirAmount) {
    UniSlot slot;
    struct StatusRow {
        int oper;
        const char* ppCode;
        const char* amount;
        int code;
    };
    const StatusRow rows[] = {
        {75, "1", "10000", 0}, {75, "1", "20000", 996}, {75, "1", "0", 996},
        {76, "29", "10000", 0}, {76, "29", "20000", 996},
    };
    for (const StatusRow& row : rows) {
        SCOPED_TRACE(std::to_string(row.oper) + " answering " + row.amount);
        UniScript s;
        s.take({{0, "10000"}, {25, row.ppCode}});
        s.give({{25, row.ppCode}, {39, "1"}, {15, "00"}, {0, row.amount}, {4, "643"}, {27, "12345678"},
                {14, "406712345678"}});
        s.expectEot();
        UniposSim sim(UniposSim::Line::Tcp, s);
        ASSERT_TRUE(sim.ok());
        Library lib;
        ASSERT_TRUE(lib.start(kConfig + Library::tcpLine(sim.port())));
        EXPECT_EQ(row.code, lib.request(1, std::to_string(row.oper) + " 10000 7")) << lib.lastAnswer;
        sim.stop();
    }
}

TEST(UniposAnswerFields, Settlement) {
    UniSlot slot;
    const UniFields ok = {{25, "59"}, {39, "1"}, {15, "00"}, {27, "12345678"}};
    const std::vector<UniRow> rows = {
        {"the plain approval", ok, 0},
        {"a total above any request", with(ok, {{0, "99999900"}, {4, "643"}}), 0},
        {"a purchase's result", without(ok, 25, {{25, "1"}}), 996},
        {"operation given twice", with(ok, {{25, "1"}}), 996},
        {"status given twice", with(ok, {{39, "16"}}), 996},
        {"status with a blank", without(ok, 39, {{39, "1 "}}), 996},
        {"total abc", with(ok, {{0, "abc"}}), 996},
        {"currency 840", with(ok, {{4, "840"}}), 996},
        {"another terminal", without(ok, 27, {{27, "87654321"}}), 0},
        {"a record cut inside", ok, 996, "", std::string("\x00\x05\x00" "12", 6)},
    };
    const UniFields purchase = {{25, "1"}, {39, "1"}, {15, "00"}, {0, "10000"}, {14, "406712345678"}};
    for (const UniRow& row : rows) {
        SCOPED_TRACE(row.name);
        UniScript s;
        s.take({{25, "1"}}).give(purchase).expectEot();
        UniposSim sim(UniposSim::Line::Tcp, s);
        ASSERT_TRUE(sim.ok());
        Library lib;
        ASSERT_TRUE(lib.start(kConfig + Library::tcpLine(sim.port())));
        ASSERT_EQ(0, lib.request(1, "1 10000 7")) << lib.lastAnswer;
        const std::string day = lib.trans();
        ASSERT_FALSE(day.empty());
        UniScript settle;
        settle.take({{25, "59"}});
        giveRow(settle, row);
        sim.setScript(settle);
        const int code = lib.request(1, "4 0 8");
        if (row.code == kNoApproval)
            EXPECT_NE(0, code) << lib.lastAnswer;
        else
            EXPECT_EQ(row.code, code) << lib.lastAnswer;
        if (row.code == 0)
            EXPECT_EQ("", lib.trans());
        else
            EXPECT_EQ(day, lib.trans()) << "a settlement not approved emptied the records";
        sim.stop();
    }
}

} // namespace
} // namespace answerfields
