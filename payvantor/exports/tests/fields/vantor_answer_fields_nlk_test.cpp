// Every member of the nlk operation answer the driver weighs, through the
// exports: each played missing, given twice, in a form the member does not
// have and, where it names the request or carries money, disagreeing with
// it, for a payment and for a settlement; bodies that are no single JSON
// object; and an answer that was waiting on the line before the request.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "payvantor/exports/tests/fields/vantor_answer_fields_fixture.h"
#include "testing/nlk_sim/NlkSim.h"

namespace answerfields {
namespace {

using pvtest::NlkSim;

struct NlkRow {
    NlkRow(const char* n, std::string b, int c, std::string a = "", std::string t = "")
        : name(n), body(std::move(b)), code(c), amount(std::move(a)), total(std::move(t)) {}
    const char* name;
    std::string body;
    int code;
    std::string amount;
    std::string total;  // the total recorded (empty: not looked at)
};

constexpr size_t kTotal = 23 - 15;

const std::string kNlkConfig = "vantor.pinpad.type = nlkbase\r\nhost.connect.timeout = 2000\r\n";

// The answer's members in braces.
std::string object(const std::string& members) { return "{" + members + "}"; }

TEST(NlkAnswerFields, Payment) {
    const std::string op = "\"operation\":\"payment\"";
    const std::string rc = "\"responseCode\":0";
    const std::string amount = "\"amount\":\"101.50\"";
    const std::string rest = "\"authCode\":\"A1B2C3\",\"referenceNumber\":\"406700000025\"";
    const auto answer = [&](const std::string& o, const std::string& r, const std::string& a) {
        std::string m = o;
        for (const std::string& part : {r, a, rest}) {
            if (!part.empty())
                m += (m.empty() ? "" : ",") + part;
        }
        return object(m);
    };
    const std::vector<NlkRow> rows = {
        {"the plain approval", answer(op, rc, amount), 0, "10150"},
        {"a discount", answer(op, rc, "\"amount\":\"100.00\""), 0, "10000", "10000"},
        {"the plain approval's total", answer(op, rc, amount), 0, "10150", "10150"},
        {"an approval of nothing", answer(op, rc, "\"amount\":\"0.00\""), 996},
        {"an approval of nothing, in roubles alone", answer(op, rc, "\"amount\":\"0\""), 996},
        // the receipt the payment sent as its external_id: no answer member
        // is said to repeat it
        {"the receipt as sent", answer(op, rc, amount + ",\"external_id\":\"000000000025\""), 0, "10150"},
        {"the receipt without its zeros", answer(op, rc, amount + ",\"external_id\":\"25\""), 0, "10150"},
        {"another receipt", answer(op, rc, amount + ",\"external_id\":\"000000000026\""), 0, "10150"},
        {"no amount: the request's stands", answer(op, rc, ""), 0, "10150"},
        {"a response code as text", answer(op, "\"responseCode\":\"0\"", amount), 0, "10150"},
        // operation
        {"a refund's answer", answer("\"operation\":\"refund\"", rc, amount), 996},
        {"operation given twice", answer(op + ",\"operation\":\"refund\"", rc, amount), 996},
        // response code
        {"response code missing", answer(op, "", amount), 950},
        {"a decline", answer(op, "\"responseCode\":506", amount), 109},
        {"response code given twice", answer(op, rc + ",\"responseCode\":506", amount), 996},
        {"response code abc", answer(op, "\"responseCode\":\"abc\"", amount), 996},
        // amount
        {"amount larger", answer(op, rc, "\"amount\":\"200.00\""), 996},
        {"amount as a JSON number, in roubles", answer(op, rc, "\"amount\":20000"), 996},
        {"amount abc", answer(op, rc, "\"amount\":\"abc\""), 996},
        {"amount empty", answer(op, rc, "\"amount\":\"\""), 996},
        {"amount of three decimals", answer(op, rc, "\"amount\":\"1.234\""), 996},
        {"amount negative", answer(op, rc, "\"amount\":\"-1.00\""), 996},
        {"amount given twice", answer(op, rc, amount + ",\"amount\":\"1.00\""), 996},
        // other members
        {"RRN given twice", answer(op, rc, amount + ",\"referenceNumber\":\"406700000099\""), 996},
        // bodies that are no single object
        {"garbage after the JSON", answer(op, rc, amount) + "xyz", 996},
        {"a cut JSON", "{" + op + ",\"responseCo", 996},
        {"two objects", answer(op, rc, amount) + answer(op, rc, amount), 996},
    };
    for (const NlkRow& row : rows) {
        SCOPED_TRACE(row.name);
        NlkSim sim(NlkSim::Link::Tcp, {NlkSim::expectFrame({"\"operation\":\"payment\"", "\"amount\":\"101.50\""}),
                                       NlkSim::sendFrame(row.body)});
        ASSERT_TRUE(sim.ok());
        Library lib;
        ASSERT_TRUE(lib.start(kNlkConfig + Library::tcpLine(sim.port())));
        expectOutcome(lib, lib.request(15, "1 1 10150 25"), row.code, row.amount);
        if (!row.total.empty()) {
            const auto recs = records(lib);
            ASSERT_EQ(1u, recs.size());
            EXPECT_EQ(row.total, field(recs[0], kTotal));
        }
        // A refusal of what the pin pad plainly answered keeps what it gave.
        if (row.code == 996 && (row.body.find("200.00") != std::string::npos || row.body.find("refund") !=
                                                                                      std::string::npos) &&
            row.body.find("payment\",\"operation") == std::string::npos) {
            const auto recs = records(lib);
            ASSERT_EQ(1u, recs.size());
            EXPECT_EQ("406700000025", field(recs[0], kRrn));
        }
        EXPECT_TRUE(sim.failures().empty()) << sim.failures().front();
        sim.stop();
    }
}

TEST(NlkAnswerFields, Settlement) {
    const std::string ok = "\"operation\":\"reconciliation\",\"responseCode\":0";
    const std::vector<NlkRow> rows = {
        {"the plain approval", object(ok), 0},
        {"a total above any request", object(ok + ",\"amount\":\"999999.00\""), 0},
        {"a payment's answer", object("\"operation\":\"payment\",\"responseCode\":0"), 996},
        {"response code missing", object("\"operation\":\"reconciliation\""), 950},
        {"response code abc", object("\"operation\":\"reconciliation\",\"responseCode\":\"abc\""), 996},
        {"response code given twice", object(ok + ",\"responseCode\":506"), 996},
        {"total abc", object(ok + ",\"amount\":\"abc\""), 996},
        {"garbage after the JSON", object(ok) + "}", 996},
    };
    for (const NlkRow& row : rows) {
        SCOPED_TRACE(row.name);
        NlkSim sim(NlkSim::Link::Tcp,
                   {NlkSim::expectFrame({"\"payment\""}),
                    NlkSim::sendFrame("{\"operation\":\"payment\",\"responseCode\":0,\"referenceNumber\":\"1\"}")});
        ASSERT_TRUE(sim.ok());
        Library lib;
        ASSERT_TRUE(lib.start(kNlkConfig + Library::tcpLine(sim.port())));
        ASSERT_EQ(0, lib.request(15, "1 1 10150 25")) << lib.lastAnswer;
        const std::string day = lib.trans();
        ASSERT_FALSE(day.empty());
        sim.setScript({NlkSim::expectFrame({"\"reconciliation\""}), NlkSim::sendFrame(row.body)});
        EXPECT_EQ(row.code, lib.request(15, "1 4 0 27")) << lib.lastAnswer;
        if (row.code == 0)
            EXPECT_EQ("", lib.trans());
        else
            EXPECT_EQ(day, lib.trans()) << "a settlement not approved emptied the records";
        EXPECT_TRUE(sim.failures().empty()) << sim.failures().front();
        sim.stop();
    }
}

// The pin pad's late answer to an earlier payment waits on the line when the
// request goes out: it is read off and dropped, and the answer to this
// request decides.
TEST(NlkAnswerFields, AnswerWaitingBeforeTheRequestIsNoAnswer) {
    // The pin pad sends an old approval as soon as the line opens. The case
    // counts only when that approval really came before the request: a run
    // in which the test's pin pad was held up past the driver's request
    // played another case and is run again.
    bool played = false;
    for (int attempt = 0; attempt < 5 && !played; ++attempt) {
        NlkSim sim(NlkSim::Link::Tcp,
                   {NlkSim::sendFrameFirst("{\"operation\":\"payment\",\"responseCode\":0,\"amount\":\"101.50\"}"),
                    NlkSim::expectFrame({"\"operation\":\"payment\"", "\"amount\":\"101.50\""}),
                    NlkSim::sendFrame("{\"operation\":\"payment\",\"responseCode\":506}")});
        ASSERT_TRUE(sim.ok());
        Library lib;
        ASSERT_TRUE(lib.start(kNlkConfig + Library::tcpLine(sim.port())));
        const int code = lib.request(15, "1 1 10150 25");
        ASSERT_TRUE(sim.waitScriptsDone(10000));
        if (sim.sentAfterTheDriver())
            continue;
        played = true;
        expectOutcome(lib, code, 109);
        EXPECT_NE(std::string::npos, lib.logText().find("The request to the pin pad: "));
        EXPECT_TRUE(sim.failures().empty()) << sim.failures().front();
        sim.stop();
    }
    EXPECT_TRUE(played) << "the old answer never came before the request";
}

} // namespace
} // namespace answerfields
