// Answers that do not plainly approve the request, played through the
// exports by each family's simulator (or the stand-in library): an answer to
// another operation or receipt, approval marks that disagree, a member or key
// given twice, an answer cut inside. Each ends with the family's
// non-approval code and is never recorded as approved; the same script with
// the request's own operation approves, so the script is what decides. An
// amount less than the request's (a discount) is recorded as the pin pad
// gave it; one that cannot be read approves nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prot/impl/pinpad/factory/PrPinpadFactory.h"
#include "prot/impl/pinpad/unipos/ProtUniposMain.h"
#include "testing/kolva_standin/kolva_standin_ctl.h"
#include "testing/nlk_sim/NlkSim.h"
#include "testing/unipos_sim/UniposSim.h"
#include "vantor_answers_fixture.h"

namespace answerstest {
namespace {

constexpr size_t kAmountField = 21 - 15;

// The amount of the one approved record; empty when there is not exactly one.
std::string approvedAmount(const Library& lib) {
    const std::vector<std::string> records = lib.approved();
    if (records.size() != 1)
        return "";
    std::vector<std::string> fields(1);
    for (char c : records[0]) {
        if (c == ',')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields.size() > kAmountField ? fields[kAmountField] : "";
}

struct Row {
    const char* name;
    std::string answer;
    int code;
    // For an approval: the amount recorded.
    std::string amount;
};

void expectRow(const Row& row, Library& lib, int code) {
    EXPECT_EQ(row.code, code) << lib.lastAnswer;
    if (row.code != 0) {
        for (const std::string& record : lib.approved())
            ADD_FAILURE() << "recorded as approved: " << record;
    } else {
        EXPECT_EQ(row.amount, approvedAmount(lib));
    }
}

// ---------------------------------------------------------------- Unipos

TEST(Answers, Unipos) {
    using pvtest::UniFields;
    using pvtest::UniposSim;
    const auto result = [](const char* op, const char* amount) {
        return UniFields{{25, op}, {39, "1"}, {15, "00"}, {0, amount}, {13, "123456"}, {14, "406712345678"}};
    };
    const std::vector<std::pair<Row, UniFields>> rows = {
        {{"a cancel's result to a purchase", "", 996, ""}, result("4", "10000")},
        {{"a refund's result to a purchase", "", 996, ""}, result("29", "10000")},
        {{"the purchase's own result", "", 0, "10000"}, result("1", "10000")},
        {{"a discount the terminal gave", "", 0, "9000"}, result("1", "9000")},
    };
    prot::impl::pinpad::PrPinpadFactory::setDriverClass<prot::impl::pinpad::unipos::ProtUniposMain>(
        prot::impl::pinpad::PrPinpadFactory::PROT_ID_UNIPOS);
    for (const auto& [row, fields] : rows) {
        SCOPED_TRACE(row.name);
        pvtest::UniScript s;
        s.take({{0, "10000"}, {25, "1"}}).give(fields).expectEot();
        UniposSim sim(UniposSim::Line::Tcp, s);
        ASSERT_TRUE(sim.ok());
        Library lib;
        ASSERT_TRUE(lib.start("vantor.pinpad.type = unipos\r\n" + Library::tcpLine(sim.port()) +
                              "host.adr = pp\r\n"));
        expectRow(row, lib, lib.request(1, "1 10000 7"));
        EXPECT_TRUE(sim.failures().empty()) << sim.failures().front();
        sim.stop();
    }
}

// ---------------------------------------------------------------- nlk

TEST(Answers, Nlk) {
    using pvtest::NlkSim;
    const std::vector<Row> rows = {
        {"a refund's answer to a payment", "{\"operation\":\"refund\",\"responseCode\":0}", 996, ""},
        {"a response code given twice", "{\"operation\":\"payment\",\"responseCode\":506,\"responseCode\":0}", 996,
         ""},
        {"an operation given twice", "{\"operation\":\"refund\",\"operation\":\"payment\",\"responseCode\":0}", 996,
         ""},
        {"the payment's own answer", "{\"operation\":\"payment\",\"responseCode\":0,\"amount\":\"101.50\"}", 0,
         "10150"},
        {"a discount the terminal gave", "{\"operation\":\"payment\",\"responseCode\":0,\"amount\":\"0.01\"}", 0,
         "1"},
        {"an amount that is no amount", "{\"operation\":\"payment\",\"responseCode\":0,\"amount\":\"1.234\"}", 996,
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NlkSim sim(NlkSim::Link::Tcp,
                   {NlkSim::expectFrame({"\"operation\":\"payment\"", "\"amount\":\"101.50\""}),
                    NlkSim::sendFrame(row.answer)});
        ASSERT_TRUE(sim.ok());
        Library lib;
        ASSERT_TRUE(lib.start("vantor.pinpad.type = nlkbase\r\n" + Library::tcpLine(sim.port()) +
                              "host.connect.timeout = 2000\r\n"));
        expectRow(row, lib, lib.request(15, "1 1 10150 25"));
        EXPECT_TRUE(sim.failures().empty()) << sim.failures().front();
        sim.stop();
    }
}

// ---------------------------------------------------------------- Orvena

TEST(Answers, Orvena) {
    // The answer lines as the stand-in library gives them ("params=" lines,
    // each ended by a line feed) and, where set, the length it reports.
    const std::string cut = "params=ResponseCode=00\nparams=Approve=N\nparams_len=";
    const std::vector<Row> rows = {
        {"Approve given twice", "params=Approve=N\nparams=Approve=Y\nparams=ResponseCode=00\n", 996, ""},
        {"cut by its length inside Approve's value",
         cut + std::to_string(std::string("ResponseCode=00\nApprove=").size() + 1) + "\n", 996, ""},
        {"cut by its length at a line's end, written past it",
         "params=ResponseCode=00\nparams=Approve=N\nparams_len=" +
             std::to_string(std::string("ResponseCode=00\n").size() + 1) + "\nparams_spill=12\n",
         996, ""},
        {"cut by its length inside a key", cut + std::to_string(std::string("ResponseCode=00\nAppr").size() + 1) + "\n",
         996, ""},
        // Success says "not completed" only as the number 0: any other
        // leaves the approval to the other keys.
        {"Success=N beside Approve=Y", "params=Approve=Y\nparams=ResponseCode=00\nparams=Success=N\n", 0, "101"},
        {"Success=-0 beside Approve=Y", "params=Approve=Y\nparams=ResponseCode=00\nparams=Success=-0\n", 955, ""},
        {"Approve that is no Y", "params=Approve=\nparams=ResponseCode=00\n", 955, ""},
        {"a refund's answer to a purchase", "params=Approve=Y\nparams=MessageID=REF\nparams=ResponseCode=00\n", 996, ""},
        {"an answer for another receipt",
         "params=Approve=Y\nparams=ECRReceiptNumber=000000000099\nparams=ResponseCode=00\n", 996, ""},
        {"the purchase's own answer",
         "params=Approve=Y\nparams=ECRReceiptNumber=000000000025\nparams=ECRnumber=001\nparams=MessageID=PUR\n"
         "params=ResponseCode=00\nparams=Success=1\nparams=TransactionAmount=101\n",
         0, "101"},
        {"a discount the terminal gave", "params=Approve=Y\nparams=ResponseCode=00\nparams=TransactionAmount=90\n", 0,
         "90"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        pvtest::TempDir dir{"pv_answers_orv"};
        const std::string cfg = dir.at("orvena.cfg");
        pvtest::putFile(cfg, "x\n");
        ASSERT_TRUE(kolva_standin::writeScript(dir.path, row.answer));
        Library lib;
        ASSERT_TRUE(lib.start("vantor.pinpad.type = orvena\r\nprot.pinpad.orvena.dll = " +
                              std::string(PV_TEST_LIB_DIR) + "/kolva_standin.so\r\nprot.pinpad.orvena.cfg = " + cfg +
                              "\r\nvantor.pinpad.tid.0 = 12345678\r\n"));
        expectRow(row, lib, lib.request(15, "1 1 101 25"));
    }
}

} // namespace
} // namespace answerstest
