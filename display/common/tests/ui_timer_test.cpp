/*
 * Checks UiTimer's countdown on a clock that moves only when a test advances it, so no test waits
 * for real time. A test starts a timeout, advances the clock and hands ticks to timerHandler, then
 * reads the text of the time left and counts the expiry messages posted to the window. The last
 * test closes the loop through the window's own timer: the tick is pumped, the handler passes it
 * to the countdown, and the text goes to the display control.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "display/common/CMatrixStatic.h"
#include "display/common/DlgMessages.h"
#include "display/common/UiTimer.h"
#include "operator_window.h"

using namespace pv::dlg;

namespace {

// SetUp installs the manual clock for the dialog platform, and TearDown must take it out again
// because the clock dies with the fixture.
class Countdown : public ::testing::Test {
protected:
    void SetUp() override { setClock(&clock); }
    void TearDown() override { setClock(nullptr); }
    ManualClock clock;
    Window w{optest::operatorTemplate()};
};

int countLines(const std::string& line)
{
    auto rec = debugRecord();
    return static_cast<int>(std::count(rec.begin(), rec.end(), line));
}

} // namespace

TEST_F(Countdown, LengthsAndSingleExpiry)
{
    struct Case {
        int32_t ms;
        int seconds;
    };
    // The length is cut to whole seconds, so 90500 ms runs for 90. Anything under 1000 ms, zero
    // and negative values included, runs for 2 seconds.
    for (Case c : {Case{0, 2}, Case{500, 2}, Case{999, 2}, Case{-7, 2}, Case{1000, 1}, Case{90500, 90}}) {
        UiTimer t(&w, 1);
        t.startTimeout(c.ms);
        // Stops one second short of expiry. For 1000 ms the body never runs, so the text checked
        // below is still the initial 00;00;00 and not a computed one.
        for (int s = 1; s < c.seconds; ++s) {
            clock.advance(1000);
            ASSERT_TRUE(t.timerHandler(1));
        }
        EXPECT_TRUE(t.isRunning()) << c.ms;
        EXPECT_EQ(t.getText(), c.seconds > 1 ? "00;00;01" : "00;00;00") << c.ms;
        EXPECT_EQ(optest::countPosted(w, UWM_DLG_TIMEOUT_OVERFLOW), 0) << c.ms;
        clock.advance(1000);
        EXPECT_TRUE(t.timerHandler(1));
        EXPECT_FALSE(t.isRunning()) << c.ms;
        EXPECT_EQ(t.getText(), "00;00;00");
        // Ticks after expiry must not post again. The earlier countPosted call emptied the queue,
        // so the count of 1 covers the expiring tick and the two late ones.
        clock.advance(1000);
        t.timerHandler(1);
        clock.advance(1000);
        t.timerHandler(1);
        EXPECT_EQ(optest::countPosted(w, UWM_DLG_TIMEOUT_OVERFLOW), 1) << c.ms;
    }
}

TEST_F(Countdown, TextOfTheTimeLeft)
{
    UiTimer t(&w, 1);
    EXPECT_EQ(t.getText(), "00;00;00");
    t.startTimeout(90500);
    EXPECT_EQ(t.getText(), "00;00;00");  // the next tick shows the new time
    clock.advance(1000);
    t.timerHandler(1);
    // 90500 ms counts as 90 seconds; one second later 89 are left, which is 1 minute 29.
    EXPECT_EQ(t.getText(), "00;01;29");
    t.startTimeout(3 * 3600 * 1000);
    t.timerHandler(1);
    EXPECT_EQ(t.getText(), "03;00;00");
    t.startTimeout(25 * 3600 * 1000);  // hours are shown modulo 24
    t.timerHandler(1);
    EXPECT_EQ(t.getText(), "01;00;00");
    // A tick with another timer's id is refused with false and leaves the text alone, so the
    // window can offer it to someone else.
    EXPECT_FALSE(t.timerHandler(2));
    EXPECT_EQ(t.getText(), "01;00;00");
    // A restart counts from now.
    clock.advance(500);
    t.startTimeout(5000);
    clock.advance(1000);
    t.timerHandler(1);
    EXPECT_EQ(t.getText(), "00;00;04");
}

TEST_F(Countdown, TicksWithoutACountdownChangeNothing)
{
    // The handler answers true for its own id even with no countdown running: the result says
    // whose tick it was, not whether anything changed.
    UiTimer t(&w, 1);
    clock.advance(10000);
    EXPECT_TRUE(t.timerHandler(1));
    EXPECT_EQ(t.getText(), "00;00;00");
    t.startTimeout(1000);
    t.stopTimeout();
    clock.advance(5000);
    EXPECT_TRUE(t.timerHandler(1));
    EXPECT_EQ(optest::countPosted(w, UWM_DLG_TIMEOUT_OVERFLOW), 0);
}

TEST_F(Countdown, DebugLines)
{
    clearDebugRecord();
    {
        UiTimer t(&w, 1);
        t.startTimeout(500);
        clock.advance(2000);
        t.timerHandler(1);
    }
    auto rec = debugRecord();
    // The start line logs the argument as given, 500, not the 2 seconds it runs for. On expiry the
    // countdown stops before the message is posted. The inner block ends the timer's life so that
    // the destructor's line is in the record too.
    EXPECT_EQ(rec, (std::vector<std::string>{"UiTimer::UiTimer()\n", "UiTimer::startTimeout(),nTimeOut=500\n",
                                             "UiTimer::stopTimeout(),enter\n",
                                             "timerHandler(),PostMessage, UWM_DLG_TIMEOUT_OVERFLOW\n",
                                             "UiTimer::~UiTimer()\n"}));
    EXPECT_EQ(countLines("UiTimer::UiTimer()\n"), 1);
}

// The dialog's use: the window's one-second tick drives the countdown, which
// feeds the display; expiry comes back as a message.
TEST_F(Countdown, WindowTickDrivesTheDisplay)
{
    UiTimer t(&w, 1);
    ASSERT_TRUE(t.startTimer());
    EXPECT_EQ(t.getTimerId(), 1u);
    CMatrixStatic display;
    ASSERT_TRUE(display.subclass(w, 2001));
    std::vector<std::string> shown;
    int overflow = 0;
    w.setHandler([&](Msg& m) {
        // Returning true consumes the timer's own tick. The expiry message does not match, so it
        // falls through to the counter below.
        if (m.message == WM_TIMER && t.timerHandler(static_cast<uint32_t>(m.wParam))) {
            display.setText(t.getText());
            shown.push_back(display.getText());
            return true;
        }
        overflow += m.message == UWM_DLG_TIMEOUT_OVERFLOW;
        return false;
    });
    t.startTimeout(2000);
    for (int i = 0; i < 3; ++i) {
        clock.advance(1000);
        while (w.pumpOne()) {
        }
    }
    // The third tick comes after expiry: it is still handled and shown, but the text stays at zero
    // and no second expiry message follows.
    EXPECT_EQ(shown, (std::vector<std::string>{"00;00;01", "00;00;00", "00;00;00"}));
    EXPECT_EQ(overflow, 1);
}
