/*
 * Drives GAsynchState through its set and poll calls on a single thread. setAsynchState builds a
 * line from a prefix sign, a level code and the text, queues it and returns it; getAsynchState
 * takes the oldest line and, once the queue is empty, repeats the last one. A new object already
 * has its creation text queued, so the tests about queue order call clearStatusQueue first. The
 * free functions that pick the code and build the message are also checked alone, and the receipt
 * image and result string are data kept beside the queue.
 */
#include <gtest/gtest.h>

#include <string>

#include "prot/base/GAsynchState.h"
#include "testing/support/CaptureLogger.h"

using prot::base::GAsynchState;

namespace {

// Prefixes 0 and 1 give '#', 2 gives '*', and the other values used here, -1 included, give '&'.
// With prefix 3 no level code is written, so the text, which brings its own result number, follows
// the sign directly.
struct StatusCase {
    int prefix;
    int level;
    const char* text;
    const char* expected;
};

class StatusText : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusText, PrefixCodeAndText) {
    const StatusCase& c = GetParam();
    GAsynchState st;
    // The returned line must equal the one polled later. Hex makes a wrong byte in the Cyrillic
    // text visible.
    EXPECT_EQ(pvtest::hexOf(st.setAsynchState(c.prefix, c.level, c.text, nullptr)), pvtest::hexOf(c.expected));
    st.getAsynchState();  // the creation text
    EXPECT_EQ(st.getAsynchState(), c.expected);
}

// Level 38 leaves its code out, so {1, 38, "X"} gives "#X"; level 31 is written as 32, and level
// 2, which has no code of its own, as 00. Null text counts as empty: {1, 3, nullptr} gives just
// "#03".
INSTANTIATE_TEST_SUITE_P(Kinds, StatusText,
                         ::testing::Values(StatusCase{1, 4, "ПРЕДЬЯВИТЕ КАРТУ", "#04ПРЕДЬЯВИТЕ КАРТУ"},
                                           StatusCase{0, 1, "X", "#01X"},
                                           StatusCase{3, 30, "0 \"OK\" ", "&0 \"OK\" "},
                                           StatusCase{1, 38, "X", "#X"},
                                           StatusCase{2, 20, "Y", "*20Y"},
                                           StatusCase{5, 21, "Z", "&21Z"},
                                           StatusCase{-1, 19, "Z", "&19Z"},
                                           StatusCase{1, 31, "W", "#32W"},
                                           StatusCase{1, 2, "N", "#00N"},
                                           StatusCase{1, 39, "", "#39"},
                                           StatusCase{1, 3, nullptr, "#03"}));

// The code is not always the level's own number: 38 gives "31" and 31 gives "32". Levels without a
// row (2, -1, 40) fall back to "00", the same code as level 0.
TEST(StateCodes, EveryRowAndNoRow) {
    const std::pair<int, const char*> rows[] = {{0, "00"},  {1, "01"},  {3, "03"},  {4, "04"},  {10, "10"},
                                                {14, "14"}, {17, "17"}, {18, "18"}, {19, "19"}, {20, "20"},
                                                {21, "21"}, {30, "30"}, {38, "31"}, {31, "32"}, {39, "39"},
                                                {2, "00"},  {-1, "00"}, {40, "00"}};
    for (const auto& r : rows)
        EXPECT_STREQ(prot::base::getAsyncStateCode(r.first), r.second) << r.first;
}

TEST(StatusMessage, LeavesOutTheCodeOfLevel38AndLogs) {
    auto log = pvtest::makeCaptureLogger();
    EXPECT_EQ(prot::base::glAsyncCreateStatusMessage(38, "A", log.get()), "A");
    EXPECT_EQ(prot::base::glAsyncCreateStatusMessage(20, "A", nullptr), "20A");
    EXPECT_TRUE(log->contains("StatusMessage=A"));
}

TEST(AsynchState, NewObjectRepeatsTheCreationText) {
    GAsynchState st;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(st.getAsynchState(), "#00ASYNCHRONOUS STATE CREATED!");
}

TEST(AsynchState, ConsecutiveDuplicatesQueueOnce) {
    GAsynchState st;
    st.clearStatusQueue();
    st.setAsynchState(1, 4, "A", nullptr);
    st.setAsynchState(1, 4, "A", nullptr);
    EXPECT_EQ(st.getQueueSize(), 1);

    // Clearing also forgets the earlier "A": it is queued again here. Only neighbours are
    // compared, so A, B, A stays three entries.
    st.clearStatusQueue();
    st.setAsynchState(1, 4, "A", nullptr);
    st.setAsynchState(1, 4, "B", nullptr);
    st.setAsynchState(1, 4, "A", nullptr);
    ASSERT_EQ(st.getQueueSize(), 3);
    EXPECT_EQ(st.getAsynchState(), "#04A");
    EXPECT_EQ(st.getAsynchState(), "#04B");
    EXPECT_EQ(st.getAsynchState(), "#04A");
    // The queue is already empty at this point, so the last line taken is repeated.
    EXPECT_EQ(st.getAsynchState(), "#04A");
    EXPECT_EQ(st.getQueueSize(), 0);
}

// The final answer does not close the queue: a later status is neither dropped nor moved ahead of
// it.
TEST(AsynchState, StatusAfterTheFinalAnswerQueuesBehindIt) {
    GAsynchState st;
    st.clearStatusQueue();
    st.setAsynchState(3, 30, "0 \"OK\"", nullptr);
    st.setAsynchState(1, 39, "LATE", nullptr);
    EXPECT_EQ(st.getAsynchState(), "&0 \"OK\"");
    EXPECT_EQ(st.getAsynchState(), "#39LATE");
}

TEST(AsynchState, LogsTheStatusWhenGivenALogger) {
    auto log = pvtest::makeCaptureLogger();
    GAsynchState st;
    st.setAsynchState(1, 4, "A", log.get());
    EXPECT_TRUE(log->contains("[ASTATUS=#04A]"));

    // The final answer of a card read carries the number: the poll gets it,
    // the log shows it masked.
    st.setAsynchState(3, 0, "0 4000001234567899 3012", log.get());
    // Masking keeps the first six and last four digits, so sixteen digits show six stars. It
    // applies both to the message line and to the [ASTATUS=...] line.
    st.setAsynchState(1, 4, "WAITING CARD 4000001234567899", log.get());
    EXPECT_TRUE(log->contains("StatusMessage=04WAITING CARD 400000******7899")) << log->joined();
    EXPECT_FALSE(log->contains("4000001234567899")) << log->joined();
    EXPECT_TRUE(log->contains("[ASTATUS=&0 400000******7899 3012]")) << log->joined();
}

// Mode 1 replaces the image, mode 2 appends to it, and an unknown mode such as 7 leaves it alone.
// The call returns the resulting image, but empty or null input returns an empty string in each
// mode tried.
TEST(AsynchState, ReceiptImageModes) {
    GAsynchState st;
    EXPECT_EQ(st.setRecImage("one", 0), "one");
    EXPECT_EQ(st.setRecImage("two", 1), "two");
    EXPECT_EQ(st.setRecImage("+", 2), "two+");
    EXPECT_EQ(st.setRecImage("x", 7), "two+");
    EXPECT_EQ(st.getRecImage(), "two+");
    for (int mode : {0, 1, 2, 7}) {
        st.setRecImage("kept", 1);
        EXPECT_EQ(st.setRecImage("", mode), "") << mode;
        st.setRecImage("kept", 1);
        EXPECT_EQ(st.setRecImage(nullptr, mode), "") << mode;
    }
}

TEST(AsynchState, CopyAndAssignmentCarryTheData) {
    GAsynchState a;
    a.clearStatusQueue();
    a.setAsynchState(2, 4, "A", nullptr);
    a.setAsynchState(2, 4, "B", nullptr);
    a.setRecImage("img", 1);
    a.setResultStr("res");

    GAsynchState b(a);
    EXPECT_EQ(b.getRecImage(), "img");
    EXPECT_EQ(b.getResultStr(), "res");
    EXPECT_EQ(b.getPrefix(), 2);
    // Draining the copy must not touch the source, whose two entries are counted again below.
    EXPECT_EQ(b.getAsynchState(), "*04A");
    EXPECT_EQ(b.getAsynchState(), "*04B");

    GAsynchState c;
    c = a;
    EXPECT_EQ(c.getQueueSize(), 2);
    // The current state is the line set last, not the head of the queue, which is still "*04A".
    EXPECT_EQ(c.getCurrentState(), "*04B");
    EXPECT_EQ(c.getResultStr(), "res");
    // The source is unchanged by either.
    EXPECT_EQ(a.getQueueSize(), 2);
}

} // namespace
