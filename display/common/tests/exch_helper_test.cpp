// The request mailbox: ids from the process counter, taking answers stored
// before and during the wait, the shared answer-ready event, delivery once,
// and purging every taken entry, whichever thread took it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "display/common/ExchHelper.h"
#include "testing/support/Elapsed.h"

namespace {

using ExchClock = std::chrono::steady_clock;

using pvtest::msSince;

}  // namespace

// Ids run up to 1000000 and then start again at 1, so 0 is not handed out at the wrap. The test
// leaves the process counter at 2, and tests run later in the same process go on from wherever it
// stands. That is why they use the id returned by add and not a fixed number.
TEST(ExchHelper, IdsWrapAfterOneMillion)
{
    ExchHelper::setCounter(999999);
    ExchHelper box;
    EXPECT_EQ(box.add("A:"), 1000000);
    EXPECT_EQ(box.add("B:"), 1);
    // The counter belongs to the process: a new mailbox continues it.
    ExchHelper other;
    EXPECT_EQ(other.add("C:"), 2);
    EXPECT_EQ(ExchHelper::counter(), 2);
}

TEST(ExchHelper, AddParsesAndQueues)
{
    ExchHelper box;
    const int32_t id = box.add("SETPARAMS:MSG=a");
    StExchMsg* e = box.find(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->state, StExchMsg::ST_QUEUED);
    EXPECT_EQ(e->request, "SETPARAMS:MSG=a");
    EXPECT_GT(e->requestTime, 1700000000);
    ASSERT_NE(e->requestObj, nullptr);
    EXPECT_EQ(e->requestObj->getParam(basalt::ui::DLG_FLD_MSG), "a");
    // An id that was not added here gives null from find and false from answer, so answering it
    // creates no entry.
    EXPECT_EQ(box.find(id + 1), nullptr);
    EXPECT_FALSE(box.answer(id + 1, "X:"));
}

// With no entries there is nothing to wait for, whatever time is given. The 0 matters because it
// does not mean a mere poll: AnswerDuringTheWaitEndsIt passes 0 and still gets an answer stored
// 100 ms later.
TEST(ExchHelper, TakeOnEmptyMailboxReturnsAtOnce)
{
    ExchHelper box;
    for (int32_t ms : {0, 5000}) {
        const auto t0 = ExchClock::now();
        EXPECT_EQ(box.take(1, ms), nullptr);
        EXPECT_LT(msSince(t0), 2500);  // well below the 5 s wait
    }
}

TEST(ExchHelper, StoredAnswerIsTakenOnceWithoutWaiting)
{
    ExchHelper box;
    const int32_t id = box.add("SETPARAMS:MSG=a");
    ASSERT_TRUE(box.answer(id, "SETPARAMS:RET=OK"));
    auto t0 = ExchClock::now();
    const char* text = box.take(id, 5000);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "SETPARAMS:RET=OK");
    EXPECT_LT(msSince(t0), 2500);  // well below the 5 s wait
    EXPECT_EQ(box.find(id)->state, StExchMsg::ST_DELIVERED);
    EXPECT_GT(box.find(id)->answerTime, 1700000000);
    // Handed out once: the second take waits its full time.
    t0 = ExchClock::now();
    // The delivered entry stays in the mailbox until a purge, so the mailbox is not empty and this
    // take really waits. The lower bound is 10 ms short of the 200 ms asked for, which leaves room
    // for timer rounding.
    EXPECT_EQ(box.take(id, 200), nullptr);
    EXPECT_GE(msSince(t0), 190);
}

// Both answers are stored before the first take, and they are taken in reverse order. The second
// take must find its text in its own entry: if it relied on a signal of the shared event that the
// first take had used up, it would sit out the 5 s.
TEST(ExchHelper, TwoAnsweredEntriesAreBothTakenAtOnce)
{
    ExchHelper box;
    const int32_t a = box.add("A:");
    const int32_t b = box.add("B:");
    box.answer(a, "A:RET=OK");
    box.answer(b, "B:RET=OK");
    const auto t0 = ExchClock::now();
    EXPECT_STREQ(box.take(b, 5000), "B:RET=OK");
    EXPECT_STREQ(box.take(a, 5000), "A:RET=OK");
    EXPECT_LT(msSince(t0), 2500);  // well below the 5 s wait
}

TEST(ExchHelper, AnswerDuringTheWaitEndsIt)
{
    ExchHelper box;
    const int32_t mine = box.add("A:");
    const int32_t other = box.add("B:");
    std::thread dialog([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        box.answer(mine, "A:RET=OK");
    });
    auto t0 = ExchClock::now();
    EXPECT_STREQ(box.take(mine, 0), "A:RET=OK");
    EXPECT_LT(msSince(t0), 3000);
    dialog.join();

    // An answer for another id ends a waiting take early with none.
    const int32_t third = box.add("C:");
    // The waiting id never gets an answer, yet the shared event wakes its take. A null before the
    // time is up is therefore no timeout, and a caller that wants the full wait has to call take
    // again until its own deadline.
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        box.answer(other, "B:RET=OK");
    });
    t0 = ExchClock::now();
    EXPECT_EQ(box.take(third, 5000), nullptr);
    EXPECT_LT(msSince(t0), 3000);
    late.join();
    // The other answer is still there for its own take.
    EXPECT_STREQ(box.take(other, 100), "B:RET=OK");
}

TEST(ExchHelper, PurgeRemovesEveryTakenEntry)
{
    ExchHelper box;
    const int32_t mine = box.add("A:");
    const int32_t theirs = box.add("B:");
    const int32_t queued = box.add("C:");
    const int32_t answered = box.add("D:");
    box.answer(mine, "A:RET=OK");
    box.answer(theirs, "B:RET=OK");
    ASSERT_NE(box.take(mine, 100), nullptr);
    const char* theirText = nullptr;
    // The temporary thread is joined within the statement, so theirText is set before it is
    // checked.
    std::thread([&] { theirText = box.take(theirs, 100); }).join();
    ASSERT_NE(theirText, nullptr);
    box.answer(answered, "D:RET=OK");

    box.purge();
    EXPECT_EQ(box.find(mine), nullptr);
    EXPECT_EQ(box.find(theirs), nullptr);
    EXPECT_NE(box.find(queued), nullptr);
    EXPECT_NE(box.find(answered), nullptr);
    // Left are the queued entry and the one answered but never taken; purge goes by delivery, not
    // by whether an answer exists.
    EXPECT_EQ(box.size(), 2u);
}

// Each round's purge removes the entry that a different, already finished thread took in the round
// before. If purge only dropped entries taken by the calling thread, 1000 would remain. The last
// round's entry needs the purge after the loop.
TEST(ExchHelper, OneThreadSendingAnotherTakingLeavesNoPile)
{
    ExchHelper box;
    for (int i = 0; i < 1000; ++i) {
        box.purge();
        const int32_t id = box.add("GETPARAMS:");
        box.answer(id, "GETPARAMS:RET=OK");
        std::thread([&] { EXPECT_NE(box.take(id, 100), nullptr); }).join();
    }
    box.purge();
    EXPECT_EQ(box.size(), 0u);
}

TEST(ExchHelper, ReplacedAnswerKeepsTheDeliveredText)
{
    ExchHelper box;
    const int32_t id = box.add("GETPARAMS:");
    box.answer(id, "GETPARAMS:RET=ERR_TIMEOUT");
    const char* first = box.take(id, 100);
    ASSERT_NE(first, nullptr);
    // Answering a delivered entry is accepted and puts it back to answered, so the same id can be
    // taken again. The pointer from the first take must still show the old text at this point,
    // before the second take.
    EXPECT_TRUE(box.answer(id, "GETPARAMS:RET=OK"));
    EXPECT_STREQ(first, "GETPARAMS:RET=ERR_TIMEOUT");
    EXPECT_EQ(box.find(id)->state, StExchMsg::ST_ANSWERED);
    EXPECT_STREQ(box.take(id, 100), "GETPARAMS:RET=OK");
}
