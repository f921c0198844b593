// The valid flows of the Orvena bridge, played end to end through the
// exports against the stand-in KOLVA library: the purchase, cancel, refund
// and settlement with the request text each sends, answers with their
// optional keys absent and in every form of the properties syntax (each
// separator, comments, escapes, continued values, CR LF line ends), the
// receipt's pieces, and a settlement that closes the day; and the purchase
// through the Tamso client library. Each row gives the code, what the record
// keeps and what the receipt shows; refusals beside them stay refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payvantor/exports/tests/fields/vantor_answer_fields_fixture.h"
#include "tamso_keys.h"
#include "tamso_terminal_sim.h"
#include "testing/kolva_standin/kolva_standin_ctl.h"
#include "testing/support/CaptureLogger.h"
#include "testing/support/TempFiles.h"

namespace {

using answerfields::expectFlowRecords;
using answerfields::field;
using answerfields::Library;
using answerfields::records;

using OrvKept = answerfields::FlowKept;

struct FlowOrvRow {
    const char* name;
    const char* line;     // the request line (protocol 15)
    const char* request;  // the exact request text the library gets, or null
    std::string script;   // the stand-in's answer (params=, receipt= lines)
    int code;
    OrvKept kept;
    const char* amount;   // the record's amount, or null
    const char* rrn;      // the record's RRN, or null
    const char* receipt;  // a piece of the receipt, or null
};

const char kPurText[] = "MessageID=PUR\nECRnumber=001\nECRReceiptNumber=000000000025\nTransactionAmount=101\n"
                        "Currency=643\nMerchantNo=12345678\n";

// The whole approval of the purchase of 101 kopecks, receipt 25.
std::string purchaseLines(const std::string& rrn = "406700000025") {
    return "params=MessageID=PUR\nparams=ECRnumber=001\nparams=ECRReceiptNumber=000000000025\n"
           "params=TransactionAmount=101\nparams=Currency=643\nparams=Approve=Y\nparams=ResponseCode=00\n"
           "params=RRN=" + rrn + "\n";
}

std::vector<FlowOrvRow> flowOrvRows() {
    return {
        {"a purchase with every key and a receipt", "1 1 101 25", kPurText,
         purchaseLines() + "params=AuthorizationID=A1B2C3\nparams=PAN=411111******1111\nparams=Date=20240307\n"
                           "receipt=SHOP\\\\r\\\\nTOTAL 1.01\\\\r\\\\nAPPROVED\n",
         0, OrvKept::One, "101", "406700000025", "SHOP\r\nTOTAL 1.01\r\nAPPROVED"},
        {"a purchase answered by the code alone", "1 1 101 26", nullptr, "params=ResponseCode=00\n", 0, OrvKept::One,
         "101", nullptr, nullptr},
        {"numbers without their leading zeros, a smaller amount", "1 1 101 27", nullptr,
         "params=ECRnumber=1\nparams=ECRReceiptNumber=27\nparams=TransactionAmount=90\nparams=ResponseCode=00\n", 0,
         OrvKept::One, "90", nullptr, nullptr},
        {"the rouble's other code and Success", "1 1 101 28", nullptr,
         "params=Currency=810\nparams=Success=1\nparams=ResponseCode=00\n", 0, OrvKept::One, "101", nullptr, nullptr},
        {"a receipt of real line feeds is one piece", "1 1 101 29", nullptr,
         "params=ResponseCode=00\nreceipt=ONE\\nTWO\n", 0, OrvKept::One, "101", nullptr, "ONE\r\nTWO"},
        // The properties syntax of the answer lines.
        {"keys ended by ':' and by a blank", "1 1 101 30", nullptr,
         "params=ResponseCode:00\nparams=Approve Y\nparams=RRN:406700000030\n", 0, OrvKept::One, "101",
         "406700000030", nullptr},
        {"runs of separators", "1 1 101 31", nullptr,
         "params=Currency ==643\nparams=Approve\\t==Y\nparams=ResponseCode = 00\nparams=TransactionAmount\\t:\\t101\n",
         0, OrvKept::One, "101", nullptr, nullptr},
        {"comment lines and blank lines", "1 1 101 32", nullptr,
         "params=# ResponseCode=05\nparams=\nparams=  ! Approve=N\nparams=ResponseCode=00\n", 0, OrvKept::One, "101",
         nullptr, nullptr},
        {"an escaped key and value", "1 1 101 33", nullptr,
         "params=Response\\\\Code=00\nparams=RRN=4067\\\\000000\\\\33\n", 0, OrvKept::One, "101", "406700000033",
         nullptr},
        {"a continued value", "1 1 101 34", nullptr, "params=ResponseCode=00\nparams=RRN=406700\\\\\nparams=   000034\n",
         0, OrvKept::One, "101", "406700000034", nullptr},
        {"CR LF line ends", "1 1 101 35", nullptr,
         "params=ResponseCode=00\\r\nparams=RRN=406700000035\\r\nparams=Approve=Y\\r\n", 0, OrvKept::One, "101",
         "406700000035", nullptr},
        {"a padded amount", "1 1 101 36", nullptr, "params=TransactionAmount=000000000101\nparams=ResponseCode=00\n", 0,
         OrvKept::One, "101", nullptr, nullptr},
        // The codes of a decline.
        {"a decline", "1 1 101 37", nullptr, "params=ResponseCode=05\nparams=Approve=N\n", 5, OrvKept::One, nullptr,
         nullptr, nullptr},
        {"a decline with its code after a colon", "1 1 101 38", nullptr, "params=ResponseCode:51\n", 51, OrvKept::One,
         nullptr, nullptr, nullptr},
        // The other operations.
        {"a cancel of the first purchase by its RRN", "1 2 101 40 406700000025",
         "MessageID=VOI\nECRnumber=001\nECRReceiptNumber=000000000025\nTransactionAmount=101\nCurrency=643\n"
         "MerchantNo=12345678\nTrxID=406700000025\n",
         "params=MessageID=VOI\nparams=ResponseCode=00\nparams=RRN=406700000025\n", 0, OrvKept::One, "101",
         "406700000025", nullptr},
        {"a refund", "7 3 500 41",
         "MessageID=REF\nECRnumber=007\nECRReceiptNumber=000000000041\nTransactionAmount=500\nCurrency=643\n"
         "MerchantNo=12345678\n",
         "params=MessageID=REF\nparams=ECRnumber=007\nparams=ResponseCode=00\n", 0, OrvKept::One, "500", nullptr,
         nullptr},
        // Refusals beside them stay refused.
        {"a key in two forms", "1 1 101 50", nullptr, "params=ResponseCode=00\nparams=ResponseCode:05\n", 996,
         OrvKept::One, nullptr, nullptr, nullptr},
        {"a key with and without a value", "1 1 101 51", nullptr, "params=ResponseCode=00\nparams=ResponseCode\n", 996,
         OrvKept::One, nullptr, nullptr, nullptr},
        {"a continued value swallowing a key's line", "1 1 101 52", nullptr,
         "params=ResponseCode=00\nparams=RRN=123\\\\\nparams=Approve=N\n", 996, OrvKept::One, nullptr, nullptr,
         nullptr},
        // The reported length (with the terminating zero) ends the text
        // before the line feed.
        {"a last line without its line feed", "1 1 101 53", nullptr, "params=ResponseCode=00\nparams_len=16\n", 996,
         OrvKept::One, nullptr, nullptr, nullptr},
        {"Approve=N beside 00", "1 1 101 54", nullptr, "params=Approve=N\nparams=ResponseCode=00\n", 955, OrvKept::One,
         nullptr, nullptr, nullptr},
        {"an amount above the one asked", "1 1 101 55", nullptr,
         "params=TransactionAmount:20000\nparams=ResponseCode=00\n", 996, OrvKept::One, nullptr, nullptr, nullptr},
        // A settlement not approved keeps the day; an approved one closes it.
        {"a settlement declined", "1 4 0 0", "MessageID=STL\nECRnumber=001\n",
         "params=MessageID=STL\nparams=ResponseCode=05\n", 5, OrvKept::Nothing, nullptr, nullptr, nullptr},
        {"a settlement that closes the day", "1 4 0 0", "MessageID=STL\nECRnumber=001\n",
         "params=MessageID STL\nparams=ECRnumber:001\nparams=ResponseCode=00\nreceipt=TOTALS\\\\r\\\\nCLOSED\n", 0,
         OrvKept::Emptied, nullptr, nullptr, "TOTALS\r\nCLOSED"},
    };
}

std::string lastProcRequest(const std::string& dir) {
    std::string out;
    for (const kolva_standin::Call& c : kolva_standin::readJournal(dir)) {
        if (c.function == "KOLVA_Proc")
            out = c.request;
    }
    return out;
}

TEST(OrvenaValidFlows, EveryRowEndsWithItsCodeRecordAndReceipt) {
    pvtest::TempDir dir{"pv_flows_orv"};
    const std::string cfg = dir.at("orvena.cfg");
    pvtest::putFile(cfg, "x\n");
    Library lib;
    ASSERT_TRUE(lib.start("vantor.pinpad.type = orvena\r\nprot.pinpad.orvena.dll = " + std::string(PV_TEST_LIB_DIR) +
                          "/kolva_standin.so\r\nprot.pinpad.orvena.cfg = " + cfg +
                          "\r\nvantor.pinpad.tid.0 = 12345678\r\n"));
    for (const FlowOrvRow& row : flowOrvRows()) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(kolva_standin::writeScript(dir.path, row.script));
        const std::string day = lib.trans();
        const size_t dayCount = records(lib).size();
        const int code = lib.request(15, row.line);
        EXPECT_EQ(row.code, code) << lib.lastAnswer;
        if (row.request != nullptr) {
            EXPECT_EQ(row.request, lastProcRequest(dir.path));
        }
        expectFlowRecords(lib, row.kept, day, dayCount, code, row.amount, row.rrn);
        if (row.receipt != nullptr) {
            const std::string receipt = vaGetAuthReceipt(lib.id());
            EXPECT_NE(std::string::npos, receipt.find(row.receipt)) << pvtest::hexOf(receipt);
        }
    }
}

// Through the Tamso client library: the terminal's approval is approved and
// recorded; a field 39 that is no code of digits is never recorded 000.
TEST(OrvenaValidFlows, PurchaseThroughTheTamsoLibrary) {
    using tamsosim::Field;
    tamsosim::TerminalSim term;
    pvtest::TempDir dir{"pv_flows_tamso"};
    tamsotest::writeClientFiles(dir.path);
    const std::string cfg = dir.at("setup.txt");
    pvtest::putFile(cfg, "[Main]\nPathToTAMSOEcr=" + dir.path + "\nRcpWidth=32\n[Terminal]\nType=TCP\nUrl=" +
                             term.url() + "\nTimeoutConn=2\nTimeoutResp=5\n[Log]\nLogLevel=2\n");
    Library lib;
    ASSERT_TRUE(lib.start("vantor.pinpad.type = orvena\r\nprot.pinpad.orvena.dll = " + std::string(PV_TEST_LIB_DIR) +
                          "/tamsoecr.so\r\nprot.pinpad.orvena.cfg = " + cfg + "\r\n"));
    term.dialogue().setXchgFields({{25, "int", "1"},
                                   {39, "str", "0"},
                                   {0, "int", "101"},
                                   {4, "int", "643"},
                                   {13, "str", "A1B2C3"},
                                   {14, "str", "406712345678"}});
    EXPECT_EQ(0, lib.request(15, "1 1 101 25")) << lib.lastAnswer;
    auto recs = records(lib);
    ASSERT_EQ(1u, recs.size());
    EXPECT_EQ("000", field(recs[0], answerfields::kResCode));
    EXPECT_EQ("406712345678", field(recs[0], answerfields::kRrn));

    term.dialogue().setXchgFields({{25, "int", "1"}, {39, "str", "Z3"}, {0, "int", "101"}, {4, "int", "643"}});
    EXPECT_NE(0, lib.request(15, "1 1 101 26")) << lib.lastAnswer;
    for (const auto& rec : records(lib)) {
        if (field(rec, answerfields::kReceipt) == "000000000026") {
            EXPECT_NE("000", field(rec, answerfields::kResCode)) << "a field 39 of no digits recorded as approved";
        }
    }
}

} // namespace
