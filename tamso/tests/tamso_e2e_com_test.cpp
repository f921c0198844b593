// Type "COM": the same dialogue over the framed serial link, with the
// terminal simulator behind the pseudo-terminal link simulator.
#include "tamso_com_fixture.h"

namespace {

using namespace tamsoe2e;

class ComTest : public ComDialogueTest {};

TEST_F(ComTest, PurchaseEndToEnd) {
  ASSERT_EQ(init({{"Type", "COM"}, {"Url", link.slavePath()}, {"TimeoutResp", "3"}}), 0);
  term().setXchgFields({{39, "str", "0"},
                        {0, "int", "100"},
                        {13, "str", "A1"},
                        {90, "b64", b64("========================\n")}});
  Answer a = proc(kPurchase);
  ASSERT_EQ(a.rc, 0);
  EXPECT_EQ(types(), (Types{"INIT", "AUTH", "XCHG"}));
  EXPECT_EQ(a.params,
            "Approve=Y\nAuthorizationID=A1\nECRReceiptNumber=12\nECRnumber=1\nMessageID=PUR\n"
            "ResponseCode=00\nSRVsubfunction=\nTransactionAmount=100\n");
  EXPECT_EQ(a.receipt, std::string(32, '=') + '\n');
  for (const auto& r : term().requests()) EXPECT_TRUE(r.signOk) << r.type;
  // Each request went out as one framed HTTP text.
  auto msgs = link.requests();
  ASSERT_EQ(msgs.size(), 3u);
  EXPECT_EQ(msgs[0].rfind("POST / HTTP/1.1\nAccept: */*\nContent-Type: text/xml; charset=utf-8\n", 0), 0u);

  // A second purchase over the open port: XCHG alone.
  EXPECT_EQ(proc(kPurchase).rc, 0);
  EXPECT_EQ(types(), (Types{"INIT", "AUTH", "XCHG", "XCHG"}));
}

TEST_F(ComTest, SilentTerminalFailsTheOperation) {
  ASSERT_EQ(init({{"Type", "COM"}, {"Url", link.slavePath()}, {"TimeoutResp", "1"}}), 0);
  ASSERT_EQ(proc(kPurchase).rc, 0);
  term().push("XCHG", tamsosim::act(tamsosim::Act::Silent));
  EXPECT_EQ(proc(kPurchase).rc, -1);
  EXPECT_TRUE(has(log(), "error wait answer"));
  EXPECT_FALSE(tamso_has_session());
}

}  // namespace
