// Driver operations over the stand-in KOLVA library.
#include <gtest/gtest.h>

#include "addin/driver/TAMSOEcrControl.h"
#include "addin/driver/addin_log.h"
#include "addin_drv_fixture.h"

using drvtest::hex;
using drvtest::readFile;

namespace {

// These texts are compared with the driver's output byte by byte, so a changed letter or full stop
// in the driver fails the tests. This one belongs to an answer that carries no data; the error
// code stays 0 with it.
const char* const kNoData = "Транзакция завершилась с ошибкой(нет выходных данных)";
const char* const kDone = "Транзакция завершена";
const char* const kNotDone = "Транзакция не завершена";
// Not only a text of success: it is also expected beside a false result, when a refused answer has
// no ResponseCode, has 00, or has one that is not a number.
const char* const kCode0 = "Успешное завершение операции во внешней системе";
const char* const kCode2000 =
    "Операция отклонена в связи с явным отказом пользователя или по причине того, что "
    "пользователь не ввел необходимые данные";
const char* const kNoLib = "Невозможно загрузить библиотеку.";
const char* const kUnsupported = "Не поддерживается в данной версии.";

class AddinDrvOps : public drvtest::DrvTest {
 protected:
  // The log directory is set first and directly on the settings, because the driver's own
  // SetParameter writes a log line and that line should already land in the test tree. No library
  // is installed here, so a test can also look at the driver without one.
  void SetUp() override {
    ASSERT_TRUE(ctl_.Setup().SetParameter("LogFileName", tree_.log()));
    ASSERT_TRUE(ctl_.SetParameter("PathToTAMSOEcr", tree_.lib()));
  }
  void install() { tree_.installLibrary("kolva_standin.so"); }
  // Keeps just the KOLVA_Proc entries of the journal, in call order. A request that the driver
  // refuses by itself never gets there, so an unchanged count shows that nothing was sent.
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    for (const auto& c : tree_.journal())
      if (c.function == "KOLVA_Proc") out.push_back(c.request);
    return out;
  }
  std::string log() const { return readFile(tree_.logFile()); }
  // Returns the code and, if asked, hands over the text. The two are checked separately because a
  // declined operation keeps code 0 and is explained by the text alone.
  int lastError(std::string* text = nullptr) {
    std::string t;
    int code = ctl_.GetLastError(t);
    if (text) *text = t;
    return code;
  }

  CTAMSOEcrControl ctl_;
  // Card-operation parameters.
  std::string card, receipt, rrn, auth, slip;
};

const char* const kOpsApproved =
    "params=Approve=Y\nparams=AuthorizationID=AB12CD\nparams=InvoiceNumber=000042\n"
    "params=PAN=220220******1234\nparams=RRN=401234567890\nparams=ResponseCode=00\n"
    "params=Success=1\nparams=TerminalID=TRM00077\n"
    "receipt=  \\xD0\\x9E\\xD0\\x9F\\xD0\\x9B\\xD0\\x90\\xD0\\xA2\\xD0\\x90\\r\nreceipt=#OK\n";

}  // namespace

// Calls CheckErrorAnswer directly, with no library installed. A refusal shows in the return value
// and the text, while the error code must stay 0 in every row.
TEST_F(AddinDrvOps, CheckErrorAnswerJudgesTheAnswer) {
  struct Case {
    const char* answer;
    const char* receipt;
    bool result;
    const char* text;
    const char* slip;  // receipt parameter afterwards
  };
  // Approve=N fails and takes its text from ResponseCode; otherwise Success=0 fails as not
  // completed. In the last row the key is "Approve " with a blank, so it does not count as Approve
  // and the default Y applies; Success=2 is not 0, and the row passes. The receipt parameter
  // changes only in the refused row that brings a receipt, where "decline\r\n" becomes
  // "decline\n".
  const Case cases[] = {
      {"", "", false, kNoData, "keep"},
      {"Approve=N\nResponseCode=00\n", "", false, kCode0, "keep"},
      {"Approve=N\n", "", false, kCode0, "keep"},
      {"Approve=N\nResponseCode=2\n", "", false, "Операция отклонена по решению терминала", "keep"},
      {"Approve=N\nResponseCode=4\n", "", false,
       "Операция отклонена т. к. предъявленная карта входит в стоп-лист терминала. Кассовое ПО "
       "может предложить клиенту использовать другую карту",
       "keep"},
      {"Approve=N\nResponseCode=2000\n", "decline\r\n", false, kCode2000, "decline\n"},
      {"Approve=N\nResponseCode=1000005\n", "", false,
       "Операция, запрошенная в команде 101, выгрузка журнала, не найдена", "keep"},
      {"Approve=N\nResponseCode=1000099\n", "", false,
       "Ошибка конфигурирования терминала на хосте Сольвии, невозможно выполнить операцию с "
       "данными параметрами",
       "keep"},
      {"Approve=N\nResponseCode=2000001\n", "", false,
       "Выполнение операции завершилось ошибкой во внешней системе.", "keep"},
      {"Approve=N\nResponseCode=05\n", "", false, "Неизвестная ошибка", "keep"},
      {"Approve=N\nResponseCode=abc\n", "", false, kCode0, "keep"},
      {"Approve=Y\nResponseCode=00\n", "r", true, kDone, "keep"},
      {"ResponseCode=0\nSuccess=1\n", "", true, kDone, "keep"},
      {"Approve=Y\nResponseCode=00\nSuccess=0\n", "r", false, kNotDone, "keep"},
      {"Approve =N\nResponseCode=00\nSuccess=2\n", "", true, kDone, "keep"},
  };
  for (const Case& c : cases) {
    COutputControl answer;
    answer.SetParams(c.answer, c.receipt);
    // Sets the code to 0 before each row, so the 0 expected below is not left to an earlier state.
    ctl_.SetError(0);
    std::string s = "keep";
    EXPECT_EQ(ctl_.CheckErrorAnswer(answer, s), c.result) << c.answer;
    std::string text;
    EXPECT_EQ(lastError(&text), 0) << c.answer;
    EXPECT_EQ(text, c.text) << c.answer;
    EXPECT_EQ(s, c.slip) << c.answer;
  }
}

// The first Open costs a KOLVA_Init and one JRN request, whose answer gives the terminal id. Later
// calls answer from memory until a setting differs.
TEST_F(AddinDrvOps, OpenLearnsTheTerminalIdOnceUntilASettingChanges) {
  install();
  tree_.script("params=TerminalID=TRM00077\n");
  std::string id;
  ASSERT_TRUE(ctl_.Open(id));
  EXPECT_EQ(id, "TRM00077");
  EXPECT_EQ(lastError(), 0);
  EXPECT_EQ(requests(),
            (std::vector<std::string>{"MessageID=JRN\nECRnumber=01\nECRReceiptNumber=0\n"}));
  // The test has not set Baudrate, so this is the default, written to the library's directory in
  // the course of Open.
  EXPECT_NE(readFile(tree_.lib() + "/setup.txt").find("Baudrate = 115200\n"), std::string::npos);

  // Clearing id shows that the second Open fills it again, and the journal, still at three calls,
  // shows that it did so without the library.
  id.clear();
  ASSERT_TRUE(ctl_.Open(id));
  EXPECT_EQ(id, "TRM00077");
  EXPECT_EQ(tree_.journalFunctions(),
            (std::vector<std::string>{"KOLVA_Init", "KOLVA_Proc", "KOLVA_GetRsp"}));

  // A changed setting reaches the library only through a restart: by the end of the next Open the
  // journal has KOLVA_Close, a new KOLVA_Init and a second request, and the new id replaces the
  // old one.
  ASSERT_TRUE(ctl_.SetParameter("Baudrate", "9600"));
  tree_.script("params=TerminalID=TRM00088\n");
  ASSERT_TRUE(ctl_.Open(id));
  EXPECT_EQ(id, "TRM00088");
  EXPECT_EQ(tree_.journalFunctions(),
            (std::vector<std::string>{"KOLVA_Init", "KOLVA_Proc", "KOLVA_GetRsp", "KOLVA_Close",
                                      "KOLVA_Init", "KOLVA_Proc", "KOLVA_GetRsp"}));
  EXPECT_NE(readFile(tree_.lib() + "/setup.txt").find("Baudrate = 9600\n"), std::string::npos);
  // The path comes back with a trailing slash that the parameter did not have.
  EXPECT_EQ(CLibControl::Instance().GetPath(), tree_.lib() + "/");
  EXPECT_NE(log().find("[L01] Version: 1.0.33\r\n"), std::string::npos);
}

// Without a library file both calls fail with code 1. Open then leaves its argument alone, while
// DeviceTest still fills in its description and leaves only the second argument.
TEST_F(AddinDrvOps, OpenFailsAtLibraryLevelAndDeviceTestReports) {
  std::string id = "untouched", desc, second = "x";
  EXPECT_FALSE(ctl_.Open(id));
  EXPECT_EQ(id, "untouched");
  std::string text;
  EXPECT_EQ(lastError(&text), 1);
  EXPECT_EQ(text, kNoLib);
  EXPECT_FALSE(ctl_.DeviceTest(desc, second));
  EXPECT_EQ(desc, "Тест не пройден");
  EXPECT_EQ(second, "x");
  EXPECT_EQ(lastError(&text), 1);
  EXPECT_EQ(text, kNoLib);
  EXPECT_NE(log().find("[L03] Return 1(" + std::string(kNoLib) + ")\r\n"), std::string::npos);

  // The same driver object goes on after the failures: a failed load is not remembered, and the
  // next call tries again.
  install();
  EXPECT_TRUE(ctl_.DeviceTest(desc, second));
  EXPECT_EQ(desc, "Тест пройден");
  EXPECT_EQ(second, "");
  EXPECT_EQ(lastError(&text), 0);
  EXPECT_EQ(text, "Ошибок нет");
}

// DeviceTest uses up the settings change. It sends the second request itself, so the Open after it
// finds nothing changed and returns the remembered T1, although the script would now give T2. The
// second request is therefore DeviceTest's, not Open's.
TEST_F(AddinDrvOps, DeviceTestAfterAChangeKeepsTheTerminalId) {
  install();
  tree_.script("params=TerminalID=T1\n");
  std::string id, desc, second;
  ASSERT_TRUE(ctl_.Open(id));
  ASSERT_TRUE(ctl_.SetParameter("MaxCnt", "3"));
  tree_.script("params=TerminalID=T2\n");
  ASSERT_TRUE(ctl_.DeviceTest(desc, second));
  ASSERT_TRUE(ctl_.Open(id));
  EXPECT_EQ(id, "T1");
  EXPECT_EQ(requests().size(), 2u);
}

TEST_F(AddinDrvOps, PurchaseCopiesTheAnswer) {
  install();
  tree_.script(kOpsApproved);
  std::string id;
  ASSERT_TRUE(ctl_.Open(id));
  // The card and receipt arguments work both ways. The card number passed in appears in the log
  // only in masked form, is not part of the request, and is replaced by the PAN of the answer.
  card = "4111111111111111";
  receipt = "17";
  ASSERT_TRUE(ctl_.PayByPaymentCard("dev", 5, "qr", 150.5, card, receipt, rrn, auth, slip));
  EXPECT_EQ(card, "220220******1234");
  EXPECT_EQ(receipt, "000042");
  EXPECT_EQ(rrn, "401234567890");
  EXPECT_EQ(auth, "AB12CD");
  // The slip arrives in CP1251: the twelve UTF-8 bytes of the first line become six, its leading
  // blanks stay, the CR goes, and the '#' that opens the second line is dropped. Hex keeps a
  // failure message readable.
  EXPECT_EQ(hex(slip), hex("  \xCE\xCF\xCB\xC0\xD2\xC0\nOK\n"));
  // This is the id that the terminal reported, not the "dev" passed to the call.
  EXPECT_EQ(ctl_.GetDeviceID(), "TRM00077");
  std::string text;
  EXPECT_EQ(lastError(&text), 0);
  EXPECT_EQ(text, kDone);
  // The request still has receipt number 17, since 000042 came only with the answer. The amount
  // goes out in hundredths: 150.5 becomes 15050.
  EXPECT_EQ(requests().back(),
            "MessageID=PUR\nECRnumber=01\nECRReceiptNumber=17\nTransactionAmount=15050\n"
            "Currency=643\n");
  const std::string l = log();
  EXPECT_NE(l.find("[L03] CTAMSOEcrControl::PayByPaymentCard\r\n"), std::string::npos);
  // The first six and last four digits of the card number stay visible.
  EXPECT_NE(l.find("[L03] DeviceID dev; MerchantNumber 5; ConsumerPresentedQR qr; Amount 150.50; "
                   "CardNumber 411111******1111\r\n"),
            std::string::npos)
      << l;
  EXPECT_EQ(l.find("4111111111111111"), std::string::npos);
}

TEST_F(AddinDrvOps, RefundSendsTheRrnAndCancellationTheReceiptAsTrxId) {
  install();
  tree_.script(kOpsApproved);
  std::string id;
  ASSERT_TRUE(ctl_.Open(id));
  receipt = "21";
  rrn = "309912345678";
  auth = "ZZ";
  ASSERT_TRUE(ctl_.ReturnPaymentByPaymentCard("dev", 1, "", 10, card, receipt, rrn, auth, slip));
  EXPECT_EQ(requests().back(),
            "MessageID=REF\nECRnumber=01\nECRReceiptNumber=21\nTransactionAmount=1000\n"
            "Currency=643\nTrxID=309912345678\n");
  // Has to be set again: the refund's answer has overwritten receipt with 000042 and rrn with
  // 401234567890. The cancellation sends neither of those; its TrxID repeats the receipt number
  // 22.
  receipt = "22";
  ASSERT_TRUE(
      ctl_.CancelPaymentByPaymentCard("dev", 1, "", 7.25, 99, card, receipt, rrn, auth, slip));
  // Only the amount to cancel is sent, 7.25 as 725. The original amount of 99 goes to the log and
  // not into the request.
  EXPECT_EQ(requests().back(),
            "MessageID=VOI\nECRnumber=01\nECRReceiptNumber=22\nTransactionAmount=725\n"
            "Currency=643\nTrxID=22\n");
  EXPECT_NE(log().find("Amount 7.25; AmountOriginalTransaction 99.00; CardNumber "),
            std::string::npos);
}

// A request is a list of key=value lines, so a line break inside a value would start a line of its
// own. A receipt number of "25\nTransactionAmount=1000000" would add a second amount. The driver
// therefore refuses the whole call with code 2.
TEST_F(AddinDrvOps, AControlByteInASentValueRefusesTheCallBeforeAnythingIsSent) {
  install();
  tree_.script(kOpsApproved);
  std::string id, text;
  ASSERT_TRUE(ctl_.Open(id));
  // Taken after Open, which has already sent its own request.
  const size_t sent = requests().size();
  enum Value { Receipt, Rrn };
  struct Case {
    const char* op;
    Value value;
    std::string text;
    const char* field;  // named in the log
  };
  // The length is given because the constructor would otherwise stop at the zero byte: 2 digits,
  // the zero and 13 more characters make 16.
  const std::string nul("25\0MessageID=REF", 16);
  // Tab and 0x7F are refused too, although they start no new line. A cancellation uses the receipt
  // number in two fields; the log names ECRReceiptNumber.
  const Case cases[] = {
      {"pay", Receipt, "25\nMessageID=REF", "ECRReceiptNumber"},
      {"pay", Receipt, "25\rMessageID=REF", "ECRReceiptNumber"},
      {"pay", Receipt, nul, "ECRReceiptNumber"},
      {"pay", Receipt, "2\t5", "ECRReceiptNumber"},
      {"return", Receipt, "25\nTransactionAmount=1000000", "ECRReceiptNumber"},
      {"return", Rrn, "309912345678\nTransactionAmount=1000000", "TrxID"},
      {"return", Rrn, std::string("3099\x7f", 5), "TrxID"},
      {"cancel", Receipt, "22\nTransactionAmount=1000000", "ECRReceiptNumber"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.field);
    // Only one value per row is bad and the other is well formed, so the refusal can come from
    // nothing else.
    receipt = c.value == Receipt ? c.text : "25";
    rrn = c.value == Rrn ? c.text : "309912345678";
    const std::string op = c.op;
    const bool done = op == "pay"      ? ctl_.PayByPaymentCard("", 0, "", 1, card, receipt, rrn, auth, slip)
                      : op == "return" ? ctl_.ReturnPaymentByPaymentCard("", 0, "", 1, card, receipt, rrn,
                                                                         auth, slip)
                                       : ctl_.CancelPaymentByPaymentCard("", 0, "", 1, 1, card, receipt,
                                                                         rrn, auth, slip);
    EXPECT_FALSE(done);
    EXPECT_EQ(lastError(&text), 2);
    EXPECT_EQ(text, "Ошибка при выполнении команды.");
    EXPECT_NE(log().find(std::string("request refused: ") + c.field), std::string::npos);
  }
  EXPECT_EQ(requests().size(), sent);
  // A refusal by the driver leaves the library running, unlike a failing KOLVA_Proc, after which
  // it is closed.
  EXPECT_TRUE(CLibControl::Instance().IsInitialised());

  // What the library trims at a value's ends is trimmed before the call; values
  // that are only logged may hold anything.
  receipt = " 25\r\n";
  rrn = "\t309912345678\n";
  ASSERT_TRUE(ctl_.ReturnPaymentByPaymentCard("dev\nX=1", 0, "qr\n", 10, card, receipt, rrn, auth, slip));
  EXPECT_EQ(requests().back(),
            "MessageID=REF\nECRnumber=01\nECRReceiptNumber=25\nTransactionAmount=1000\n"
            "Currency=643\nTrxID=309912345678\n");
}

TEST_F(AddinDrvOps, DeclineKeepsCodeZeroAndHandsOverTheReceipt) {
  install();
  std::string id;
  ASSERT_TRUE(ctl_.Open(id));
  // Scripted after Open, so that the decline answers the purchase and not the terminal id request.
  tree_.script("params=Approve=N\nparams=ResponseCode=2000\nparams=PAN=1\nreceipt=DECLINED\n");
  card = "c";
  receipt = "17";
  EXPECT_FALSE(ctl_.PayByPaymentCard("", 0, "", 1, card, receipt, rrn, auth, slip));
  std::string text;
  EXPECT_EQ(lastError(&text), 0);
  EXPECT_EQ(text, kCode2000);
  EXPECT_EQ(slip, "DECLINED\n");
  // The answer has a PAN, but a declined operation copies none of its fields into the arguments;
  // only the slip is handed over.
  EXPECT_EQ(card, "c");
  EXPECT_EQ(receipt, "17");
}

// Goes through the two library failures and then the driver's own refusals. Open runs first so
// that the terminal id is known and later calls to it add no request to the journal.
TEST_F(AddinDrvOps, LibraryFailuresGiveTheirCodes) {
  install();
  tree_.script("params=TerminalID=T\n");
  std::string id, text;
  ASSERT_TRUE(ctl_.Open(id));
  tree_.script("proc=-1\n");
  EXPECT_FALSE(ctl_.PayByPaymentCard("", 0, "", 1, card, receipt, rrn, auth, slip));
  EXPECT_EQ(lastError(&text), 2);
  EXPECT_EQ(text, "Ошибка при выполнении команды.");
  // A failing KOLVA_Proc closes the library, so no further operation can go on with it before it
  // is initialised again.
  EXPECT_FALSE(CLibControl::Instance().IsInitialised());

  // The next Open starts the library again (the terminal id is known already).
  tree_.script("getrsp=-1\n");
  ASSERT_TRUE(ctl_.Open(id));
  EXPECT_EQ(id, "T");
  EXPECT_FALSE(ctl_.Settlement("", slip));
  EXPECT_EQ(lastError(&text), 3);
  EXPECT_EQ(text, "Ошибка при получении выходных параметров.");
  // The first three calls are Open. The failed purchase adds KOLVA_Proc and KOLVA_Close, with no
  // attempt to fetch an answer. The second Open adds only KOLVA_Init, and the settlement the last
  // two; after a failing KOLVA_GetRsp the library is not closed.
  EXPECT_EQ(tree_.journalFunctions(),
            (std::vector<std::string>{"KOLVA_Init", "KOLVA_Proc", "KOLVA_GetRsp", "KOLVA_Proc",
                                      "KOLVA_Close", "KOLVA_Init", "KOLVA_Proc", "KOLVA_GetRsp"}));

  // A value that does not fit is refused before the library is called.
  tree_.script("");
  // A value may have at most 99 characters, so 100 is one too many. The amount 3e7 in the second
  // call is 3000000000 in hundredths, above the 32-bit limit of 2147483647.
  receipt = std::string(100, '9');
  EXPECT_FALSE(ctl_.PayByPaymentCard("", 0, "", 1, card, receipt, rrn, auth, slip));
  EXPECT_EQ(lastError(), 2);
  EXPECT_FALSE(ctl_.PayByPaymentCard("", 0, "", 3e7, card, receipt = "1", rrn, auth, slip));
  EXPECT_EQ(lastError(), 2);
  // Open, the failed purchase and the settlement; the two refused purchases are not among them.
  EXPECT_EQ(requests().size(), 3u);
  EXPECT_TRUE(CLibControl::Instance().IsInitialised());
}

// Here KOLVA_Proc returns 1, not -1. That is no library failure: the code stays 0, and the text
// alone says that no data came back.
TEST_F(AddinDrvOps, EmptyAnswerIsNoAnswerData) {
  install();
  std::string id;
  ASSERT_TRUE(ctl_.Open(id));
  tree_.script("proc=1\n");
  slip = "keep";
  EXPECT_FALSE(ctl_.PayByPaymentCard("", 0, "", 1, card, receipt, rrn, auth, slip));
  std::string text;
  EXPECT_EQ(lastError(&text), 0);
  EXPECT_EQ(text, kNoData);
  EXPECT_EQ(slip, "keep");
}

// Settlement takes no receipt number and sends 1. Its slip is cleaned like that of a purchase, so
// the '&' in front of END disappears.
TEST_F(AddinDrvOps, SettlementSendsStlAndReturnsTheReceipt) {
  install();
  std::string id;
  ASSERT_TRUE(ctl_.Open(id));
  tree_.script("params=Approve=Y\nparams=ResponseCode=00\nreceipt=TOTALS\\r\nreceipt=&END\n");
  ASSERT_TRUE(ctl_.Settlement("dev", slip));
  EXPECT_EQ(slip, "TOTALS\nEND\n");
  EXPECT_EQ(requests().back(), "MessageID=STL\nECRnumber=01\nECRReceiptNumber=1\n");
  // With Success=0 the receipt is not handed over, whereas a decline by Approve=N does hand it
  // over.
  tree_.script("params=Success=0\nreceipt=X\n");
  slip = "keep";
  EXPECT_FALSE(ctl_.Settlement("dev", slip));
  EXPECT_EQ(slip, "keep");
}

// Every call here must return false, set code 10, log its own name and leave the text arguments
// and the number as they were.
TEST_F(AddinDrvOps, UnsupportedMethodsSetCode10) {
  // Each text differs, so the joined "abcde" at the end shows that none was changed or swapped.
  std::string t1 = "a", t2 = "b", t3 = "c", t4 = "d", t5 = "e";
  int n = 7;
  bool b = true;
  const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
      {"AuthorisationByPaymentCard",
       [&] { return ctl_.AuthorisationByPaymentCard("", 0, "", 1, t1, t2, t3, t4, t5); }},
      {"AuthConfirmationByPaymentCard",
       [&] { return ctl_.AuthConfirmationByPaymentCard("", 0, "", 1, t1, t2, t3, t4, t5); }},
      {"CancelAuthorisationByPaymentCard",
       [&] { return ctl_.CancelAuthorisationByPaymentCard("", 0, "", 1, t1, t2, t3, t4, t5); }},
      {"PayByPaymentCardWithCashWithdrawal",
       [&] {
         return ctl_.PayByPaymentCardWithCashWithdrawal("", 0, "", 1, 2, t1, t2, t3, t4, t5);
       }},
      {"GetCardParametrs", [&] { return ctl_.GetCardParametrs("", "", b, t1, t2, t3, t4, n); }},
      {"PayElectronicCertificate",
       [&] { return ctl_.PayElectronicCertificate("", 0, "", "", 1, 2, t1, t2, t3, t4, n, t5); }},
      {"ReturnElectronicCertificate",
       [&] {
         return ctl_.ReturnElectronicCertificate("", 0, "", "", 1, 2, t1, t2, t3, t4, n, t5);
       }},
      {"EmergencyReversal", [&] { return ctl_.EmergencyReversal(""); }},
      {"GetOperationByCards", [&] { return ctl_.GetOperationByCards("", t1); }},
  };
  for (const auto& [name, call] : calls) {
    // Without this the 10 left by one call would also satisfy the check for the next.
    ctl_.SetError(0);
    EXPECT_FALSE(call()) << name;
    std::string text;
    EXPECT_EQ(lastError(&text), 10) << name;
    EXPECT_EQ(text, kUnsupported);
    EXPECT_NE(log().find(std::string("[L03] CTAMSOEcrControl::") + name + "\r\n"),
              std::string::npos);
  }
  EXPECT_EQ(t1 + t2 + t3 + t4 + t5, "abcde");
  EXPECT_EQ(n, 7);
}

// SetError stores any number but changes the text only for a code it knows, so 77 keeps the text
// of 4. SetLastError changes the number alone.
TEST_F(AddinDrvOps, SetErrorWithAnUnknownCodeKeepsTheText) {
  ctl_.SetError(4);
  ctl_.SetError(77);
  std::string text;
  EXPECT_EQ(lastError(&text), 77);
  EXPECT_EQ(text, "Ошибка при инициализаци библиотеки.");
  ctl_.SetLastError(5);
  EXPECT_EQ(lastError(&text), 5);
  EXPECT_EQ(text, "Ошибка при инициализаци библиотеки.");
}

// These calls need neither an installed library nor an Open. The version 1.0.33 stands in
// GetVersion, twice in the description and in the log line that the Open test expects, so a new
// version has to change them all together.
TEST_F(AddinDrvOps, FixedTexts) {
  std::string text;
  EXPECT_EQ(ctl_.GetInterfaceRevision(), 4001);
  EXPECT_EQ(ctl_.GetVersion(), "1.0.33");
  ASSERT_TRUE(ctl_.GetDescription(text));
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n\t<DriverDescription"
            "\tName = \"TamsoecrAT\"\tDescription = \"QUORRA ПС TamsoecrAT\""
            "\tEquipmentType = \"ЭквайринговыйТерминал\"\tIntegrationComponent = \"false\""
            "\tMainDriverInstalled = \"true\"\tDriverVersion = \"1.0.33\""
            "\tIntegrationComponentVersion = \"1.0.33\"\tDownloadURL = \"\""
            "\tLogIsEnabled = \"true\"\tLogPath = \"/var/tmp/\"/>");
  ASSERT_TRUE(ctl_.TerminalParamters("dev", text));
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<TerminalParameters"
            "\tPrintSlipOnTerminal=\"false\"\tShortSlip=\"false\"\tCashWithdrawal=\"false\""
            "\tElectronicCertificates=\"false\"   ConsumerPresentedQR=\"false\""
            "   PartialCancellation=\"false\"   ListCardTransactions=\"false\"/>");
  ASSERT_TRUE(ctl_.GetAdditionalActions(text));
  EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Actions></Actions>");
  // Filled beforehand, so that the empty result proves the call clears its argument.
  text = "x";
  ASSERT_TRUE(ctl_.GetLocalizationPattern(text));
  EXPECT_EQ(text, "");
  ASSERT_TRUE(ctl_.GetParameters(text));
  EXPECT_EQ(text, CSetupControl::Description());
  EXPECT_TRUE(ctl_.SetLocalization("ru", ""));
  EXPECT_TRUE(ctl_.DoAdditionalAction("x"));
  EXPECT_TRUE(ctl_.Close("dev"));
}

TEST_F(AddinDrvOps, SetParameterHidesPasswordsInTheLog) {
  EXPECT_TRUE(ctl_.SetParameter("Pass", "s3cr3t"));
  EXPECT_TRUE(ctl_.SetParameter("PassSolvia", "t0ps3cr3t"));
  EXPECT_TRUE(ctl_.SetParameter("Url", "http://127.0.0.1:9"));
  EXPECT_FALSE(ctl_.SetParameter("Nope", "1"));
  const std::string l = log();
  // One search covers both passwords, because "t0ps3cr3t" ends in "s3cr3t".
  EXPECT_EQ(l.find("s3cr3t"), std::string::npos);
  EXPECT_NE(l.find("[L03] CTAMSOEcrControl::SetParameter Pass = ***\r\n"), std::string::npos);
  EXPECT_NE(l.find("[L03] CTAMSOEcrControl::SetParameter Url = http://127.0.0.1:9\r\n"),
            std::string::npos);
}

TEST_F(AddinDrvOps, DestroyingTheDriverUnloadsTheLibrary) {
  install();
  {
    // A second driver whose life ends with this block. The library is unloaded with it even though
    // ctl_ still exists, because both reach the same instance.
    CTAMSOEcrControl other;
    other.Setup().SetParameter("LogFileName", tree_.log());
    other.SetParameter("PathToTAMSOEcr", tree_.lib());
    std::string id;
    ASSERT_TRUE(other.Open(id));
    EXPECT_TRUE(CLibControl::Instance().IsLoaded());
  }
  EXPECT_FALSE(CLibControl::Instance().IsLoaded());
  EXPECT_EQ(tree_.journalFunctions().back(), "KOLVA_Close");
}
