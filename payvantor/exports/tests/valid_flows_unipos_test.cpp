// The valid flows of the Unipos driver played end to end through the
// exports against the scripted pin pad (and the host simulator behind it):
// the operations the driver builds, with optional fields left out, a
// settlement that closes the batch, a host dialogue of several blocks whose
// pin pad reads each answer until a receive brings nothing; each with the
// code, the record and the receipt it must end with; beside them the answers
// that stay refused.
#include <string>
#include <vector>

#include "testing/peer_faults/PeerFaults.h"
#include "vantor_auth_unipos_fixture.h"

namespace validflowsunitest {
namespace {

using pvtest::UniFields;
using pvtest::UniScript;
using unihost::approvedResult;
using unihost::hostCmd;
using unihost::with;

enum class Records { OneApproved, Unchanged, Emptied };

struct UniFlow {
    const char* name;
    std::string line;  // protocol 1: operation, amount, receipt
    UniFields request;  // fields the request must hold
    UniFields result;   // the pin pad's result
    int code;
    Records records;
    std::string receipt;  // a text the receipt must hold (empty: none asked)
};

std::vector<UniFlow> flows() {
    const UniFields purchase{{0, "10000"}, {26, "000000000007"}, {4, "643"}, {25, "1"}};
    return {
        {"purchase", "1 10000 7", purchase, approvedResult(), 0, Records::OneApproved, "SLIP-1"},
        {"purchase with only its status and operation", "1 10000 7", purchase, {{25, "1"}, {39, "1"}}, 0,
         Records::OneApproved, ""},
        {"purchase with its amount and currency repeated", "1 10000 7", purchase,
         with(with(approvedResult(), 0, "10000"), 4, "643"), 0, Records::OneApproved, "SLIP-1"},
        {"purchase declined", "1 10000 7", purchase, {{25, "1"}, {39, "2"}, {15, "05"}}, -1, Records::Unchanged, ""},
        {"purchase approving more than asked", "1 10000 7", purchase, with(approvedResult(), 0, "20000"), 996,
         Records::Unchanged, ""},
        {"purchase answered for another operation", "1 10000 7", purchase, approvedResult("29"), 996,
         Records::Unchanged, ""},
        {"echo test", "24 0 7", {{25, "26"}}, {{25, "26"}, {39, "1"}}, 0, Records::Unchanged, ""},
        {"settlement closing the batch", "4 0 7", {{25, "59"}},
         {{25, "59"}, {39, "1"}, {90, "0xDF^^SETTLED~"}}, 0, Records::Emptied, ""},
        {"settlement declined keeps the day", "4 0 7", {{25, "59"}}, {{25, "59"}, {39, "2"}}, -1, Records::Unchanged,
         ""},
    };
}

class UniValidFlows : public unihost::UniposExportsBase {
protected:
    void play(const UniFields& request, const UniFields& result) {
        UniScript s;
        s.take(request).give(result).expectEot();
        sim->setScript(s);
    }
};

TEST_F(UniValidFlows, EachFlowEndsWithItsCodeRecordAndReceipt) {
    sim = std::make_unique<pvtest::UniposSim>(pvtest::UniposSim::Line::Tcp, UniScript());
    ASSERT_TRUE(sim->ok());
    ASSERT_GT(init(tcpLine(sim->port()), "ui.dlg.pinpad = 0\r\nprot.state.flag = 0\r\n"), 1);
    const std::string trans = work.at("trans.dat");
    for (const UniFlow& f : flows()) {
        SCOPED_TRACE(f.name);
        // A day with an approved purchase in it, which only an approved
        // settlement empties.
        if (pvtest::faults::approvedRecords(trans).empty()) {
            play(flows().front().request, approvedResult());
            ASSERT_EQ(pvtest::faults::answerCode(vaAuthRequest(id, 1, "1 10000 7")), 0);
            ASSERT_TRUE(sim->waitScriptDone(10000));
        }
        const size_t approvedBefore = pvtest::faults::approvedRecords(trans).size();
        const std::string day = pvtest::exists(trans) ? pvtest::getFile(trans) : "";
        play(f.request, f.result);
        const std::string answer = vaAuthRequest(id, 1, f.line.c_str());
        const int code = pvtest::faults::answerCode(answer);
        EXPECT_TRUE(sim->waitScriptDone(10000));
        const std::vector<std::string> failures = sim->failures();
        EXPECT_TRUE(failures.empty()) << failures.front();
        if (f.code >= 0)
            EXPECT_EQ(code, f.code) << answer;
        else
            EXPECT_GT(code, 0) << answer;
        const size_t approved = pvtest::faults::approvedRecords(trans).size();
        switch (f.records) {
        case Records::OneApproved:
            EXPECT_EQ(approved, approvedBefore + 1);
            break;
        case Records::Unchanged:
            EXPECT_EQ(approved, approvedBefore);
            if (f.line.rfind("4 ", 0) == 0) {
                EXPECT_EQ(pvtest::exists(trans) ? pvtest::getFile(trans) : "", day);
            }
            break;
        case Records::Emptied:
            EXPECT_EQ(approved, 0u) << pvtest::getFile(trans);
            break;
        }
        if (!f.receipt.empty()) {
            const std::string receipt = vaGetAuthReceipt(id);
            EXPECT_NE(receipt.find(f.receipt), std::string::npos) << receipt;
        }
    }
}

// A purchase whose pin pad relays two blocks to its host and reads each
// answer until a receive brings nothing: the dialogue keeps its one
// connection, and each block's answer reaches the pin pad.
class UniValidHostFlows : public unihost::UniHostExports {};

TEST_F(UniValidHostFlows, ReadUntilAnEmptyReceiveKeepsTheConnection) {
    pvtest::HostSim::Options ho;
    ho.replies = {pvtest::HostSim::send("answer 1"), pvtest::HostSim::send("answer 2")};
    pvtest::HostSim host(ho);
    UniScript s;
    s.take(unihost::purchaseRequest())
        .give(with(hostCmd("1", "16"), 70, "127.0.0.1;" + std::to_string(host.port())))
        .take({{25, "63"}, {67, "0"}});
    for (const char* block : {"block 1", "block 2"}) {
        const std::string answer = std::string(block) == "block 1" ? "answer 1" : "answer 2";
        s.give(with(hostCmd("0", "17"), 70, block))
            .take({{25, "63"}, {67, "0"}})
            .give(hostCmd("1", "17"))
            .take({{25, "63"}, {67, "0"}, {70, answer}})
            .give(hostCmd("1", "17"))
            // Nothing more came: the pin pad's receive fails.
            .take({{25, "63"}, {67, "1"}});
    }
    s.give(hostCmd("0", "16")).take({{25, "63"}, {67, "0"}}).give(approvedResult()).expectEot();
    start(s, "host.adr = pp\r\nhost.timeout = 300\r\n");
    EXPECT_STREQ(vaAuthRequest(id, 1, "1 10000 7"), "0 \"OK\"");
    expectScriptPlayed(30000);
    ASSERT_TRUE(host.waitRequests(2, 10000));
    EXPECT_EQ(host.requests()[0], "block 1");
    EXPECT_EQ(host.requests()[1], "block 2");
    EXPECT_EQ(host.connections(), 1);
    EXPECT_EQ(pvtest::faults::approvedRecords(work.at("trans.dat")).size(), 1u);
    EXPECT_NE(std::string(vaGetAuthReceipt(id)).find("SLIP-1"), std::string::npos);
}

} // namespace
} // namespace validflowsunitest
