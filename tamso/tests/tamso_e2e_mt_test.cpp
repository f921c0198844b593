// The background exchange thread of the scheme "PCH": when it starts, its
// passes, how it shares the session with operations, and how KOLVA_Close
// stops it.
#include "tamso_e2e_fixture.h"

#include "tamso_pki.h"

#include <unistd.h>

#include <thread>

namespace {

using namespace tamsoe2e;
using tamsosim::errorAct;

size_t countOf(const Types& t, const std::string& type) {
  return static_cast<size_t>(std::count(t.begin(), t.end(), type));
}

TEST_F(DialogueTest, SuccessfulPchInitStartsOneExchangeThread) {
  ASSERT_EQ(init({{"Scheme", "PCH"}}), 0);
  ASSERT_TRUE(term().waitCount(3, 10000));
  EXPECT_EQ(types(), (Types{"INIT", "AUTH", "GETDATAEXCHANGE"}));
  for (const auto& r : term().requests()) EXPECT_TRUE(r.signOk) << r.type;
  EXPECT_TRUE(has(log(), "tamso_exchange"));

  // A second initialisation starts no second thread (a new one would ask at once).
  ASSERT_EQ(init({{"Scheme", "PCH"}}), 0);
  EXPECT_FALSE(term().waitCount(4, 600));
}

TEST_F(DialogueTest, FailedPchInitStartsNoExchangeThread) {
  ASSERT_EQ(unlink(dir.file("cert3.pfx").c_str()), 0);
  ASSERT_EQ(init({{"Scheme", "PCH"}, {"TimeoutExchange", "0"}}), 1);
  EXPECT_FALSE(term().waitCount(1, 500));
}

TEST_F(DialogueTest, CloseDoesNotWaitForTheExchangePeriod) {
  ASSERT_EQ(init({{"Scheme", "PCH"}, {"TimeoutExchange", "3000"}}), 0);
  ASSERT_TRUE(term().waitCount(3, 10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the pass is over
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(KOLVA_Close(), 0);
  EXPECT_LT(msSince(t0), 2000);
  EXPECT_TRUE(has(log(), "tamso_stop_exchange"));
}

TEST_F(DialogueTest, CloseWaitsForARunningPass) {
  tamsosim::Action slow = errorAct(401);
  slow.delayMs = 800;
  term().push("GETDATAEXCHANGE", slow);
  ASSERT_EQ(init({{"Scheme", "PCH"}, {"TimeoutExchange", "0"}}), 0);
  ASSERT_TRUE(term().waitArrived(3, 30000));  // GETDATAEXCHANGE in flight
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(KOLVA_Close(), 0);
  const long took = msSince(t0);
  // The pass had its answer before the close ended.
  EXPECT_EQ(types(), (Types{"INIT", "AUTH", "GETDATAEXCHANGE"}));
  EXPECT_LT(took, 2000);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(term().count(), 3u);  // nothing asks any more
}

TEST_F(DialogueTest, BackToBackPassesShareTheSessionWithOperations) {
  ASSERT_EQ(init({{"Scheme", "PCH"}, {"TimeoutExchange", "0"}}), 0);
  ASSERT_TRUE(term().waitCount(5, 10000));
  for (int i = 0; i < 5; ++i) {
    Answer a = proc(kPurchase);
    ASSERT_EQ(a.rc, 0);
    EXPECT_TRUE(has(a.params, "MessageID=PUR\n"));
  }
  EXPECT_EQ(KOLVA_Close(), 0);
  Types t = types();
  EXPECT_EQ(countOf(t, "XCHG"), 5u);
  // One session for all: INIT and AUTH once.
  EXPECT_EQ(countOf(t, "INIT"), 1u);
  EXPECT_EQ(countOf(t, "AUTH"), 1u);
  EXPECT_GE(countOf(t, "GETDATAEXCHANGE"), 3u);
  for (const auto& r : term().requests()) EXPECT_TRUE(r.signOk) << r.type;
}

TEST_F(DialogueTest, PassWithoutSessionAfterAnUnansweredRequest) {
  // The dropped request empties the token: the next pass begins with INIT and AUTH.
  term().push("GETDATAEXCHANGE", tamsosim::act(tamsosim::Act::Drop));
  ASSERT_EQ(init({{"Scheme", "PCH"}, {"TimeoutExchange", "0"}}), 0);
  ASSERT_TRUE(term().waitCount(6, 10000));
  EXPECT_EQ(KOLVA_Close(), 0);
  Types t = types();
  EXPECT_EQ(Types(t.begin(), t.begin() + 6),
            (Types{"INIT", "AUTH", "GETDATAEXCHANGE", "INIT", "AUTH", "GETDATAEXCHANGE"}));
  EXPECT_TRUE(has(log(), "error wait answer"));
}

TEST_F(DialogueTest, SecondInitDuringRelayPassesTakesTheSessionLock) {
  // Every pass relays once (to a port that refuses), then ends with ERROR 401.
  tamsotest::TestCa ca;
  auto client = ca.issue("tamso-relay-client", false);
  tamsotest::writeFile(dir.file("relay.p12"), client->pkcs12("relaypw"));
  for (int i = 0; i < 40; ++i) {
    term().push("GETDATAEXCHANGE", tamsosim::fieldsAct({{3001, "str", "https://127.0.0.1:1/api"},
                                                        {3002, "str", "GET"}}));
    term().push("GETDATAEXCHANGE", errorAct(401));
  }
  const std::string certs = "[Certs]\nFileNameSolviaPfx=relay.p12\nPassSolvia=relaypw\n";
  ASSERT_EQ(init({{"Scheme", "PCH"}, {"TimeoutExchange", "0"}}, certs + "[Solvia]\nCAFile=a.pem\n"), 0);
  ASSERT_TRUE(term().waitCount(4, 10000));
  for (int i = 0; i < 6; ++i) {
    // The relay CA file and the serial settings change only between passes;
    // the passes, back to back, let the initialisation in before the next.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(init({{"Scheme", "PCH"}, {"TimeoutExchange", "0"}},
                   certs + "[Solvia]\nCAFile=ca" + std::to_string(i) + ".pem\n"),
              0);
    EXPECT_LT(msSince(t0), 20000) << i;  // a loaded machine's bound: no init waits out the passes
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(KOLVA_Close(), 0);
  EXPECT_GE(countOf(types(), "SETDATAEXCHANGE"), 2u);
}

TEST(TamsoStates, AWaitStateStepsBackToItsSendState) {
  const int cases[][2] = {{ST_INIT_WAIT, ST_INIT},       {ST_AUTH_WAIT, ST_AUTH},
                          {ST_AUTH_WAIT_BG, ST_AUTH},    {ST_XCHG_WAIT, ST_XCHG},
                          {ST_GETDATA_WAIT, ST_GETDATA}, {ST_SETDATA_WAIT, ST_SETDATA},
                          {ST_XCHG, ST_XCHG}};
  for (const auto& c : cases) EXPECT_EQ(tamso_send_state(c[0]), c[1]) << c[0];
}

}  // namespace
