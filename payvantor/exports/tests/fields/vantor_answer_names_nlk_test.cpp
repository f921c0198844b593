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
#include "testing/support/CaptureLogger.h"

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


// Values read whole: a zero byte or another control byte in a member the
// check weighs or the record writes as a number, a code or a reference makes
// the answer unreadable; the receipt's free texts keep their tabs and line
// ends, a zero byte there becoming a blank.
TEST(NlkAnswerNames, ControlByteInAValue) {
    const std::string pay = "{\"operation\":\"payment\",\"responseCode\":0,\"amount\":\"101.50\","
                            "\"referenceNumber\":\"406700000025\"";
    const std::string rev = "{\"operation\":\"reversal\",\"responseCode\":0,\"referenceNumber\":";
    const struct {
        const char* name;
        size_t oper;  // row of kNamesOpers
        std::string body;
        int code;
        const char* shown;  // a piece the receipt or the result holds, or null
    } rows[] = {
        {"an amount cut by a zero byte", 0,
         "{\"operation\":\"payment\",\"responseCode\":0,\"amount\":\"1\\u000001.50\"}", 996, nullptr},
        {"a response code with a zero byte", 0, "{\"operation\":\"payment\",\"responseCode\":\"0\\u00005\"}", 996,
         nullptr},
        {"an operation with a zero byte", 0, "{\"operation\":\"payment\\u0000x\",\"responseCode\":0}", 996, nullptr},
        {"a reversal's RRN with a zero byte", 2, rev + "\"123456789012\\u00009\"}", 996, nullptr},
        {"an RRN with a line feed", 0,
         "{\"operation\":\"payment\",\"responseCode\":0,\"referenceNumber\":\"4067\\n00000025\"}", 996, nullptr},
        {"a terminal id with a zero byte", 0, pay + ",\"tid\":\"1000\\u00000001\"}", 996, nullptr},
        {"a merchant id with a tab", 0, pay + ",\"mid\":\"7700\\t00000001\"}", 996, nullptr},
        {"an authorisation code with a control byte", 0, pay + ",\"authCode\":\"A1\\u0001B2\"}", 996, nullptr},
        {"a transaction number with a zero byte", 0, pay + ",\"transactionNumber\":\"12\\u00003\"}", 996, nullptr},
        {"an AID with a carriage return", 0, pay + ",\"aid\":\"A0000000031010\\r\"}", 996, nullptr},
        {"a TSI with a zero byte", 0, pay + ",\"tsi\":\"E8\\u000000\"}", 996, nullptr},
        {"a masked number with a zero byte", 0, pay + ",\"maskedNumber\":\"411111\\u0000******1111\"}", 996, nullptr},
        // The free texts of the receipt.
        {"a slip with line ends and a tab", 0, pay + ",\"slip\":\"ONE\\r\\nTWO\\tTHREE\"}", 0, "ONE\r\nTWO\tTHREE"},
        {"a slip with a zero byte", 0, pay + ",\"slip\":\"ONE\\u0000TWO\"}", 0, "ONE TWO"},
        {"a receipt line with a zero byte", 0, pay + ",\"ref_1\":\"HEAD\\u0000LINE\"}", 0, "HEAD LINE"},
        // The result text shows the blank of a name as "-".
        {"a card holder with a zero byte", 0, pay + ",\"cardholderName\":\"IVAN\\u0000IVANOV\"}", 0, "IVAN-IVANOV"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        NlkSim sim(NlkSim::Link::Tcp);
        ASSERT_TRUE(sim.ok());
        Library lib;
        ASSERT_TRUE(lib.start(kNamesNlkConfig + Library::tcpLine(sim.port())));
        const int code = namesAnswered(lib, sim, kNamesOpers[row.oper], row.body);
        expectOutcome(lib, code, row.code, row.oper == 0 ? "10150" : "");
        for (const auto& rec : records(lib)) {
            EXPECT_NE("100", field(rec, kAmount)) << "an amount cut at its zero byte";
            for (const std::string& f : rec)
                EXPECT_EQ(std::string::npos, f.find('\0'));
        }
        if (row.shown != nullptr) {
            const std::string shown =
                std::string(vaGetAuthReceipt(lib.id())) + "|" + std::string(vaGetAuthResult(lib.id()));
            EXPECT_NE(std::string::npos, shown.find(row.shown)) << pvtest::hexOf(shown);
        }
        EXPECT_TRUE(sim.failures().empty()) << sim.failures().front();
        sim.stop();
    }
}

} // namespace
} // namespace answerfields
