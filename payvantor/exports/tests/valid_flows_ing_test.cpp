// The valid flows of the Ingenico driver (pin-pad types "ipp320" and
// "castles") played end to end through the exports against the scripted pin
// pad: every operation the driver builds, in the forms a pin pad may use
// (printing first, without BEGINTR, optional fields left out, padded and
// alternative forms, host exchanges of several blocks, terminal-management
// loads, a settlement that closes the batch), each with the code, the
// record and the receipt it must end with; beside them the answers that
// stay refused (a late answer of an earlier request, answers whose marks or
// amounts disagree).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/host_sim/HostSim.h"
#include "valid_flows_ing.h"

namespace validflowsingtest {
namespace {

using answerstest::Library;
using pvtest::IngScript;
using pvtest::IngenicoSim;
using namespace validflowsing;

// What a row leaves in the transaction records.
enum class Records {
    OneApproved,  // one approved record more
    Unchanged,    // no approved record more (the file as it was for a settlement)
    Emptied,      // the day's records gone
};

struct Flow {
    const char* name;
    int32_t oper;
    std::string line;  // protocol 15: register, operation, amount, receipt
    // The pin pad's commands after the opening request, each with the
    // answer it must get (an empty answer: any).
    std::vector<std::pair<std::string, std::string>> cmds;
    int code;
    Records records;
    std::string receipt;  // a text the receipt must hold (empty: none asked)
};

const char kPurchaseLine[] = "1 1 10000 7";

// Tags of an approved purchase of 100.00.
std::string purchaseTags() { return item("1F29", le(1001, 2)) + item("9F02", bcd(10000)) + item("89", "A1B2C3"); }

std::vector<Flow> flows() {
    using C = std::vector<std::pair<std::string, std::string>>;
    return {
        // Purchases.
        {"purchase begun by PING", 1, kPurchaseLine,
         C{{"PING:", "OK"}, {"STORERC:00", "OK"}, {"PRINT:SLIP PING", "OK"}, {"ENDTR", "OK"}}, 0,
         Records::OneApproved, "SLIP PING"},
        {"purchase begun by TIMESYNC", 1, kPurchaseLine,
         C{{"TIMESYNC:", ""}, {"STORERC:00", "OK"}, {"ENDTR", "OK"}}, 0, Records::OneApproved, ""},
        {"purchase with the optional tags left out", 1, kPurchaseLine,
         C{{"BEGINTR:", "OK"}, {"SETTAGS:", "OK"}, {"STORERC:00", "OK"}, {"ENDTR", "OK"}}, 0, Records::OneApproved,
         ""},
        {"purchase printing before its result", 1, kPurchaseLine,
         C{{"BEGINTR:", "OK"}, {"SETTAGS:" + purchaseTags(), "OK"}, {"PRINT:SLIP 1", "OK"}, {"PRINT:SLIP 2", "OK"},
           {"STORERC:00", "OK"}, {"ENDTR", "OK"}},
         0, Records::OneApproved, "SLIP 2"},
        {"purchase with 8A Y2", 1, kPurchaseLine,
         C{{"BEGINTR:", "OK"}, {"SETTAGS:" + purchaseTags() + item("8A", "Y2"), "OK"}, {"STORERC:00", "OK"},
           {"ENDTR", "OK"}},
         0, Records::OneApproved, ""},
        {"purchase with 8A Y1 and Y3 in two messages", 1, kPurchaseLine,
         C{{"BEGINTR:", "OK"}, {"SETTAGS:" + purchaseTags() + item("8A", "Y1"), "OK"},
           {"TRANSACTIONDATA:" + item("8A", "Y3"), "OK"}, {"STORERC:00", "OK"}, {"ENDTR", "OK"}},
         0, Records::OneApproved, ""},
        {"purchase under the pin pad's own terminal id", 1, kPurchaseLine,
         C{{"BEGINTR:", "OK"}, {"GETTAGS:", ""}, {"SETTAGS:" + purchaseTags() + item("9F1C", "T0999999"), "OK"},
           {"STORERC:00", "OK"}, {"ENDTR", "OK"}},
         0, Records::OneApproved, ""},
        {"purchase with padding between the items and the rouble as 810", 1, kPurchaseLine,
         C{{"BEGINTR:", "OK"},
           {"SETTAGS:" + std::string("\x00\xFF", 2) + item("9F02", bcd(10000)) + std::string("\x00", 1) +
                item("5F2A", std::string("\x08\x10", 2)) + item("9F1C", std::string("T0480016\0", 9)) +
                std::string("\xFF\xFF", 2),
            "OK"},
           {"STORERC:00", "OK"}, {"ENDTR", "OK"}},
         0, Records::OneApproved, ""},
        {"purchase whose 1F812C repeats the result", 1, kPurchaseLine,
         C{{"BEGINTR:", "OK"}, {"SETTAGS:" + purchaseTags() + item("1F812C", "00"), "OK"}, {"STORERC:00", "OK"},
           {"ENDTR", "OK"}},
         0, Records::OneApproved, ""},
        {"purchase declined without BEGINTR", 1, kPurchaseLine, C{{"STORERC:05", "OK"}, {"ENDTR", "OK"}}, 5,
         Records::Unchanged, ""},
        // The refusals that hold: a late answer before the transaction
        // began, a mark that contradicts STORERC, an amount over the one
        // asked, a tag given twice with another value.
        {"purchase after a late approval, print and end of an earlier one", 1, kPurchaseLine,
         C{{"PRINT:OLD SLIP", "OK"}, {"STORERC:00", "OK"}, {"ENDTR", "OK"}, {"BEGINTR:", "OK"}, {"STORERC:05", "OK"},
           {"ENDTR", "OK"}},
         5, Records::Unchanged, ""},
        {"purchase whose 8A Z3 contradicts STORERC:00", 1, kPurchaseLine,
         C{{"BEGINTR:", "OK"}, {"SETTAGS:" + purchaseTags() + item("8A", "Z3"), "OK"}, {"STORERC:00", "OK"},
           {"ENDTR", "OK"}},
         955, Records::Unchanged, ""},
        {"purchase approving more than asked", 1, kPurchaseLine,
         C{{"BEGINTR:", "OK"}, {"SETTAGS:" + item("9F02", bcd(20000)), "OK"}, {"STORERC:00", "OK"}, {"ENDTR", "OK"}},
         996, Records::Unchanged, ""},
        {"purchase giving 9F02 twice", 1, kPurchaseLine,
         C{{"BEGINTR:", "OK"}, {"SETTAGS:" + item("9F02", bcd(10000)) + item("9F02", bcd(5000)), "OK"},
           {"STORERC:00", "OK"}, {"ENDTR", "OK"}},
         996, Records::Unchanged, ""},
        // Balance request: begun by the pin pad's transaction, as a purchase.
        {"balance request", 11, "1 11 0 7",
         C{{"BEGINTR:", "OK"}, {"STORERC:00", "OK"}, {"PRINT:BALANCE", "OK"}, {"ENDTR", "OK"}}, 0,
         Records::Unchanged, "BALANCE"},
        // Operations whose first command after the request is theirs.
        {"journal printed first without BEGINTR", 6, "1 6 0 7",
         C{{"PRINT:JOURNAL", "OK"}, {"STORERC:00", "OK"}, {"ENDTR", "OK"}}, 0, Records::Unchanged, "JOURNAL"},
        {"journal with BEGINTR", 6, "1 6 0 7",
         C{{"BEGINTR:", "OK"}, {"PRINT:JOURNAL B", "OK"}, {"STORERC:00", "OK"}, {"ENDTR", "OK"}}, 0,
         Records::Unchanged, "JOURNAL B"},
        {"echo test STORERC:00 and ENDTR", 24, "1 24 0 7", C{{"STORERC:00", "OK"}, {"ENDTR", "OK"}}, 0,
         Records::Unchanged, ""},
        {"echo test printed first", 24, "1 24 0 7", C{{"PRINT:ECHO", "OK"}, {"STORERC:00", "OK"}, {"ENDTR", "OK"}},
         0, Records::Unchanged, "ECHO"},
        {"echo test declined", 24, "1 24 0 7", C{{"STORERC:05", "OK"}, {"ENDTR", "OK"}}, 5, Records::Unchanged, ""},
        {"settlement printing twice without BEGINTR", 4, "1 4 0 7",
         C{{"PRINT:SETTLEMENT", "OK"}, {"PRINT:TOTAL 100.00", "OK"}, {"STORERC:00", "OK"}, {"ENDTR", "OK"}}, 0,
         Records::Emptied, ""},
        {"settlement with BEGINTR and its operation tag", 4, "1 4 0 7",
         C{{"BEGINTR:", "OK"}, {"SETTAGS:" + item("1F29", le(2001, 2)), "OK"}, {"PRINT:SETTLED", "OK"},
           {"STORERC:00", "OK"}, {"ENDTR", "OK"}},
         0, Records::Emptied, ""},
        {"settlement declined keeps the day", 4, "1 4 0 7",
         C{{"PRINT:SETTLEMENT", "OK"}, {"STORERC:05", "OK"}, {"ENDTR", "OK"}}, -1, Records::Unchanged, ""},
    };
}

class IngValidFlows : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.ok());
        ASSERT_TRUE(lib.start(std::string("vantor.pinpad.type = ") + GetParam() + "\r\n" + Library::tcpLine(sim.port()) +
                              "host.prot = alone\r\nvantor.pinpad.resp = 0\r\nvantor.pinpad.tmout.start = 3000\r\n"
                              "vantor.pinpad.tid.1 = T0480016\r\nvantor.rec.orig = 0\r\n"));
    }
    void TearDown() override { sim.stop(); }

    // Plays the commands after the opening request of the operation.
    int play(int32_t oper, const std::string& line, const std::vector<std::pair<std::string, std::string>>& cmds) {
        IngScript s;
        s.expectPrefix(openingOf(oper));
        for (const auto& [cmd, answer] : cmds) {
            s.send(cmd);
            if (answer.empty())
                s.expectAny();
            else
                s.expect(answer);
        }
        sim.setScript(s);
        const int code = boundedRequest(line);
        EXPECT_TRUE(sim.waitScriptDone(10000));
        EXPECT_TRUE(sim.failures().empty()) << sim.failures().front();
        return code;
    }

    // The request's code; a request that never ends (an operation without
    // a time limit that waits for a command after the pin pad's last) ends
    // the program with a message.
    int boundedRequest(const std::string& line) {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> lock(m);
            if (!cv.wait_for(lock, std::chrono::seconds(kRequestBoundS), [&] { return done; })) {
                std::fprintf(stderr, "the request \"%s\" did not end within %d s\n", line.c_str(), kRequestBoundS);
                std::_Exit(1);
            }
        });
        const int code = lib.request(15, line);
        {
            const std::lock_guard<std::mutex> lock(m);
            done = true;
        }
        cv.notify_all();
        watchdog.join();
        return code;
    }
    static constexpr int kRequestBoundS = 60;

    IngenicoSim sim{IngenicoSim::Line::Tcp};
    Library lib;
};

TEST_P(IngValidFlows, EachFlowEndsWithItsCodeRecordAndReceipt) {
    for (const Flow& f : flows()) {
        SCOPED_TRACE(f.name);
        // A day with an approved purchase in it, which only an approved
        // settlement empties.
        if (lib.approved().empty()) {
            ASSERT_EQ(play(1, kPurchaseLine, {{"BEGINTR:", "OK"}, {"STORERC:00", "OK"}, {"ENDTR", "OK"}}), 0)
                << lib.lastAnswer;
        }
        const size_t approvedBefore = lib.approved().size();
        const std::string day = lib.trans();
        const int code = play(f.oper, f.line, f.cmds);
        if (f.code >= 0)
            EXPECT_EQ(code, f.code) << lib.lastAnswer;
        else
            EXPECT_GT(code, 0) << lib.lastAnswer;
        switch (f.records) {
        case Records::OneApproved:
            EXPECT_EQ(lib.approved().size(), approvedBefore + 1);
            break;
        case Records::Unchanged:
            EXPECT_EQ(lib.approved().size(), approvedBefore);
            if (f.oper == 4) {
                EXPECT_EQ(lib.trans(), day) << "a settlement that was not approved changed the day's records";
            }
            break;
        case Records::Emptied:
            EXPECT_TRUE(lib.approved().empty()) << lib.trans();
            break;
        }
        const std::string receipt = vaGetAuthReceipt(lib.id());
        if (f.records == Records::Emptied) {
            // The settlement's receipt is the report of the day it closed.
            const std::string total = std::to_string(approvedBefore * 100) + ".00";
            EXPECT_NE(receipt.find(total), std::string::npos) << receipt;
        } else if (!f.receipt.empty()) {
            EXPECT_NE(receipt.find(f.receipt), std::string::npos) << receipt;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PinPadTypes, IngValidFlows, ::testing::Values("ipp320", "castles"));

// The stand-alone library whose host is the simulator at the port.
class AloneLibrary : public vantortest::TestLibrary {
public:
    AloneLibrary() : TestLibrary("pv_validing_home", "pv_validing_work") {}
    ~AloneLibrary() {
        release();
        pvtest::scanRunFiles(work.path);
    }
    bool start(uint16_t pinpadPort, const std::string& hostPort) {
        return startWith("vantor.pinpad.type = ipp320\r\n" + tcpLine(pinpadPort) +
                         "host.prot = alone\r\nhost.ip = 127.0.0.1\r\nhost.port = " + hostPort +
                         "\r\nhost.tms.ip = 127.0.0.1\r\nhost.tms.port = " + hostPort +
                         "\r\nhost.timeout = 300\r\nhost.connect.timeout = 2000\r\nvantor.pinpad.resp = 0\r\n"
                         "vantor.pinpad.tmout.start = 3000\r\nvantor.pinpad.recv.tmout = 10000\r\n"
                         "prot.sess.tmout.total = 20000\r\nui.dlg.pinpad = 0\r\nprot.state.flag = 0\r\n");
    }
};

// A software load in the stand-alone mode whose pin pad relays two blocks
// to the terminal-management host and reads each answer until a READ
// brings nothing: the dialogue keeps its one connection.
TEST(IngValidHostFlows, DownloadReadUntilAnEmptyReadKeepsItsConnection) {
    const std::string answer1 = "TMS answer 1";
    const std::string answer2 = "TMS answer 2";
    pvtest::HostSim::Options ho;
    ho.replies = {pvtest::HostSim::send(answer1), pvtest::HostSim::send(answer2)};
    pvtest::HostSim host(ho);
    const std::string port = std::to_string(host.port());
    IngScript s;
    s.expectPrefix("2\x1b" "12\x1b")
        .exchange("CONNECT:4:127.0.0.1:" + port, "OK")
        .exchange("WRITE:4:TMS block 1", "OK")
        .exchange("READ:4:100", "3:" + answer1)
        .exchange("READ:4:100", "3:")
        .exchange("WRITE:4:TMS block 2", "OK")
        .exchange("READ:4:100", "3:" + answer2)
        .exchange("READ:4:100", "3:")
        .exchange("DISCONNECT:", "OK")
        .exchange("PRINT:LOADED", "OK")
        .exchange("STORERC:00", "OK")
        .exchange("ENDTR", "OK");
    IngenicoSim sim(IngenicoSim::Line::Tcp, s);
    ASSERT_TRUE(sim.ok());
    AloneLibrary lib;
    ASSERT_TRUE(lib.start(sim.port(), port));
    const std::string result = vaAuthRequest(lib.id(), 1, "36 0 1");
    EXPECT_EQ(result.rfind("0 ", 0), 0u) << result;
    EXPECT_TRUE(sim.waitScriptDone(10000));
    EXPECT_TRUE(sim.failures().empty()) << sim.failures().front();
    ASSERT_TRUE(host.waitRequests(2, 10000));
    EXPECT_EQ(host.requests()[0], "TMS block 1");
    EXPECT_EQ(host.requests()[1], "TMS block 2");
    EXPECT_EQ(host.connections(), 1);
    EXPECT_NE(std::string(vaGetAuthReceipt(lib.id())).find("LOADED"), std::string::npos);
    sim.stop();
    host.stop();
}

// A READ that brings nothing at all leaves the block unanswered: the host's
// late answer to it is not handed to the next block, which goes over a new
// connection.
TEST(IngValidHostFlows, ABlockWhoseReadsBroughtNothingGoesAnew) {
    pvtest::HostSim::Options ho;
    ho.replies = {pvtest::HostSim::send("late answer 1", 1200), pvtest::HostSim::send("answer 2")};
    pvtest::HostSim host(ho);
    const std::string port = std::to_string(host.port());
    IngScript s;
    s.expectPrefix("2\x1b" "12\x1b")
        .exchange("CONNECT:4:127.0.0.1:" + port, "OK")
        .exchange("WRITE:4:TMS block 1", "OK")
        .exchange("READ:4:100", "3:")
        .hold()
        .exchange("WRITE:4:TMS block 2", "OK")
        .exchange("READ:4:100", "3:answer 2")
        .exchange("DISCONNECT:", "OK")
        .exchange("PRINT:LOADED", "OK")
        .exchange("STORERC:00", "OK")
        .exchange("ENDTR", "OK");
    IngenicoSim sim(IngenicoSim::Line::Tcp, s);
    ASSERT_TRUE(sim.ok());
    AloneLibrary lib;
    ASSERT_TRUE(lib.start(sim.port(), port));
    std::string result;
    std::thread run([&] { result = vaAuthRequest(lib.id(), 1, "36 0 1"); });
    const bool held = sim.waitHeld(10000);
    const bool lateSent = host.waitRepliesSent(1, 10000);
    sim.release();
    run.join();
    ASSERT_TRUE(held);
    ASSERT_TRUE(lateSent);
    EXPECT_TRUE(sim.waitScriptDone(10000));
    EXPECT_TRUE(sim.failures().empty()) << sim.failures().front();
    EXPECT_EQ(result.rfind("0 ", 0), 0u) << result;
    EXPECT_EQ(host.connections(), 2);
    sim.stop();
    host.stop();
}

} // namespace
} // namespace validflowsingtest
