// Every value of the final answer of the Castles driver (the local pin-pad
// server's comma-separated receipt parameters) weighed by the answer check:
// each missing, in a form it does not have and, where it names the request
// or carries money, disagreeing with it, for a purchase and for a
// settlement. Only the plain approval and a discount approve; a refusal is
// the receipt's code, never 000. (No pin-pad type leads to this driver, so
// its steps run on the session double.)
#include <string>
#include <utility>
#include <vector>

#include "prot/base/ReceiptFields.h"
#include "prot/impl/pinpad/castles/tests/castles_drv_fixture.h"

namespace castlesfields {
namespace {

using castlestest::CastlesDrv;
using pvtest::CastlesSim;
using namespace prot::base;

// The values of parameters 15 to 48, by parameter id.
using Values = std::vector<std::pair<int, std::string>>;

// Places each value by its parameter id less F_TID, so the order of the list does not matter, and
// an id that is not listed stays empty but keeps its comma: the result has 34 values and 33
// commas. The index is not checked, so an id must lie between F_TID and F_TID + 33.
std::string body(const Values& values) {
    std::vector<std::string> v(34);
    for (const auto& [id, text] : values)
        v[static_cast<size_t>(id - F_TID)] = text;
    std::string out;
    for (size_t i = 0; i < v.size(); ++i)
        out += (i ? "," : "") + v[i];
    return out;
}

// Drops the entries with the id and adds the new one at the end, which body() allows because it
// places by id. An id the base does not hold, such as F_TRANSACTIONFEE, is simply added. The base
// is left as it was, so calls can be nested to change several values.
Values replaced(const Values& base, int id, const std::string& text) {
    Values out;
    for (const auto& v : base) {
        if (v.first != id)
            out.push_back(v);
    }
    out.emplace_back(id, text);
    return out;
}

// One answer and the result code it must lead to, 0 being an approval.
struct Row {
    Row(const char* n, Values v, int c) : name(n), values(std::move(v)), code(c) {}
    const char* name;
    Values values;
    int code;
};

class CastlesAnswerFields : public CastlesDrv {
protected:
    // Runs each row as an exchange of its own: a simulator with a single final frame, the host
    // parameters naming its port, then a new driver. The session itself is kept from row to row,
    // so the request accepted before play() holds for all of them.
    void play(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            CastlesSim sim({CastlesSim::frame(0, body(row.values))});
            serverAt(sim.port());
            // Without this, driver() would hand back the driver of the row before.
            drv.reset();
            ASSERT_TRUE(driver()->doGetParams());
            ASSERT_TRUE(driver()->doSendRecvHost1());
            // The return value is left aside, since many rows expect a refusal; the codes below
            // decide.
            driver()->doHndlResult();
            // The code has to be the same in the runtime and in the receipt, so that neither shows
            // an approval the other refuses.
            EXPECT_EQ(row.code, rt.getRtResultCode());
            EXPECT_EQ(row.code, s->getSessReceipt()->getResultCode());
            sim.stop();
        }
    }
};

// The request is the fixture's "1 10000 25", so amounts are weighed against 10000.
TEST_F(CastlesAnswerFields, Purchase) {
    const Values ok = {{F_TID, "20450002"}, {F_ECRID, "001"}, {F_ECRRNMB, "000000000025"}, {F_AMOUNT, "10000"},
                       {F_TOTAL, "10000"},  {F_CURR, "643"},  {F_RESCOD, "000"},           {F_RRN, "406700000025"},
                       {F_RESCODTBX, "000"}, {F_VRESCODTBX, "OK"}};
    // The code tells which check refused: 996 for an amount, total, fee, currency or number that
    // is malformed or out of bounds, 955 for an F_RESCOD that contradicts the code 000, 957 for an
    // F_RESCODTBX that is empty or no number. With a fee of 100 the total may reach 10000 + 100 =
    // 10100, so 10200 fails; a C fee lowers the amount instead, 10000 - 150 = 9850, and gives no
    // room above 10000.
    play({
        {"the plain approval", ok, 0},
        {"a discount", replaced(ok, F_AMOUNT, "9000"), 0},
        {"a total with the fee on top", replaced(replaced(ok, F_TOTAL, "10100"), F_TRANSACTIONFEE, "100"), 0},
        {"a total above the amount and the fee", replaced(replaced(ok, F_TOTAL, "10200"), F_TRANSACTIONFEE, "100"), 996},
        {"a fee abc", replaced(ok, F_TRANSACTIONFEE, "abc"), 996},
        {"a discount fee", replaced(replaced(ok, F_AMOUNT, "9850"), F_TRANSACTIONFEE, "C150"), 0},
        {"a discount fee, the total as asked", replaced(ok, F_TRANSACTIONFEE, "C150"), 0},
        {"a fee C alone", replaced(ok, F_TRANSACTIONFEE, "C"), 0},
        {"a discount fee raises no total", replaced(replaced(ok, F_TOTAL, "10150"), F_TRANSACTIONFEE, "C150"), 996},
        {"a fee D150", replaced(ok, F_TRANSACTIONFEE, "D150"), 996},
        {"a fee c150", replaced(ok, F_TRANSACTIONFEE, "c150"), 996},
        {"currency 810 for 643", replaced(ok, F_CURR, "810"), 0},
        {"currency 000", replaced(ok, F_CURR, "000"), 996},
        {"an amount of nothing", replaced(replaced(ok, F_AMOUNT, "0"), F_TOTAL, "0"), 996},
        {"an amount of nothing, all of it the discount",
         replaced(replaced(replaced(ok, F_AMOUNT, "0"), F_TOTAL, "0"), F_TRANSACTIONFEE, "C10000"), 0},
        {"numbers without their zeros", replaced(replaced(ok, F_ECRID, "1"), F_ECRRNMB, "25"), 0},
        {"no amount", replaced(ok, F_AMOUNT, ""), 0},
        // The register and receipt numbers are read in their form only.
        {"another register", replaced(ok, F_ECRID, "002"), 0},
        {"register abc", replaced(ok, F_ECRID, "abc"), 996},
        {"another receipt", replaced(ok, F_ECRRNMB, "26"), 0},
        {"receipt not a number", replaced(ok, F_ECRRNMB, "R1"), 996},
        {"amount larger", replaced(ok, F_AMOUNT, "20000"), 996},
        {"amount abc", replaced(ok, F_AMOUNT, "abc"), 996},
        {"amount of 19 digits", replaced(ok, F_AMOUNT, "0000000000000010000"), 996},
        {"total abc", replaced(ok, F_TOTAL, "abc"), 996},
        {"currency 840", replaced(ok, F_CURR, "840"), 996},
        {"currency of two digits", replaced(ok, F_CURR, "43"), 996},
        {"a code mark of a decline", replaced(ok, F_RESCOD, "051"), 955},
        {"a code mark that is no number", replaced(ok, F_RESCOD, "x"), 955},
        {"a decline", replaced(replaced(ok, F_RESCODTBX, "051"), F_RESCOD, "051"), 51},
        {"result code missing", replaced(ok, F_RESCODTBX, ""), 957},
        {"result code abc", replaced(ok, F_RESCODTBX, "abc"), 957},
    });
}

TEST_F(CastlesAnswerFields, Settlement) {
    // Replaces the fixture's purchase before play() makes the first driver.
    accept("4 0 27");
    // Holds no amount, total or currency, so the rows below add these rather than change them.
    const Values ok = {{F_TID, "20450002"}, {F_ECRID, "001"}, {F_RESCOD, "000"}, {F_RESCODTBX, "000"},
                       {F_VRESCODTBX, "OK"}};
    // With a request amount of 0 there is nothing to compare a total with, so 99999900 passes. The
    // form is still checked: a total of abc and currency 840 give 996 as in a purchase.
    play({
        {"the plain approval", ok, 0},
        {"a total above any request", replaced(replaced(ok, F_AMOUNT, "99999900"), F_TOTAL, "99999900"), 0},
        {"another register", replaced(ok, F_ECRID, "002"), 0},
        {"total abc", replaced(ok, F_TOTAL, "abc"), 996},
        {"currency 840", replaced(ok, F_CURR, "840"), 996},
        {"a code mark of a decline", replaced(ok, F_RESCOD, "051"), 955},
        {"result code missing", replaced(ok, F_RESCODTBX, ""), 957},
    });
}

} // namespace
} // namespace castlesfields
