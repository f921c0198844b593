// The Orvena bridge against the stand-in KOLVA library: the request texts,
// the calling order and unloading, the answer lines and the receipt, load
// failures and refused lengths, the progress reports and the parameters step.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "orvena_fixture.h"
#include "prot/impl/pinpad/orvena/OrvenaParTable.h"
#include "testing/support/RefusedRequests.h"

namespace orvenatest {
namespace {

using namespace prot::base;
using Names = std::vector<std::string>;

const char kApproved[] = "params=ResponseCode=00\nparams=RRN=123456789012\nreceipt=SLIP\n";

TEST_F(OrvenaRun, PurchaseRunsOneFullCycleAndUnloads) {
    script(kApproved);
    PrOrvenaDll* b = run();
    const auto calls = journal();
    ASSERT_EQ((Names{"KOLVA_Init", "KOLVA_Proc", "KOLVA_GetRsp", "KOLVA_Close"}), functions());
    EXPECT_EQ(cfgPath, calls[0].argument);
    EXPECT_EQ(kPurchaseText, calls[1].request);
    // The answer length comes preset to the request's length, the receipt's to 0.
    EXPECT_EQ(std::to_string(kPurchaseText.size()) + " 0", calls[1].argument);
    EXPECT_FALSE(b->getTerm().isLoaded());
    EXPECT_FALSE(isMapped(standinPath()));
    EXPECT_EQ("000", code());
    EXPECT_EQ("Error not def!", text());
    EXPECT_EQ("123456789012", param(F_RRN));
    EXPECT_EQ("SLIP\r\n", std::string(receipt->getRecImage()));

    // A second request loads, initialises, closes and unloads again.
    run();
    EXPECT_EQ((Names{"KOLVA_Init", "KOLVA_Proc", "KOLVA_GetRsp", "KOLVA_Close", "KOLVA_Init", "KOLVA_Proc",
                     "KOLVA_GetRsp", "KOLVA_Close"}),
              functions());
    EXPECT_FALSE(isMapped(standinPath()));
}

TEST_F(OrvenaRun, RequestTextsByOperation) {
    struct Case {
        int32_t oper;
        int32_t ecrId;
        std::string text;
    };
    const std::vector<Case> cases = {
        {1, 7,
         "MessageID=PUR\nECRnumber=007\nECRReceiptNumber=000000000025\nTransactionAmount=101\nCurrency=643\n"
         "MerchantNo=T\n"},
        {2, 1, "MessageID=VOI" + kPurchaseText.substr(13) + "TrxID=000012345678\n"},
        {3, 1, "MessageID=REF" + kPurchaseText.substr(13)},
        {4, 1, "MessageID=STL\nECRnumber=001\n"},
        {6, 1, ""},
    };
    request->setRrn("000012345678");
    PrOrvenaDll* b = makeBridge();
    b->setRequest(request.get());
    for (const Case& c : cases) {
        request->setReqType(c.oper);
        request->setReqEcrId(c.ecrId);
        EXPECT_EQ(c.text, std::string(b->buildRequestText())) << c.oper;
    }
}

// An operation the library is not asked for, or a missing, zero or oversized
// amount, ends before the library loads: 985, and the library sees no call.
TEST_F(OrvenaRun, RequestsItCannotRunNeverReachTheLibrary) {
    const std::vector<pvtest::DriverRefusal> rows = {
        {6, "0", pvtest::kRefusedNoOper},
        {0, "10000", pvtest::kRefusedNoOper},
        {1, "0", pvtest::kRefusedZeroAmount},
        {2, "", pvtest::kRefusedZeroAmount},
        {3, "1000000000000", pvtest::kRefusedBigAmount},
    };
    script(kApproved);
    for (const pvtest::DriverRefusal& row : rows) {
        request->setReqType(row.op);
        request->setAmount(row.amount);
        run();
        EXPECT_TRUE(functions().empty()) << row.op << " " << row.amount;
        EXPECT_EQ("985", code()) << row.op << " " << row.amount;
        EXPECT_EQ(row.text, text()) << row.op << " " << row.amount;
    }
}

TEST_F(OrvenaRun, CancelAndSettlementThroughTheLibrary) {
    request->setReqType(2);
    request->setRrn("000012345678");
    script(kApproved);
    run();
    EXPECT_EQ("MessageID=VOI" + kPurchaseText.substr(13) + "TrxID=000012345678\n", journal()[1].request);
    request->setReqType(4);
    std::filesystem::remove(kolva_standin::journalPath(dir.path));
    script("params=MessageID=STL\n");
    run();
    EXPECT_EQ("MessageID=STL\nECRnumber=001\n", journal()[1].request);
    // A settlement answer without a response code is no approval: the day's
    // records stay.
    EXPECT_EQ("996", code());
}

TEST_F(OrvenaRun, AnswerLines) {
    PrOrvenaDll* b = makeBridge();
    struct Case {
        int32_t oper;
        std::string answer;
        std::string code;
    };
    const std::vector<Case> cases = {
        {1, "ResponseCode=05\n", "005"},
        {1, "ResponseCode=00\nAuthorizationID=A1\nSuccess=1\n", "000"},
        {1, "RRN=1\n", "996"},
        {2, "Approve=Y\n", "996"},
        {3, "ResponseCode=abc\n", "996"},
        {1, "ResponseCode=12x\n", "996"},
        {1, "ResponseCode=\n", "996"},
        {4, "MessageID=STL\n", "996"},
        {4, "ResponseCode=10\n", "010"},
        // The lines in the properties syntax: "#" and "!" start comment
        // lines, a key ends at a tab, blank, ':' or '=' and a run of these
        // is one separator, a backslash takes the next character as it is.
        {1, "#ResponseCode=96\nResponseCode=07\r\n", "007"},
        {1, "! ResponseCode=00\nResponseCode=05\n", "005"},
        {1, "ResponseCode:05\n", "005"},
        {1, "ResponseCode 05\n", "005"},
        {1, "ResponseCode==00\n", "000"},
        {1, "Approve\t==Y\nResponseCode : 00\n", "000"},
        {1, "Response\\Code=05\n", "005"},
        {1, "ResponseCode=0\\\n   5\n", "005"},
        {1, "ResponseCode=00\r\nRRN=12\\\r\n  3\r\n", "000"},
        // A key in two of its forms is a key given twice; a continued value
        // that swallows a line of a key of the answer cannot be read.
        {1, "ResponseCode=00\nResponseCode:05\n", "996"},
        {1, "ResponseCode=00\nResponseCode 05\n", "996"},
        {1, "ResponseCode=00\nResponse\\Code=05\n", "996"},
        {1, "ResponseCode=00\nRRN=123\\\nResponseCode=05\n", "996"},
        {1, "ResponseCode=00\nMerchantNo=M1\\\r\n Approve=N\n", "996"},
        {4, "MerchantNo=M1\\\nResponseCode=05\n", "996"},
        {1, "RRN\\\nResponseCode=05\nResponseCode=00\n", "996"},
        // Tabs around the key and before the value are padding, like blanks.
        {1, "ResponseCode=\t \t00\n", "000"},
        {1, "\tResponseCode \t=05\n", "005"},
        // The terminal's "not approved" is never an approval.
        {1, "Approve=N\nResponseCode=00\n", "955"},
        {3, "ResponseCode=0\nApprove=N\n", "955"},
        {4, "Approve=N\n", "996"},
        {1, "Approve=N\nResponseCode=05\n", "005"},
        {1, "Approve=N\n", "996"},
        {1, "Approve=Y\nResponseCode=00\n", "000"},
        // Each line of the library ends with its line feed and names its key
        // once: a last line without one was cut, a key twice cannot be read.
        {4, "ResponseCode=00", "996"},
        {4, "ResponseCode=05\nResponseCode=00\n", "996"},
        {4, "ResponseCode=00\nResponseCode\t=05\n", "996"},
        // The answer to another operation, a Success that does not say so.
        {4, "MessageID=PUR\nResponseCode=00\n", "996"},
        {3, "ResponseCode=00\nSuccess=0\n", "955"},
        // Only a Success that reads as the number 0 says "not completed";
        // any other leaves the approval to the other keys.
        {1, "ResponseCode=00\nSuccess=00\n", "955"},
        {4, "ResponseCode=00\nSuccess=-0\n", "955"},
        {1, "ResponseCode=00\nApprove=Y\nSuccess=2\n", "000"},
        {4, "ResponseCode=00\nApprove=Y\nSuccess=2\n", "000"},
        {1, "ResponseCode=00\nSuccess=N\n", "000"},
        {1, "ResponseCode=00\nSuccess=\n", "000"},
        {1, "ResponseCode=05\nSuccess=2\n", "005"},
    };
    for (const Case& c : cases) {
        request->setReqType(c.oper);
        b->setRequest(request.get());
        b->parseResPar(c.answer.c_str());
        EXPECT_EQ(c.code, code()) << c.answer;
        if (c.code == "955") {
            EXPECT_EQ("Error,the answer's approval marks disagree!", text()) << c.answer;
        } else if (c.code != "996") {
            EXPECT_EQ("Error not def!", text()) << c.answer;
        }
    }

    // The numbers go to fields 17 and 18 whatever the order of the lines.
    for (const char* answer : {"ECRnumber=001\nECRReceiptNumber=000000000025\nResponseCode=00\n",
                               "ResponseCode=00\nECRReceiptNumber=000000000025\nECRnumber=001\n"}) {
        receipt->clearReceipt(nullptr);
        b->parseResPar(answer);
        EXPECT_EQ("001", param(F_ECRID)) << answer;
        EXPECT_EQ("000000000025", param(F_ECRRNMB)) << answer;
    }

    // Keys the table lacks, and the record-only keys, change no parameter
    // but the result.
    auto others = [&] {
        std::string all;
        for (int32_t id = 1; id <= F_ECAMOUNT; ++id)
            if (id != F_RESCOD && id != F_RESCODTBX && id != F_VRESCODTBX)
                all += param(id) + "|";
        return all;
    };
    receipt->clearReceipt(nullptr);
    const std::string before = others();
    b->parseResPar("AuthorizationID=A1B2\nSuccess=1\nTerminalID=99\nApprove=Y\nProcessingCode=000000\n"
                   "ResponseCode=00\n");
    EXPECT_EQ(before, others());
    EXPECT_EQ("000", code());
    EXPECT_EQ("Y", std::string(b->getAnswer().sApprove));
    EXPECT_EQ("000000", std::string(b->getAnswer().sProcessingCode));

    // A backslash takes the next character as it is; blanks inside a value
    // are kept; a continued value goes on after the next line's blanks.
    receipt->clearReceipt(nullptr);
    b->parseResPar("MerchantNo=M\\1\\\\\nRRN = 1\\t2 3\nPAN=4111\\\n   11******1111\nResponseCode=00\n");
    EXPECT_EQ("M1\\", param(F_MID));
    EXPECT_EQ("1t2 3", param(F_RRN));
    EXPECT_EQ("411111******1111", param(F_PAN));
    EXPECT_EQ("000", code());
    // The record takes the value without the tabs that pad it.
    b->parseResPar("RRN=\t\t \t406700000025\nResponseCode=00\n");
    EXPECT_EQ("406700000025", param(F_RRN));
    EXPECT_EQ("000", code());

    // The values that go to receipt parameters.
    b->parseResPar("TransactionAmount=101\nCurrency=643\nMerchantNo=M1\nDate=20240307\nTime=102030\n"
                   "InvoiceNumber=77\nPAN=411111******1111\nRRN=123456789012\nResponseCode=00\n");
    EXPECT_EQ("101", param(F_AMOUNT));
    EXPECT_EQ("643", param(F_CURR));
    EXPECT_EQ("M1", param(F_MID));
    EXPECT_EQ("20240307", param(F_DATE));
    EXPECT_EQ("102030", param(F_TIME));
    EXPECT_EQ("77", param(F_INVNMB));
    EXPECT_EQ("411111******1111", param(F_PAN));
    EXPECT_EQ("123456789012", param(F_RRN));
}

// Each answer value is masked by its name: a card number cut, a PIN block,
// track or verification code starred whole.
TEST_F(OrvenaRun, AnswerLogShowsNoCardData) {
    PrOrvenaDll* b = makeBridge();
    b->setRequest(request.get());
    b->parseResPar("PAN=4111111111111111\nPinBlock=5A3C9E71B2D4F086\nTrack2=4000001234567899=2512\nCVV2=123\n"
                   "Text=CARD 4000001234567899\nResponseCode=00\n");
    for (const char* clear : {"4111111111111111", "5A3C9E71B2D4F086", "4000001234567899", "=123"})
        EXPECT_FALSE(log->contains(clear)) << clear << "\n" << log->joined();
    for (const char* shown : {"PAN = 411111******1111", "PinBlock = ****************",
                              "Track2 = *********************", "CVV2 = ***", "Text = CARD 400000******7899",
                              "ResponseCode = 00"})
        EXPECT_TRUE(log->contains(shown)) << shown << "\n" << log->joined();
}

TEST_F(OrvenaRun, ReceiptPieces) {
    PrOrvenaDll* b = makeBridge();
    b->parseResRec("LINE ONE\\r\\nLINE TWO\\r\\nLINE THREE");
    EXPECT_EQ("LINE ONE\r\nLINE TWO\r\nLINE THREE\r\n", std::string(receipt->getRecImage()));
    EXPECT_EQ("LINE ONE\r\nLINE TWO\r\nLINE THREE\r\n", std::string(receipt->getPpImage()));
    b->parseResRec("A\nB\nC");
    EXPECT_EQ("A\nB\nC\r\n", std::string(receipt->getRecImage()));
    EXPECT_TRUE(log->contains("Line[002]=LINE THREE"));

    // The same through the library: its receipt lines are joined by line feeds.
    script("params=ResponseCode=00\nreceipt=R1\\\\r\\\\nR2\nreceipt=R3\n");
    run();
    EXPECT_EQ("R1\r\nR2\nR3\r\n", std::string(receipt->getRecImage()));
}

TEST_F(OrvenaRun, LoadFailuresRecord958) {
    struct Case {
        std::string dll;
        Names calls;
        bool closed;
    };
    // Without KOLVA_GetRsp binding stops before KOLVA_Init, so the stand-in
    // has no journal directory yet: its KOLVA_Close shows in the log.
    const std::vector<Case> cases = {
        {dir.at("missing.so"), {}, false},
        {standinPath("kolva_standin_nogetrsp"), {}, true},
        {standinPath("kolva_standin_initfail"), {"KOLVA_Init", "KOLVA_Close"}, true},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(kolva_standin::journalPath(dir.path));
        receipt->clearReceipt(nullptr);
        log->clear();
        sess->clearReported();
        rt.setProperty("prot.pinpad.orvena.dll", c.dll.c_str());
        PrOrvenaDll* b = run();
        EXPECT_EQ("958", code()) << c.dll;
        EXPECT_EQ("Error,1,Load DLL!", text()) << c.dll;
        // No library, no terminal: the request leaves no record.
        EXPECT_TRUE(request->isRefusedBeforePinPad()) << c.dll;
        EXPECT_FALSE(b->getTerm().isLoaded()) << c.dll;
        EXPECT_FALSE(isMapped(c.dll)) << c.dll;
        EXPECT_EQ(c.calls, functions()) << c.dll;
        EXPECT_EQ(c.closed, log->contains("KOLVA_Close=0")) << c.dll;
        const std::vector<Level> reported = sess->reported();
        ASSERT_FALSE(reported.empty());
        EXPECT_EQ(4, reported.back().first) << c.dll;
    }
}

TEST_F(OrvenaRun, RelativeLibraryPathLoadsTheCheckedFile) {
    std::filesystem::copy_file(standinPath(), dir.at("kolva_copy.so"));
    rt.setProperty("prot.pinpad.orvena.dll", "kolva_copy.so");
    script(kApproved);
    PrOrvenaDll* b = run();
    EXPECT_EQ((Names{"KOLVA_Init", "KOLVA_Proc", "KOLVA_GetRsp", "KOLVA_Close"}), functions());
    EXPECT_EQ("000", code());
    EXPECT_EQ("kolva_copy.so", std::string(b->getTerm().getFullFileNameDll()));
    EXPECT_FALSE(isMapped(dir.at("kolva_copy.so")));
}

TEST_F(OrvenaRun, ReportedLengthsOutOfRangeAreRefused) {
    for (const char* lengths : {"params_len=-1\n", "params_len=1048577\n", "receipt_len=0\n", "receipt_len=1048577\n"}) {
        std::filesystem::remove(kolva_standin::journalPath(dir.path));
        receipt->clearReceipt(nullptr);
        script(std::string("params=ResponseCode=00\n") + lengths);
        run();
        EXPECT_EQ((Names{"KOLVA_Init", "KOLVA_Proc", "KOLVA_Close"}), functions()) << lengths;
        EXPECT_EQ("950", code()) << lengths;
    }
    // The largest length taken is 1 MiB.
    std::filesystem::remove(kolva_standin::journalPath(dir.path));
    script("params=ResponseCode=05\nparams_len=1048576\n");
    run();
    EXPECT_EQ("005", code());
}

TEST_F(OrvenaRun, LibraryFailuresReadNothing) {
    for (const char* s : {"proc=-1\n", "params=ResponseCode=05\ngetrsp=3\n"}) {
        std::filesystem::remove(kolva_standin::journalPath(dir.path));
        receipt->clearReceipt(nullptr);
        script(s);
        run();
        EXPECT_EQ("950", code()) << s;
        EXPECT_EQ("KOLVA_Close", functions().back()) << s;
    }
}

TEST_F(OrvenaRun, StatusTexts) {
    script(kApproved);
    run();
    const std::vector<Level> purchase = {{0, "ОБРАБОТКА ЗАПРОСА"}, {4, "ВСТАВЬТЕ КАРТУ В ПИН-ПАД"},
                                         {10, "КАРТА ОБНАРУЖЕНА 3"}, {10, "СОЕДИНЕНИЕ"},
                                         {18, "АВТОРИЗАЦИЯ"},       {20, "КОД ОТВЕТА"}};
    EXPECT_EQ(purchase, sess->reported());
    sess->clearReported();
    request->setReqType(3);
    run();
    const std::vector<Level> refund = {{0, "ОБРАБОТКА ЗАПРОСА"}, {18, "АВТОРИЗАЦИЯ"}, {20, "КОД ОТВЕТА"}};
    EXPECT_EQ(refund, sess->reported());
}

TEST_F(OrvenaRun, ParameterStepFailures) {
    rt.setProperty("vantor.pinpad.type", "nlkbase");
    run();
    EXPECT_EQ("985", code());
    EXPECT_EQ("Error,PNBM::doGetParams,Get pinpad type!", text());
    EXPECT_TRUE(functions().empty());

    rt.setProperty("vantor.pinpad.type", "orvena");
    sess->putSessData(prot::sess::SESS_KEY_ECR_PARAMS, GRefPtr<GBaseObj>());
    run();
    EXPECT_EQ("956", code());
    EXPECT_EQ("PNBM::doGetParams,Get EcrDataParams!", text());

    GRefPtr<EcrDataParams> params(new EcrDataParams("127.0.0.1", "1", 3000));
    sess->putSessData(prot::sess::SESS_KEY_ECR_PARAMS, GRefPtr<GBaseObj>(params.get()));
    sess->putSessData(prot::sess::SESS_KEY_REQUEST, GRefPtr<GBaseObj>());
    run();
    EXPECT_EQ("985", code());
    EXPECT_EQ("PNBM::doGetParams,Get EcrDataRequest!", text());
    EXPECT_TRUE(functions().empty());
}

TEST_F(OrvenaRun, FailureWhileTheRuntimeCodeIsZero) {
    rt.setRtResultText(pvtest::SessRuntimeDouble::formatLine(0, nullptr).c_str());
    rt.setProperty("vantor.pinpad.type", "nlkbase");
    run();
    EXPECT_EQ("981", code());
    EXPECT_EQ("PNBM::exeVA,Prot error!", text());
}

TEST_F(OrvenaRun, TerminalIdPerRegister) {
    struct Case {
        std::string tid0;
        std::string tid3;
        int32_t ecrId;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"10000000", "30000000", 3, "10000000"},
        {"1000000", "30000000", 3, "30000000"},
        {"", "3000000", 3, "T"},
        {"", "30000000", 10, "T"},
        {"", "30000000", 0, "T"},
    };
    for (const Case& c : cases) {
        rt.setProperty("vantor.pinpad.tid.0", c.tid0.c_str());
        rt.setProperty("vantor.pinpad.tid.3", c.tid3.c_str());
        request->setTrmId("T");
        request->setReqEcrId(c.ecrId);
        PrOrvenaDll* b = makeBridge();
        ASSERT_TRUE(b->doOrvenaDllGetParams());
        EXPECT_EQ(c.want, std::string(request->getTrmId())) << c.tid0 << "/" << c.ecrId;
    }
}

TEST_F(OrvenaRun, SessionTimeOutsAreSet) {
    rt.setProperty("prot.sess.tmout.total", "40000");
    rt.setProperty("vantor.pinpad.timeout", "7000");
    rt.setProperty("vantor.pinpad.recv.tmout", "abc");
    PrOrvenaDll* b = makeBridge();
    ASSERT_TRUE(b->doOrvenaDllGetParams());
    using namespace prot::sess;
    EXPECT_EQ(40000, sess->getTmOut(enSessTmOutSess, 1));
    EXPECT_EQ(7000, sess->getTmOut(enSessTmOutPinPad, 1));
    EXPECT_EQ(1, sess->getTmOut(enSessTmOutRecByteFromPP, 1));
    EXPECT_EQ(3000, sess->getTmOut(enSessTmOutMsg, 1));
}

TEST_F(OrvenaRun, EndedSessionStopsBeforeTheLibrary) {
    sess->setContinue(false);
    PrOrvenaDll* b = run();
    EXPECT_TRUE(functions().empty());
    EXPECT_EQ("950", code());
    EXPECT_FALSE(b->getTerm().isLoaded());
}

TEST_F(OrvenaRun, RunDropsBothObserverLinks) {
    script(kApproved);
    PrOrvenaDll* b = run();
    EXPECT_FALSE(sess->detach(b));
    EXPECT_FALSE(b->detach(sess.get()));
}

TEST(OrvenaParTable, KeysAndTargets) {
    using namespace prot::impl::pinpad::orvena;
    int32_t count = 0;
    const StParOrvenaDescr* rows = getOrvenaParTable(&count);
    ASSERT_EQ(20, count);
    EXPECT_STREQ("enParOrvenaNotDef", rows[0].sKey);
    EXPECT_STREQ("enParOrvenaMax", rows[19].sKey);
    ASSERT_NE(nullptr, findOrvenaPar("ECRReceiptNumber"));
    EXPECT_EQ(F_ECRRNMB, findOrvenaPar("ECRReceiptNumber")->nReceiptField);
    EXPECT_EQ(F_MID, findOrvenaPar("MerchantNo")->nReceiptField);
    EXPECT_EQ(nullptr, findOrvenaPar("responsecode"));
    EXPECT_EQ(nullptr, findOrvenaPar("AuthorizationID"));
}

} // namespace
} // namespace orvenatest
