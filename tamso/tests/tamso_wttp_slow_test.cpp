// Time-outs of the framed link, measured on the monotonic clock.
#include "tamso_wttp_fixture.h"

namespace {

using tamsolink::Reply;

// Three seconds keep the foreground wait apart from the fixed 2000 ms of the background one.
class WttpTimeout : public WttpTest {
 public:
  WttpTimeout() { timeoutSec_ = 3; }
};

TEST_F(WttpTimeout, FirstFrameReplyIsAwaitedTheAnswerTimeout) {
  sim_.setDefaultReply(Reply::Silent);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(wttp::sendData("abc", 3, true), -10);
  const double s = secondsSince(t0);
  // The window around 3 s shuts out both a 2 s wait and a second attempt.
  EXPECT_GT(s, 2.5);
  EXPECT_LT(s, 3.5);
  EXPECT_NE(logText().find("set timeout 3000"), std::string::npos);
}

TEST_F(WttpTimeout, FirstFrameReplyInTheBackgroundIsAwaited2000Ms) {
  sim_.setDefaultReply(Reply::Silent);
  const auto t0 = std::chrono::steady_clock::now();
  // With false as third argument the configured 3 s do not apply, and the upper bound of 2.5 s
  // proves it.
  EXPECT_EQ(wttp::sendData("abc", 3, false), -10);
  const double s = secondsSince(t0);
  EXPECT_GT(s, 1.5);
  EXPECT_LT(s, 2.5);
}

TEST_F(WttpTimeout, AnswerIsAwaitedTheAnswerTimeout) {
  ASSERT_GT(wttp_sendData("<REQ/>", 6, true), 0);  // no handler: no answer
  // The clock starts after the send is acknowledged, so only the wait for the answer is measured.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(wttp_getResponse(), nullptr);
  const double s = secondsSince(t0);
  EXPECT_GT(s, 2.5);
  EXPECT_LT(s, 3.5);
}

TEST_F(WttpTimeout, LateAnswerWithinTheTimeoutIsTaken) {
  sim_.setHandler([](const std::string&) { return tamsolink::TerminalLinkSim::httpAnswer("<A/>"); });
  // 2200 ms lies past the 2000 ms background wait but within the 3 s timeout.
  sim_.setAnswerDelay(2200);
  ASSERT_GT(wttp_sendData("<REQ/>", 6, true), 0);
  const char* rsp = wttp_getResponse();
  ASSERT_NE(rsp, nullptr);
  EXPECT_STREQ(rsp, "<A/>");
}

class WttpShortTimeout : public WttpTest {
 public:
  WttpShortTimeout() { timeoutSec_ = 1; }
};

// Each attempt ends at its unanswered first frame, so two frames in all mean exactly one resend.
TEST_F(WttpShortTimeout, ResendAfterReconnectFailingTooIsReturned) {
  sim_.setDefaultReply(Reply::Silent);
  EXPECT_EQ(wttp_sendData("<x/>", 4, true), -10);
  EXPECT_EQ(sim_.received().size(), 2u);   // once, then once more
  EXPECT_EQ(wttp_getResponse(), nullptr);  // nothing went out completely
}

}  // namespace
