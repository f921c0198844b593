// The nlk answer's member names read once: a name that holds a zero byte or
// another control byte names no member the driver knows, for the check and
// for what it records alike, so the answer cannot be read; on every
// operation a decline stays a decline and a settlement not approved keeps
// the day's records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payvantor/exports/tests/fields/vantor_answer_fields_fixture.h"
#include "testing/nlk_sim/NlkSim.h"

namespace answerfields {
namespace {

using pvtest::NlkSim;

const std::string kNamesNlkConfig = "vantor.pinpad.type = nlkbase\r\nhost.connect.timeout = 2000\r\n";

struct NamesOper {
    const char* name;     // the operation the answer names
    const char* line;     // the request line
    const char* expects;  // a piece of the request the pin pad must get
};

const NamesOper kNamesOpers[] = {
    {"payment", "1 1 10150 25", "\"amount\":\"101.50\""},
    {"refund", "1 3 10150 25", "\"amount\":\"101.50\""},
    {"reversal", "1 2 10150 25 123456789012", "\"referenceNumber\":\"123456789012\""},
    {"reconciliation", "1 4 0 27", "\"reconciliation\""},
};

// One request answered with the body; its code.
int namesAnswered(Library& lib, NlkSim& sim, const NamesOper& op, const std::string& body) {
    sim.setScript({NlkSim::expectFrame({std::string("\"operation\":\"") + op.name + "\"", op.expects}),
                   NlkSim::sendFrame(body)});
    return lib.request(15, op.line);
}

// A day with one approved payment, so that a settlement has records to keep.
std::string namesDayWithAPayment(Library& lib, NlkSim& sim) {
    sim.setScript({NlkSim::expectFrame({"\"payment\""}),
                   NlkSim::sendFrame("{\"operation\":\"payment\",\"responseCode\":0,\"referenceNumber\":\"1\"}")});
    EXPECT_EQ(0, lib.request(15, "1 1 10150 25")) << lib.lastAnswer;
    return lib.trans();
}

TEST(NlkAnswerNames, ControlByteInANameMakesTheAnswerUnreadable) {
    const struct {
        const char* name;
        std::string members;  // behind the operation
        int code;             // 0: approved
    } rows[] = {
        {"the plain approval", ",\"responseCode\":0", 0},
        {"a decline", ",\"responseCode\":506", 109},
        {"a decline with an approving code behind a zero byte", ",\"responseCode\":506,\"responseCode\\u0000\":0", 996},
        {"a decline with an approving code behind a control byte", ",\"responseCode\":506,\"responseCode\\u001f\":0",
         996},
        {"an approving code behind a zero byte alone", ",\"responseCode\\u0000\":0", 996},
        {"a control byte ahead of the name", ",\"responseCode\":506,\"\\u0001responseCode\":0", 996},
    };
    for (const NamesOper& op : kNamesOpers) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(op.name) + ": " + row.name);
            NlkSim sim(NlkSim::Link::Tcp);
            ASSERT_TRUE(sim.ok());
            Library lib;
            ASSERT_TRUE(lib.start(kNamesNlkConfig + Library::tcpLine(sim.port())));
            const bool settlement = std::string(op.name) == "reconciliation";
            const std::string day = settlement ? namesDayWithAPayment(lib, sim) : std::string();
            const int code =
                namesAnswered(lib, sim, op, std::string("{\"operation\":\"") + op.name + "\"" + row.members + "}");
            if (settlement) {
                EXPECT_EQ(row.code, code) << lib.lastAnswer;
                if (row.code == 0)
                    EXPECT_EQ("", lib.trans());
                else
                    EXPECT_EQ(day, lib.trans()) << "a settlement not approved emptied the records";
            } else {
                expectOutcome(lib, code, row.code);
            }
            EXPECT_TRUE(sim.failures().empty()) << sim.failures().front();
            sim.stop();
        }
    }
}

// What the record keeps of an approval is what the check compared: a second
// member that only differs by a control byte in its name is no second reading.
TEST(NlkAnswerNames, RecordKeepsTheMembersTheCheckRead) {
    const std::string ok = "{\"operation\":\"payment\",\"responseCode\":0,\"amount\":\"101.50\","
                           "\"referenceNumber\":\"406700000025\"";
    const struct {
        const char* name;
        std::string body;
        int code;
    } rows[] = {
        {"the plain approval", ok + "}", 0},
        {"a larger amount behind a zero byte", ok + ",\"amount\\u0000\":\"200.00\"}", 996},
        {"another RRN behind a zero byte", ok + ",\"referenceNumber\\u0000\":\"999999999999\"}", 996},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        NlkSim sim(NlkSim::Link::Tcp);
        ASSERT_TRUE(sim.ok());
        Library lib;
        ASSERT_TRUE(lib.start(kNamesNlkConfig + Library::tcpLine(sim.port())));
        const int code = namesAnswered(lib, sim, kNamesOpers[0], row.body);
        expectOutcome(lib, code, row.code, "10150");
        for (const auto& rec : records(lib)) {
            EXPECT_NE("20000", field(rec, kAmount));
            EXPECT_NE("999999999999", field(rec, kRrn));
        }
        if (row.code == 0) {
            const auto recs = records(lib);
            ASSERT_EQ(1u, recs.size());
            EXPECT_EQ("406700000025", field(recs[0], kRrn));
        }
        EXPECT_TRUE(sim.failures().empty()) << sim.failures().front();
        sim.stop();
    }
}

} // namespace
} // namespace answerfields
