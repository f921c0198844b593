// The valid flows of the nlk pin pad, played end to end through the exports
// against the scripted pin pad: every operation that sends a message, with
// and without status messages first, with the answer's optional members
// absent and in each form the reader takes, a length that counts the white
// space before the body, free texts with line ends and zero bytes, and a
// settlement that closes the day. Each row gives the code, what the record
// keeps and what the receipt shows; refusals beside them stay refused
// (values with control bytes, amounts above the one asked, a code twice).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payvantor/exports/tests/fields/vantor_answer_fields_fixture.h"
#include "testing/nlk_sim/NlkSim.h"
#include "testing/support/CaptureLogger.h"

namespace answerfields {
namespace {

using pvtest::NlkSim;
using Steps = std::vector<NlkSim::Step>;

const std::string kFlowNlkConfig = "vantor.pinpad.type = nlkbase\r\nhost.connect.timeout = 2000\r\n";
const std::string kWait = "{\"status\":\"wait card\",\"operation\":\"payment\"}";
const std::string kOnline = "{\"status\":\"online\"}";

using Kept = FlowKept;

struct FlowNlkRow {
    const char* name;
    const char* line;                 // the request line (protocol 15)
    std::vector<std::string> expect;  // pieces of the request the pin pad must get; empty: nothing may come
    Steps answer;                     // what the pin pad does after the request
    int code;
    Kept kept;
    const char* amount;   // the record's amount where one is kept, or null
    const char* rrn;      // the record's RRN, or null
    const char* receipt;  // a piece of the receipt, or null
};

std::string payment(const std::string& members) {
    return "{\"operation\":\"payment\",\"responseCode\":0" + members + "}";
}

const std::string kSlip = ",\"slip\":\"SHOP\\\\r\\\\nTOTAL 101.50\\\\r\\\\nAPPROVED\"";

std::vector<FlowNlkRow> flowNlkRows() {
    const std::string full = ",\"amount\":\"101.50\",\"authCode\":\"A1B2C3\",\"referenceNumber\":\"406700000025\","
                             "\"maskedNumber\":\"411111******1111\",\"tid\":\"10000001\",\"mid\":\"770000000001\"";
    const std::vector<std::string> pay = {"\"operation\":\"payment\"", "\"amount\":\"101.50\"",
                                          "\"external_id\":\"000000000025\""};
    return {
        // The whole answer, after two status messages.
        {"a payment with every member after status messages", "1 1 10150 25", pay,
         {NlkSim::sendFrame(kWait), NlkSim::sendFrame(kOnline), NlkSim::sendFrame(payment(full + kSlip))}, 0,
         Kept::One, "10150", "406700000025", "SHOP\r\nTOTAL 101.50\r\nAPPROVED"},
        {"a payment answered at once", "1 1 10150 25", pay, {NlkSim::sendFrame(payment(full + kSlip))}, 0, Kept::One,
         "10150", "406700000025", "TOTAL 101.50"},
        // Optional members absent: the record keeps the request's amount.
        {"a payment with the operation and the code only", "1 1 10150 25", pay, {NlkSim::sendFrame(payment(""))}, 0,
         Kept::One, "10150", nullptr, nullptr},
        {"a receipt of the member lines without a slip", "1 1 10150 25", pay,
         {NlkSim::sendFrame(payment(",\"checkRef1\":\"SHOP\",\"ref_1\":\"HEAD\",\"ref_2\":\"TAIL\""))}, 0, Kept::One,
         "10150", nullptr, "HEAD\r\nTAIL"},
        // The forms the reader takes.
        {"a response code as text", "1 1 10150 25", pay,
         {NlkSim::sendFrame("{\"operation\":\"payment\",\"responseCode\":\"00\",\"amount\":\"101.50\"}")}, 0,
         Kept::One, "10150", nullptr, nullptr},
        {"an amount as a number", "1 1 10150 25", pay,
         {NlkSim::sendFrame(payment(",\"amount\":101.5"))}, 0, Kept::One, "10150", nullptr, nullptr},
        {"an operation padded with blanks", "1 1 10150 25", pay,
         {NlkSim::sendFrame("{\"operation\":\" payment \",\"responseCode\":0}")}, 0, Kept::One, "10150", nullptr,
         nullptr},
        {"a smaller amount approved", "1 1 10150 25", pay, {NlkSim::sendFrame(payment(",\"amount\":\"50.00\""))}, 0,
         Kept::One, "5000", nullptr, nullptr},
        {"the request's receipt number repeated", "1 1 10150 25", pay,
         {NlkSim::sendFrame(payment(",\"external_id\":\"25\""))}, 0, Kept::One, "10150", nullptr, nullptr},
        // A length that counts the line feed, or a blank and the line feed,
        // before the "{".
        {"a length that counts the line feed", "1 1 10150 25", pay,
         {NlkSim::send("Content-Length:" + std::to_string(payment(full).size() + 1) + "\n" + payment(full))}, 0,
         Kept::One, "10150", "406700000025", nullptr},
        {"a status whose length counts a blank and the line feed", "1 1 10150 25", pay,
         {NlkSim::send("Content-Length: " + std::to_string(kOnline.size() + 2) + "\n" + kOnline), NlkSim::pause(50),
          NlkSim::sendFrame(payment(full))},
         0, Kept::One, "10150", "406700000025", nullptr},
        // Free texts keep their line ends and tabs; a zero byte is a blank.
        {"a slip with line ends and a tab", "1 1 10150 25", pay,
         {NlkSim::sendFrame(payment(",\"slip\":\"ONE\\nTWO\\tX\\\\r\\\\nTHREE\""))}, 0, Kept::One, "10150", nullptr,
         "ONE\r\nTWO\tX\r\nTHREE"},
        {"a slip with a zero byte", "1 1 10150 25", pay,
         {NlkSim::sendFrame(payment(",\"slip\":\"ONE\\u0000TWO\""))}, 0, Kept::One, "10150", nullptr, "ONE TWO"},
        {"a receipt line with a zero byte", "1 1 10150 25", pay,
         {NlkSim::sendFrame(payment(",\"ref_1\":\"HEAD\\u0000LINE\""))}, 0, Kept::One, "10150", nullptr,
         "HEAD LINE"},
        {"a card holder with a zero byte", "1 1 10150 25", pay,
         {NlkSim::sendFrame(payment(",\"cardholderName\":\"IVAN\\u0000IVANOV\""))}, 0, Kept::One, "10150",
         nullptr, nullptr},
        // The Parts' codes of a decline and of an answer without a code.
        {"a blocked card", "1 1 10150 25", pay,
         {NlkSim::sendFrame("{\"operation\":\"payment\",\"responseCode\":505}")}, 106, Kept::One, nullptr, nullptr,
         nullptr},
        {"an expired card", "1 1 10150 25", pay,
         {NlkSim::sendFrame("{\"operation\":\"payment\",\"responseCode\":909}")}, 101, Kept::One, nullptr, nullptr,
         nullptr},
        {"an answer without a code", "1 1 10150 25", pay, {NlkSim::sendFrame("{\"operation\":\"payment\"}")}, 950,
         Kept::One, nullptr, nullptr, nullptr},
        // The other operations that send a message.
        {"a refund of five kopecks", "1 3 5 25", {"\"operation\":\"refund\"", "\"amount\":\"0.05\""},
         {NlkSim::sendFrame("{\"operation\":\"refund\",\"responseCode\":0,\"amount\":\"0.05\"}")}, 0, Kept::One, "5",
         nullptr, nullptr},
        {"a reversal by receipt 7", "1 2 10150 7 123456789012",
         {"\"operation\":\"reversal\"", "\"transactionNumber\":\"000000000007\"",
          "\"referenceNumber\":\"123456789012\""},
         {NlkSim::sendFrame("{\"operation\":\"reversal\",\"responseCode\":0,\"referenceNumber\":\"123456789012\"}")},
         0, Kept::One, nullptr, "123456789012", nullptr},
        {"a reversal without the RRN repeated", "1 2 10150 7 123456789012", {"\"operation\":\"reversal\""},
         {NlkSim::sendFrame("{\"operation\":\"reversal\",\"responseCode\":0}")}, 0, Kept::One, nullptr, nullptr,
         nullptr},
        {"a test of the link", "1 24 0 1", {"{\"operation\":\"signon\"}"},
         {NlkSim::sendFrame("{\"operation\":\"signon\",\"responseCode\":0}")}, 0, Kept::Nothing, nullptr, nullptr,
         nullptr},
        {"a log-on", "1 25 0 1", {"{\"operation\":\"cutover\"}"},
         {NlkSim::sendFrame(kOnline), NlkSim::sendFrame("{\"operation\":\"cutover\",\"responseCode\":0}")}, 0,
         Kept::Nothing, nullptr, nullptr, nullptr},
        // Values read whole: a zero byte or another control byte in a member
        // read as a number, a code or a reference leaves the answer unread.
        {"an amount cut by a zero byte", "1 1 10150 25", pay,
         {NlkSim::sendFrame(payment(",\"amount\":\"1\\u000001.50\""))}, 996, Kept::One, "10150", nullptr, nullptr},
        {"a response code with a zero byte", "1 1 10150 25", pay,
         {NlkSim::sendFrame("{\"operation\":\"payment\",\"responseCode\":\"0\\u00005\"}")}, 996, Kept::One,
         nullptr, nullptr, nullptr},
        {"an operation with a zero byte", "1 1 10150 25", pay,
         {NlkSim::sendFrame("{\"operation\":\"payment\\u0000x\",\"responseCode\":0}")}, 996, Kept::One, nullptr,
         nullptr, nullptr},
        {"a reversal's RRN with a zero byte", "1 2 10150 7 123456789012", {"\"operation\":\"reversal\""},
         {NlkSim::sendFrame(
             "{\"operation\":\"reversal\",\"responseCode\":0,\"referenceNumber\":\"123456789012\\u00009\"}")},
         996, Kept::One, nullptr, nullptr, nullptr},
        {"an RRN with a line feed", "1 1 10150 25", pay,
         {NlkSim::sendFrame(payment(",\"referenceNumber\":\"4067\\n00000025\""))}, 996, Kept::One, nullptr,
         nullptr, nullptr},
        {"a terminal id with a zero byte", "1 1 10150 25", pay,
         {NlkSim::sendFrame(payment(",\"tid\":\"1000\\u00000001\""))}, 996, Kept::One, nullptr, nullptr, nullptr},
        {"a merchant id with a tab", "1 1 10150 25", pay,
         {NlkSim::sendFrame(payment(",\"mid\":\"7700\\t00000001\""))}, 996, Kept::One, nullptr, nullptr, nullptr},
        {"an authorisation code with a control byte", "1 1 10150 25", pay,
         {NlkSim::sendFrame(payment(",\"authCode\":\"A1\\u0001B2\""))}, 996, Kept::One, nullptr, nullptr, nullptr},
        {"a transaction number with a zero byte", "1 1 10150 25", pay,
         {NlkSim::sendFrame(payment(",\"transactionNumber\":\"12\\u00003\""))}, 996, Kept::One, nullptr, nullptr,
         nullptr},
        {"an AID with a carriage return", "1 1 10150 25", pay,
         {NlkSim::sendFrame(payment(",\"aid\":\"A0000000031010\\r\""))}, 996, Kept::One, nullptr, nullptr, nullptr},
        {"a TSI with a zero byte", "1 1 10150 25", pay, {NlkSim::sendFrame(payment(",\"tsi\":\"E8\\u000000\""))},
         996, Kept::One, nullptr, nullptr, nullptr},
        {"a masked number with a zero byte", "1 1 10150 25", pay,
         {NlkSim::sendFrame(payment(",\"maskedNumber\":\"411111\\u0000******1111\""))}, 996, Kept::One, nullptr,
         nullptr, nullptr},
        // Refusals beside them stay refused.
        {"a zero amount", "1 1 0 25", {}, {}, 985, Kept::Nothing, nullptr, nullptr, nullptr},
        {"an amount above the one asked", "1 1 10150 25", pay,
         {NlkSim::sendFrame(payment(",\"amount\":\"200.00\""))}, 996, Kept::One, nullptr, nullptr, nullptr},
        {"a code given twice", "1 1 10150 25", pay,
         {NlkSim::sendFrame("{\"operation\":\"payment\",\"responseCode\":506,\"responseCode\":0}")}, 996, Kept::One,
         nullptr, nullptr, nullptr},
        {"a length short by more than its white space", "1 1 10150 25", pay,
         {NlkSim::send("Content-Length:" + std::to_string(payment("").size() + 2) + "\n" + payment(""))}, -1,
         Kept::One, nullptr, nullptr, nullptr},
        // A settlement not approved keeps the day; an approved one closes it.
        {"a settlement whose totals differ", "1 4 0 27", {"{\"operation\":\"reconciliation\"}"},
         {NlkSim::sendFrame("{\"operation\":\"reconciliation\",\"responseCode\":910}")}, 952, Kept::Nothing,
         nullptr, nullptr, nullptr},
        {"a settlement that closes the day", "1 4 0 27", {"{\"operation\":\"reconciliation\"}"},
         {NlkSim::sendFrame(kOnline),
          NlkSim::sendFrame("{\"operation\":\"reconciliation\",\"responseCode\":0,\"slip\":\"TOTALS\"}")},
         0, Kept::Emptied, nullptr, nullptr, "TOTALS"},
    };
}

TEST(NlkValidFlows, EveryRowEndsWithItsCodeRecordAndReceipt) {
    NlkSim sim(NlkSim::Link::Tcp);
    ASSERT_TRUE(sim.ok());
    Library lib;
    ASSERT_TRUE(lib.start(kFlowNlkConfig + Library::tcpLine(sim.port())));
    for (const FlowNlkRow& row : flowNlkRows()) {
        SCOPED_TRACE(row.name);
        const std::string day = lib.trans();
        const size_t dayCount = records(lib).size();
        const size_t before = sim.frames().size();
        Steps script;
        if (!row.expect.empty())
            script.push_back(NlkSim::expectFrame(row.expect));
        script.insert(script.end(), row.answer.begin(), row.answer.end());
        sim.setScript(script);
        const int code = lib.request(15, row.line);
        if (row.code == -1) {
            EXPECT_NE(0, code) << lib.lastAnswer;
        } else {
            EXPECT_EQ(row.code, code) << lib.lastAnswer;
        }
        if (row.expect.empty()) {
            EXPECT_EQ(before, sim.frames().size()) << "the request reached the pin pad";
        }
        expectFlowRecords(lib, row.kept, day, dayCount, code, row.amount, row.rrn);
        if (row.receipt != nullptr) {
            const std::string receipt = vaGetAuthReceipt(lib.id());
            EXPECT_NE(std::string::npos, receipt.find(row.receipt)) << pvtest::hexOf(receipt);
        }
        EXPECT_TRUE(sim.failures().empty()) << sim.failures().front();
    }
}

} // namespace
} // namespace answerfields
