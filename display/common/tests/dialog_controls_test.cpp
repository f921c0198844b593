/*
 * Checks how the label and button controls paint, without a screen. Each test builds a window from
 * the operator template, attaches a control object to one of its ids with subclass, and then
 * paints that id into a canvas. The canvas records its drawing operations, and the tests compare
 * their colours, fonts, formats and positions; a few also read single pixels or the window's own
 * record of the control.
 */
#include <gtest/gtest.h>

#include "display/common/CButtonST.h"
#include "display/common/CLabel.h"
#include "operator_window.h"

using namespace pv::dlg;

namespace {

// Takes the first fill as the background, so anything filled later does not count. Without a fill
// it gives 0xFFFFFFFF, which no expected colour here equals.
Colour background(const Canvas& c)
{
    auto fills = c.opsOf(PaintOp::Fill);
    return fills.empty() ? 0xFFFFFFFFu : fills[0].colour;
}

// The first text drawn, or a default operation when there is none, so that a missing caption fails
// a comparison instead of reading past the end.
PaintOp textOp(const Canvas& c)
{
    auto t = c.opsOf(PaintOp::Text);
    return t.empty() ? PaintOp{} : t[0];
}

} // namespace

TEST(Label, FontSizeKeepsTheWeight)
{
    Window w(optest::operatorTemplate());
    CLabel msg;
    ASSERT_TRUE(msg.subclass(w, 2002));
    EXPECT_EQ(msg.getFont().face, "MS Sans Serif");
    EXPECT_EQ(msg.getFont().height, -11);  // the dialog's 8 pt
    // The order matters: the size is set after the weight, so a size change that built a fresh
    // font would lose the 700.
    msg.setFontBold(true).setFontSize(17);
    EXPECT_EQ(msg.getFont().weight, 700);
    // The heights fit 96 dots per inch: 17 pt is 17 * 96 / 72 = 22.67, rounded to 23, and 8 pt is
    // 10.67, rounded to 11. The minus sign asks for character height, as in a Windows LOGFONT.
    EXPECT_EQ(msg.getFont().height, -23);
    msg.setText("Вставьте карту");
    PaintOp t = textOp(w.paint(2002));
    EXPECT_EQ(t.font.weight, 700);
    EXPECT_EQ(t.font.height, -23);
    EXPECT_EQ(t.text, "Вставьте карту");
    msg.setFontBold(false);
    EXPECT_EQ(msg.getFont().weight, 400);
}

TEST(Label, BackgroundAndTextColours)
{
    Window w(optest::operatorTemplate());
    CLabel label;
    label.subclass(w, 2014);
    label.setText("98");
    // Painted before any colour is set, to pin down the system colours a label starts with.
    Canvas before = w.paint(2014);
    EXPECT_EQ(background(before), sysColour(COLOR_BTNFACE));
    EXPECT_EQ(textOp(before).colour, sysColour(COLOR_WINDOWTEXT));
    label.setBkColor(rgb(255, 255, 255)).setTextColor(rgb(0, 0, 255));
    Canvas after = w.paint(2014);
    EXPECT_EQ(background(after), rgb(255, 255, 255));
    EXPECT_EQ(textOp(after).colour, rgb(0, 0, 255));
    // Reads the drawn pixel as well, so the colour is proved on the surface and not just in the
    // list of operations.
    EXPECT_EQ(after.pixel(3, 3), rgb(255, 255, 255));
    // The window's own record follows, for dumps and the terminal.
    EXPECT_TRUE(w.control(2014)->hasBackground());
    EXPECT_EQ(w.control(2014)->textColour(), rgb(0, 0, 255));
    // Fill modes other than 0 make no brush: the button face again.
    label.setBkColor(rgb(1, 2, 3), rgb(4, 5, 6), 1);
    EXPECT_EQ(background(w.paint(2014)), sysColour(COLOR_BTNFACE));
}

TEST(Label, TextFormatFollowsTheStaticStyle)
{
    Window w(optest::operatorTemplate());
    CLabel right, left, message;
    InputLine input;
    right.subclass(w, 2013);
    left.subclass(w, 2014);
    message.subclass(w, 2002);
    input.subclass(w, 2005);
    struct Case {
        CLabel* label;
        int id;
        const char* text;
        uint32_t format;
    };
    // The format depends on the control's style and on its text. A tab adds DT_EXPANDTABS. The
    // message label is centred vertically only while its text is one line, since DT_VCENTER works
    // only together with DT_SINGLELINE; with a line break both flags go.
    for (Case c : {Case{&right, 2013, "Сумма:", DT_RIGHT | DT_WORDBREAK},
                   Case{&left, 2014, "a\tb", DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS},
                   Case{&message, 2002, "одна строка", DT_CENTER | DT_SINGLELINE | DT_VCENTER},
                   Case{&message, 2002, "две\r\nстроки", DT_CENTER},
                   Case{&input, 2005, "1234", DT_CENTER | DT_WORDBREAK}}) {
        c.label->setText(c.text);
        EXPECT_EQ(textOp(w.paint(c.id)).format, c.format) << c.text;
    }
}

TEST(Label, EverySetterRepaints)
{
    Window w(optest::operatorTemplate());
    CLabel label;
    label.subclass(w, 2014);
    // Taken after subclass, so that a repaint caused by attaching the label is not counted.
    int n = w.control(2014)->repaintRequests();
    // Six setters in one chain, hence n + 6 below. flashText(false) counts too, although no
    // flashing was on.
    label.setText("1").setTextColor(0).setBkColor(0).setFontBold(true).setFontSize(12).flashText(false);
    EXPECT_EQ(w.control(2014)->repaintRequests(), n + 6);
    EXPECT_EQ(w.control(2014)->text(), "1");
}

TEST(Button, ColourIndexAboveFiveIsRefused)
{
    Window w(optest::operatorTemplate());
    CButtonST b;
    ASSERT_TRUE(b.subclass(w, 2003));
    Canvas before = w.paint(2003);
    // Valid indices are 0 to 5, so 6 and -1 are the nearest values outside on each side.
    EXPECT_EQ(b.setColor(6, rgb(255, 0, 0)), CButtonST::BTNST_INVALIDINDEX);
    EXPECT_EQ(b.setColor(-1, rgb(255, 0, 0)), CButtonST::BTNST_INVALIDINDEX);
    Canvas after = w.paint(2003);
    // Must be an ASSERT: the loop indexes both lists by the length of one.
    ASSERT_EQ(after.ops().size(), before.ops().size());
    for (size_t i = 0; i < after.ops().size(); ++i)
        EXPECT_EQ(after.ops()[i].colour, before.ops()[i].colour) << i;
    // Even indices hold background colours and odd ones text colours, and all of them must still
    // have their defaults.
    for (int i = 0; i < CButtonST::BTNST_MAX_COLORS; ++i)
        EXPECT_EQ(b.getColor(i), i % 2 ? sysColour(COLOR_BTNTEXT) : sysColour(COLOR_BTNFACE)) << i;
}

TEST(Button, LooksOfPressedFocusedAndNormal)
{
    Window w(optest::operatorTemplate());
    CButtonST b;
    b.subclass(w, 2003);
    w.control(2003)->setText("Ok! (Ввод)");
    // Three different backgrounds, so that the colour painted tells which state the button took.
    const Colour in = rgb(255, 255, 255), out = rgb(239, 239, 239), focus = rgb(200, 200, 255);
    b.setColor(CButtonST::BTNST_COLOR_BK_IN, in);
    b.setColor(CButtonST::BTNST_COLOR_BK_OUT, out);
    b.setColor(CButtonST::BTNST_COLOR_BK_FOCUS, focus);
    b.setColor(CButtonST::BTNST_COLOR_FG_FOCUS, rgb(0, 0, 128));
    b.setFlat(false);

    Canvas normal = w.paint(2003);
    EXPECT_EQ(background(normal), out);
    EXPECT_TRUE(normal.opsOf(PaintOp::Frame).empty());
    // setFlat(false) above is what gives the button this edge.
    EXPECT_EQ(normal.opsOf(PaintOp::Line).size(), 8u);  // the raised edge
    EXPECT_TRUE(normal.opsOf(PaintOp::FocusRect).empty());

    w.setFocus(2003);
    Canvas focused = w.paint(2003);
    EXPECT_EQ(background(focused), focus);
    EXPECT_EQ(textOp(focused).colour, rgb(0, 0, 128));
    EXPECT_EQ(focused.opsOf(PaintOp::Frame)[0].colour, rgb(0, 0, 0));  // the black frame
    EXPECT_EQ(focused.opsOf(PaintOp::FocusRect).size(), 1u);

    // The focus set above stays on the button, so this also shows that the pressed background wins
    // over the focus one.
    w.control(2003)->setPressed(true);
    Canvas pressed = w.paint(2003);
    EXPECT_EQ(background(pressed), in);
    // Measured against the focused picture, so only the press can account for the shift of one dot
    // to the right and down.
    EXPECT_EQ(textOp(pressed).rect.x, textOp(focused).rect.x + 1);  // the caption sinks
    EXPECT_EQ(textOp(pressed).rect.y, textOp(focused).rect.y + 1);
    // The last frame drawn is the one on top, so back() is checked here and not the first.
    EXPECT_EQ(pressed.opsOf(PaintOp::Frame).back().colour, sysColour(COLOR_BTNSHADOW));
    EXPECT_EQ(pressed.pixel(5, 5), in);

    // A disabled button draws its caption embossed.
    w.control(2003)->setPressed(false);
    w.control(2003)->enable(false);
    auto texts = w.paint(2003).opsOf(PaintOp::Text);
    // The highlight copy is drawn first and the shadow copy over it, which gives the embossed
    // look; the order of the two is part of the check.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].colour, sysColour(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(texts[1].colour, sysColour(COLOR_BTNSHADOW));
}

TEST(Button, ClickPressesAndFocusesTheButton)
{
    Window w(optest::operatorTemplate());
    CButtonST b;
    b.subclass(w, 2009);
    std::vector<int> clicked;
    bool pressedWhileDown = false;
    // The handler only watches and returns false for every message. In a WM_COMMAND the low word
    // of wParam is the control's id and the high word its notification code.
    w.setHandler([&](Msg& m) {
        // Sampled when the button-up message arrives, before the release is carried out;
        // afterwards the pressed state is gone, as the check below shows.
        if (m.message == WM_LBUTTONUP)
            pressedWhileDown = w.control(2009)->drawItemState().selected;
        if (m.message == WM_COMMAND && hiWord(m.wParam) == BN_CLICKED)
            clicked.push_back(loWord(m.wParam));
        return false;
    });
    // The click only takes effect as the queue is pumped, so the loop below empties it before
    // anything is checked.
    w.click(2009);
    while (w.pumpOne()) {
    }
    EXPECT_TRUE(pressedWhileDown);
    EXPECT_FALSE(w.control(2009)->pressed());
    EXPECT_EQ(w.focusId(), 2009);
    // Comparing the whole list also rules out a second notification for the same click.
    EXPECT_EQ(clicked, (std::vector<int>{2009}));
}
