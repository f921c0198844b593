/*
 * Exercises a log control that puts new text above the old and drops its oldest lines once it
 * holds more than a hundred. The tests read back the whole text of the control, or count the
 * messages that still reach the window's handler. The fixture gives each test a new window with
 * the log's edit control and one button.
 */
#include <gtest/gtest.h>

#include <string>

#include "kassomat/COutCtl.h"

using namespace kassomat;

namespace {

struct LogWindow : ::testing::Test {
    pv::dlg::Window wnd{[] {
        pv::dlg::DialogTemplate t;
        t.id = 103;
        t.w = 200;
        t.h = 100;
        t.controls = {{1050, pv::dlg::Kind::RichEdit, 0, 0, 200, 100, ""}, {1012, pv::dlg::Kind::Button, 0, 0, 10, 10, "x"}};
        return t;
    }()};
    // Must stay below wnd: members are built in order of declaration, and this one takes a control
    // from the window.
    COutCtl log{wnd.control(1050)};
};

std::string line(int i) { return "line " + std::to_string(i) + "\n"; }

} // namespace

TEST_F(LogWindow, NewestTextOnTopMultiLineKeepsItsOrder)
{
    log.addText("first\n");
    log.addText("second\n");
    // One call is one block: it goes above "second", but its three lines keep their order from top
    // to bottom.
    log.addText("receipt a\nreceipt b\nreceipt c\n");
    log.addText("**********************\n");
    EXPECT_EQ(log.text(), "**********************\nreceipt a\nreceipt b\nreceipt c\nsecond\nfirst\n");
}

TEST_F(LogWindow, BeyondAHundredLinesTheTwoOldestGo)
{
    for (int i = 1; i <= 100; ++i)
        log.addText(line(i));
    log.addText(line(101));  // 100 lines held: nothing removed
    std::string expected;
    for (int i = 101; i >= 1; --i)
        expected += line(i);
    EXPECT_EQ(log.text(), expected);

    log.addText(line(102));  // 101 lines held: lines 1 and 2 go
    expected = line(102);
    for (int i = 101; i >= 3; --i)
        expected += line(i);
    EXPECT_EQ(log.text(), expected);

    // The count swings between two values: 100 held becomes 101, then 101 held loses two and gains
    // one, which makes 100 again.
    for (int i = 103; i <= 400; ++i) {
        log.addText(line(i));
        const std::string& t = log.text();
        const int lines = static_cast<int>(std::count(t.begin(), t.end(), '\n'));
        ASSERT_LE(lines, 101);
        ASSERT_GE(lines, 100);
    }
    // rfind with position 0 can match only at the start, so this checks that the newest line is
    // the first.
    EXPECT_EQ(log.text().rfind(line(400), 0), 0u);
}

TEST_F(LogWindow, TextWithoutFinalLineFeed)
{
    // Later entries go above, so x1 ends up at the very bottom without a line feed. It still
    // counts as a line: x1 and x2 go, and x3 becomes the last.
    for (int i = 1; i <= 101; ++i)
        log.addText(std::string("x").append(std::to_string(i)).append(i == 1 ? "" : "\n"));
    // 101 lines, the oldest without a line feed: the two oldest go.
    log.addText("new\n");
    const std::string& t = log.text();
    EXPECT_EQ(t.rfind("new\nx101\n", 0), 0u);
    // Guards the substr below, where size() - 4 would wrap around on a shorter text.
    ASSERT_GE(t.size(), 4u);
    EXPECT_EQ(t.substr(t.size() - 4), "\nx3\n");
}

TEST_F(LogWindow, DoubleClicksOnTheLogAreSwallowed)
{
    int reached = 0;
    wnd.setPreTranslate([this](pv::dlg::Msg& m) { return log.preTranslate(m); });
    wnd.setHandler([&reached](pv::dlg::Msg&) {
        ++reached;
        return true;
    });
    wnd.post(WM_LBUTTONDBLCLK, 0, 1050);
    wnd.post(WM_MBUTTONDBLCLK, 0, 1050);
    while (wnd.pumpOne()) {
    }
    EXPECT_EQ(reached, 0);
    // The filter needs both the right message and the log's id. A double click on the button, a
    // single press on the log and a right double click each miss one condition, so all three
    // arrive.
    wnd.post(WM_LBUTTONDBLCLK, 0, 1012);
    wnd.post(pv::dlg::WM_LBUTTONDOWN, 0, 1050);
    wnd.post(0x0206 /* right-button double click */, 0, 1050);
    while (wnd.pumpOne()) {
    }
    EXPECT_EQ(reached, 3);
}
