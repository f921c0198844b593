// The add-in's reading of the answer lines: a key given twice, the marks that
// must all say "completed", and the answer's copies of the request's values.
#include <gtest/gtest.h>

#include "addin/driver/TAMSOEcrControl.h"
#include "addin_drv_fixture.h"

namespace drvanswer {

const char* const kDone = "Транзакция завершена";
const char* const kNotDone = "Транзакция не завершена";
const char* const kNoData = "Транзакция завершилась с ошибкой(нет выходных данных)";

class AddinDrvAnswerLines : public drvtest::DrvTest {
 protected:
  void SetUp() override { ASSERT_TRUE(ctl_.Setup().SetParameter("LogFileName", tree_.log())); }
  CTAMSOEcrControl ctl_;
};

TEST(AddinDrvAnswerMap, AKeyGivenTwiceWithTwoValuesIsSaid) {
  bool twice = true;
  auto m = get_map_msg("Approve=N\nRRN=1\nApprove=N\n", &twice);
  EXPECT_FALSE(twice);
  EXPECT_EQ(m["Approve"], "N");
  m = get_map_msg("Approve=N\nErrorReason=x\nApprove=Y\n", &twice);
  EXPECT_TRUE(twice);
  // Without the flag the later line still replaces the earlier one.
  EXPECT_EQ(get_map_msg("A=1\nA=2\n")["A"], "2");

  COutputControl answer;
  answer.SetParams("Approve=N\nResponseCode=05\nApprove=Y\n", "receipt");
  EXPECT_TRUE(answer.IsNull());
  EXPECT_FALSE(answer.Has("Approve"));
}

TEST_F(AddinDrvAnswerLines, CompletedOnlyWhenEveryMarkSaysSo) {
  struct Case {
    const char* lines;
    bool done;
    const char* text;
  };
  const Case cases[] = {
      {"Approve=Y\nResponseCode=00\nSuccess=1\n", true, kDone},
      {"ResponseCode=0\n", true, kDone},           // Approve and Success by default
      {"ResponseCode=000\nSuccess=+2\n", true, kDone},
      {"Approve=Y\nSuccess=1\n", false, kNotDone},  // no response code
      {"Success=1\n", false, kNotDone},
      {"Approve=Y\nResponseCode=\n", false, kNotDone},
      {"Approve=Y\nResponseCode=05\n", false, kNotDone},
      {"Approve=Y\nResponseCode=XX\n", false, kNotDone},
      {"Approve=Y\nResponseCode=-0\n", false, kNotDone},
      {"Approve=Y\nResponseCode=0x0\n", false, kNotDone},
      {"Approve=y\nResponseCode=00\n", false, kNotDone},
      {"Approve=YES\nResponseCode=00\n", false, kNotDone},
      {"Approve=\nResponseCode=00\n", false, kNotDone},
      {"Approve=Y\nResponseCode=00\nSuccess=00\n", false, kNotDone},
      {"Approve=Y\nResponseCode=00\nSuccess=-0\n", false, kNotDone},
      {"Approve=Y\nResponseCode=00\nSuccess=0\n", false, kNotDone},
      {"Approve=Y\nResponseCode=00\nSuccess=+0\n", false, kNotDone},
      // Any other Success leaves the verdict to the other marks.
      {"Approve=Y\nResponseCode=00\nSuccess=abc\n", true, kDone},
      {"Approve=Y\nResponseCode=00\nSuccess=\n", true, kDone},
      {"Approve=Y\nResponseCode=00\nSuccess=2\n", true, kDone},
      {"Approve=Y\nResponseCode=05\nSuccess=2\n", false, kNotDone},
      {"Approve=Y\nResponseCode=00\nApprove=N\n", false, kNoData},
  };
  for (const Case& c : cases) {
    COutputControl answer;
    answer.SetParams(c.lines, "");
    std::string slip = "keep", text;
    EXPECT_EQ(ctl_.CheckErrorAnswer(answer, slip), c.done) << c.lines;
    EXPECT_EQ(ctl_.GetLastError(text), 0) << c.lines;
    EXPECT_EQ(text, c.text) << c.lines;
    EXPECT_EQ(slip, "keep") << c.lines;
  }
}

TEST_F(AddinDrvAnswerLines, TheAnswersCopiesOfTheRequestMustFit) {
  const CInputControl purchase = CInputControl::CreatePUR(100.0, "25");
  struct Case {
    const char* extra;
    bool done;
  };
  const Case cases[] = {
      {"", true},
      {"MessageID=PUR\nTransactionAmount=10000\nCurrency=643\n", true},
      {"TransactionAmount=010000\n", true},
      // The platform cannot be told another amount: no completed operation.
      {"TransactionAmount=9000\n", false},
      {"TransactionAmount=0\n", false},
      {"TransactionAmount=1\n", false},
      {"Currency=0643\n", true},
      {"MessageID=REF\n", false},
      {"TransactionAmount=20000\n", false},
      {"TransactionAmount=abc\n", false},
      {"TransactionAmount=\n", false},
      {"Currency=840\n", false},
      {"Currency=RUB\n", false},
  };
  for (const Case& c : cases) {
    COutputControl answer;
    answer.SetParams(std::string("Approve=Y\nResponseCode=00\n") + c.extra, "SLIP");
    std::string slip, text;
    EXPECT_EQ(ctl_.CheckErrorAnswer(answer, slip, &purchase), c.done) << c.extra;
    EXPECT_EQ(ctl_.GetLastError(text), 0) << c.extra;
    EXPECT_EQ(text, c.done ? kDone : kNotDone) << c.extra;
    // Refused or not, the terminal's receipt reaches the platform.
    EXPECT_EQ(slip, c.done ? "" : "SLIP\n") << c.extra;
  }
  // A cancel compares with Amount, not with the original amount.
  const CInputControl cancel = CInputControl::CreateVOI(100.0, "25");
  for (const char* amount : {"10000", "5000"}) {
    COutputControl answer;
    answer.SetParams(std::string("Approve=Y\nResponseCode=00\nTransactionAmount=") + amount + "\n", "");
    std::string slip;
    EXPECT_EQ(ctl_.CheckErrorAnswer(answer, slip, &cancel), std::string(amount) == "10000") << amount;
  }
  // A settlement names no amount: the day's total is not bounded.
  const CInputControl settlement = CInputControl::CreateSTL("1");
  COutputControl answer;
  answer.SetParams("Approve=Y\nResponseCode=00\nMessageID=STL\nTransactionAmount=99999999\n", "");
  std::string slip;
  EXPECT_TRUE(ctl_.CheckErrorAnswer(answer, slip, &settlement));
}

TEST_F(AddinDrvAnswerLines, ADeclineStaysADeclineWithItsReceipt) {
  tree_.installLibrary("kolva_standin.so");
  ASSERT_TRUE(ctl_.SetParameter("PathToTAMSOEcr", tree_.lib()));
  std::string id;
  ASSERT_TRUE(ctl_.Open(id));
  tree_.script("params=Approve=N\nparams=ResponseCode=2\nreceipt=DECLINED\n");
  std::string card, receipt = "25", rrn, auth, slip;
  EXPECT_FALSE(ctl_.PayByPaymentCard("", 0, "", 100.0, card, receipt, rrn, auth, slip));
  std::string text;
  ctl_.GetLastError(text);
  EXPECT_EQ(text, "Операция отклонена по решению терминала");
  EXPECT_EQ(slip, "DECLINED\n");
  // The same answer with its key given twice is no answer at all.
  tree_.script("params=Approve=N\nparams=ResponseCode=2\nparams=Approve=Y\nreceipt=DECLINED\n");
  slip = "keep";
  EXPECT_FALSE(ctl_.Settlement("", slip));
  ctl_.GetLastError(text);
  EXPECT_EQ(text, kNoData);
  EXPECT_EQ(slip, "keep");
}

}  // namespace drvanswer
