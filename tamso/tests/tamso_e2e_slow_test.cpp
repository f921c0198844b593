// Rejected answers in a row: each one costs the 500 ms pause before the resend.
#include "tamso_e2e_fixture.h"

namespace {

using namespace tamsoe2e;
using tamsosim::Act;
using tamsosim::act;

TEST_F(DialogueTest, TenRejectedAnswersInARowEndTheOperation) {
  ASSERT_EQ(init(), 0);
  ASSERT_EQ(proc(kPurchase).rc, 0);
  term().setDefault("XCHG", act(Act::WrongId));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(proc(kPurchase).rc, -1);
  EXPECT_GE(msSince(t0), 9 * 500);
  EXPECT_EQ(term().count(), 3u + 10u);
  EXPECT_TRUE(has(log(), "too many rejected answers"));
}

TEST_F(DialogueTest, BusyAnswersBreakTheRowOfRejected) {
  ASSERT_EQ(init(), 0);
  ASSERT_EQ(proc(kPurchase).rc, 0);
  for (int i = 0; i < 9; ++i) term().push("XCHG", act(Act::WrongId));
  term().push("XCHG", act(Act::Busy));
  term().push("XCHG", act(Act::WrongId));
  EXPECT_EQ(proc(kPurchase).rc, 0);
  auto rq = term().requests();
  ASSERT_EQ(rq.size(), 3u + 12u);
  // One text, one ID throughout.
  for (size_t i = 4; i < rq.size(); ++i) EXPECT_EQ(rq[i].raw, rq[3].raw);
}

}  // namespace
