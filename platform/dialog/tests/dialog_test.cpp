/*
 * Drives the dialog layer through its calls and checks what comes out: control state, queued
 * messages, timer ticks, recorded paint operations, and the message boxes, file choices and debug
 * output. Window tests mostly build a fresh Window from one shared template, put input in its
 * queue, pump it with drain or runModal, and then look at the controls or at what a Recorder saw.
 * Input has no effect to check until the queue is pumped, so a test must pump between acting and
 * expecting. The clock and the debug sink are set through free functions rather than on a window,
 * so a test that installs its own takes it out again before its locals die.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/dialog/pv_dialog.h"
#include "platform/dialog/pv_dlg_services.h"
#include "testing/support/DialogScriptsCleared.h"

using namespace pv::dlg;

namespace {

// Positions and sizes are in dialog units, which the window turns into pixels at 1.5 across and
// 1.625 down, dropping fractions. Many tests rely on these ids, flags and coordinates, so a change
// here moves expected numbers throughout.
DialogTemplate sample()
{
    DialogTemplate t;
    t.id = 500;
    t.title = "Образец";
    t.w = 200;
    t.h = 100;
    // The order of this list is the Tab order the keyboard test expects. Control 14 is hidden and
    // 15 disabled so that tests can show both being passed over; the last value of control 11 is
    // its text limit of four characters.
    t.controls = {
        {10, Kind::Label, 8, 8, 60, 10, "Сумма:", kAlignRight},
        {11, Kind::Edit, 70, 8, 60, 12, "", kNumber, 0, 4},
        {12, Kind::DropList, 8, 24, 80, 60, "", kSorted},
        {13, Kind::CheckBox, 8, 40, 80, 10, "Цикл", 0},
        {14, Kind::ListView, 100, 24, 90, 50, "", kBorder | kHidden},
        {15, Kind::Button, 8, 60, 50, 14, "Run", kDisabled},
        {IDOK, Kind::Button, 70, 80, 50, 14, "OK", kDefaultButton},
        {IDCANCEL, Kind::Button, 130, 80, 50, 14, "Cancel", 0},
        {16, Kind::RichEdit, 8, 80, 50, 14, "", 0},
    };
    return t;
}

// Records the messages the window procedure sees.
struct Recorder {
    std::vector<Msg> seen;
    // The handler keeps a pointer to this recorder, so the recorder must stay in place while the
    // window is pumped. Returning false leaves each message unhandled, so the layer's own handling
    // still runs and edits, lists and buttons react as usual.
    void attach(Window& w)
    {
        w.setHandler([this](Msg& m) {
            seen.push_back(m);
            return false;
        });
    }
    // A WM_COMMAND carries the notification code in the high word of wParam and the control's id
    // in the low word. Ids come back in order of arrival with repeats kept, so a test can check
    // both count and order.
    std::vector<int> commands(int code) const
    {
        std::vector<int> ids;
        for (const Msg& m : seen)
            if (m.message == WM_COMMAND && hiWord(m.wParam) == code)
                ids.push_back(loWord(m.wParam));
        return ids;
    }
};

// Stops when pumpOne has nothing to hand out, which is also the case when a quit is next in the
// queue: messages behind a quit stay there.
void drain(Window& w)
{
    while (w.pumpOne()) {
    }
}

} // namespace

TEST(DialogWindow, TemplateBuildsControlsInPixels)
{
    Window w(sample());
    // 200 units across give 200 * 1.5 = 300 pixels, and 100 down give 162.5, cut to 162.
    EXPECT_EQ(w.clientRect(), (Rect{0, 0, 300, 162}));
    ASSERT_NE(w.control(10), nullptr);
    EXPECT_EQ(w.control(10)->rect(), (Rect{12, 13, 90, 16}));
    // 90 by 50 units are 135 by 81 pixels; the border takes one pixel from each side, leaving 133
    // by 79, and the client area starts at its own origin.
    EXPECT_EQ(w.control(14)->clientRect(), (Rect{0, 0, 133, 79}));  // one-pixel border
    EXPECT_FALSE(w.control(14)->visible());
    EXPECT_FALSE(w.control(15)->enabled());
    EXPECT_EQ(w.control(99), nullptr);
    EXPECT_FALSE(w.visible());
    EXPECT_EQ(w.title(), "Образец");
}

TEST(DialogWindow, ItemsRowsAndTextEditing)
{
    Window w(sample());
    Control& list = *w.control(12);
    list.addItem("2.IP");
    list.addItem("3.USB");
    ASSERT_TRUE(list.setSelection(0));
    // The return value is the index the item landed at. Inserting at 0 pushes "2.IP" from 0 to 1,
    // and the selection moves along with it.
    EXPECT_EQ(list.addItem("1.RS232"), 0);  // sorted: the selection follows its item
    EXPECT_EQ(list.selectedText(), "2.IP");
    // Three items have indexes 0 to 2, so 3 is refused and the earlier selection stays.
    EXPECT_FALSE(list.setSelection(3));
    EXPECT_EQ(list.selection(), 1);

    Control& lv = *w.control(14);
    lv.insertColumn(0, {"Ид", 40, 2});
    lv.insertColumn(1, {"Меню", 100, 2});
    lv.insertRow(0, "0");
    lv.setCell(0, 1, "Оплата");
    lv.insertRow(1, "1");
    lv.setFocusRow(1);
    EXPECT_EQ(lv.cell(0, 1), "Оплата");
    EXPECT_EQ(lv.cell(5, 0), "");
    // Removing a column shifts the cells after it to the left, so the text that stood in column 1
    // is now read from column 0.
    lv.deleteColumn(0);
    EXPECT_EQ(lv.cell(0, 0), "Оплата");
    lv.deleteAllRows();
    EXPECT_EQ(lv.rowCount(), 0);
    EXPECT_EQ(lv.focusRow(), -1);

    // A log with the newest text on top: select from a line to the end and
    // replace it, then insert at the start.
    Control& log = *w.control(16);
    log.setText("c\nb\na\n");
    // The empty line after the last line feed counts too: c, b, a and an empty one make four.
    EXPECT_EQ(log.lineCount(), 4);
    log.setSel(log.lineIndex(2), -1);
    log.replaceSel("");
    log.setSel(0, 0);
    log.replaceSel("d\n");
    EXPECT_EQ(log.text(), "d\nc\nb\n");
    EXPECT_EQ(log.lineIndex(9), -1);
}

TEST(DialogWindow, DumpShowsStateOfEveryControl)
{
    Window w(sample());
    w.setTitle("T");
    w.show(true);
    w.control(13)->setCheck(1);
    w.control(10)->setTextColour(rgb(255, 0, 0));
    w.control(10)->setBold(true);
    w.control(10)->setPointSize(17);
    std::string d = w.dump();
    EXPECT_NE(d.find("window 500 visible=1 topmost=0 focus=0 size=300x162 title=\"T\"\n"), std::string::npos) << d;
    EXPECT_NE(d.find("10 label (12,13 90x16) text=\"Сумма:\" fg=255,0,0 bold pt=17\n"), std::string::npos) << d;
    EXPECT_NE(d.find("13 check (12,65 120x16) text=\"Цикл\" check=1\n"), std::string::npos) << d;
    EXPECT_NE(d.find("14 listview (150,39 135x81) hidden"), std::string::npos) << d;
    // Fractions are cut, not rounded: the top is 60 * 1.625 = 97.5, shown as 97, and the height 14
    // * 1.625 = 22.75, shown as 22.
    EXPECT_NE(d.find("15 button (12,97 75x22) disabled"), std::string::npos) << d;
}

// The pre-translate hook runs before the handler and can swallow a message by returning true. The
// queue holds two user messages, a quit and a third user message, so the test can see how far each
// kind of pumping goes.
TEST(DialogQueue, HookHandlerOrderAndQuit)
{
    Window w(sample());
    std::vector<uint32_t> hooked;
    Recorder rec;
    rec.attach(w);
    w.setPreTranslate([&](Msg& m) {
        hooked.push_back(m.message);
        return m.message == WM_USER + 1;  // swallowed
    });
    w.post(WM_USER + 1, 1, 2);
    w.post(WM_USER + 2, 3, 4);
    w.postQuit(7);
    w.post(WM_USER + 3);
    // A swallowed message still counts as pumped: this call returns true although the handler sees
    // nothing.
    EXPECT_TRUE(w.pumpOne());
    EXPECT_TRUE(w.pumpOne());
    EXPECT_FALSE(w.pumpOne());  // the quit stays for the loop
    EXPECT_EQ(w.pending(), 2u);
    // The quit left by pumpOne is now first in the queue, so the loop ends at once with its code,
    // and neither hook nor handler is shown it.
    EXPECT_EQ(w.runModal(), 7);
    EXPECT_EQ(hooked, (std::vector<uint32_t>{WM_USER + 1, WM_USER + 2}));
    ASSERT_EQ(rec.seen.size(), 1u);
    EXPECT_EQ(rec.seen[0].message, WM_USER + 2);
    EXPECT_EQ(rec.seen[0].wParam, 3u);
    EXPECT_EQ(rec.seen[0].lParam, 4);
    EXPECT_EQ(w.pending(), 1u);  // what came after the quit waits for the next loop
}

TEST(DialogQueue, TimersTickOnTheLayerClock)
{
    ManualClock clock;
    setClock(&clock);
    Window w(sample());
    Recorder rec;
    rec.attach(w);
    // Timer id 0 is refused and answered with 0; a valid id is returned as given.
    EXPECT_EQ(w.setTimer(0, 1000), 0u);
    EXPECT_EQ(w.setTimer(1, 1000), 1u);
    EXPECT_EQ(w.setTimer(2, 300), 2u);
    clock.advance(999);
    drain(w);
    auto ticks = [&] {
        std::vector<uintptr_t> ids;
        for (const Msg& m : rec.seen)
            if (m.message == WM_TIMER)
                ids.push_back(m.wParam);
        return ids;
    };
    // At 999 ms the 300 ms timer has been due three times over, yet it ticks once, and the 1000 ms
    // timer is still one millisecond short.
    EXPECT_EQ(ticks(), (std::vector<uintptr_t>{2}));
    clock.advance(1);
    drain(w);
    EXPECT_EQ(ticks(), (std::vector<uintptr_t>{2, 1}));
    EXPECT_TRUE(w.killTimer(2));
    EXPECT_FALSE(w.killTimer(2));
    // Ticks missed while nobody pumped are not made up for.
    clock.advance(5000);
    drain(w);
    drain(w);
    EXPECT_EQ(ticks(), (std::vector<uintptr_t>{2, 1, 1}));
    clock.advance(1000);
    drain(w);
    EXPECT_EQ(ticks(), (std::vector<uintptr_t>{2, 1, 1, 1}));
    // The layer was given the address of a local clock, so it has to let go of it before the test
    // returns. The checks above are all EXPECT, which do not leave the test early and skip this.
    setClock(nullptr);
}

TEST(DialogQueue, ModalLoopRunsTimersOnAManualClock)
{
    ManualClock clock;
    setClock(&clock);
    Window w(sample());
    int ticks = 0;
    w.setHandler([&](Msg& m) {
        if (m.message == WM_TIMER && ++ticks == 3)
            w.endDialog(42);
        return m.message == WM_TIMER;
    });
    w.setTimer(1, 1000);
    // The loop blocks this thread, so a second one moves the clock. The pause before each step
    // gives the loop time to take the tick, since missed ticks are not made up for and the dialog
    // ends only on the third.
    std::thread mover([&] {
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            clock.advance(1000);
        }
    });
    EXPECT_EQ(w.runModal(), 42);
    // The thread uses the local clock, so it must have finished before the clock is taken out and
    // destroyed.
    mover.join();
    setClock(nullptr);
}

TEST(DialogKeys, FocusEnterEscapeAndClose)
{
    struct Case {
        const char* name;
        std::function<void(Window&)> act;
        int result;
    };
    std::vector<Case> cases = {
        {"Enter in an edit gives the default button", [](Window& w) { w.setFocus(11); w.keyDown(VK_RETURN); }, IDOK},
        {"Enter on a button clicks it", [](Window& w) { w.setFocus(IDCANCEL); w.keyDown(VK_RETURN); }, IDCANCEL},
        {"Esc", [](Window& w) { w.keyDown(VK_ESCAPE); }, IDCANCEL},
        {"system close", [](Window& w) { w.sysClose(); }, IDCANCEL},
        {"click", [](Window& w) { w.click(IDOK); }, IDOK},
    };
    // Each case gets its own window, so no focus or pending quit carries over. The input is given
    // before the loop starts and takes effect once runModal pumps it.
    for (const Case& c : cases) {
        Window w(sample());
        c.act(w);
        EXPECT_EQ(w.runModal(), c.result) << c.name;
    }
}

TEST(DialogKeys, TabArrowsCharactersAndClicks)
{
    Window w(sample());
    Recorder rec;
    rec.attach(w);
    // Tab walks the visible, enabled controls that take the focus.
    std::vector<int> order;
    for (int i = 0; i < 6; ++i) {
        w.keyDown(VK_TAB);
        drain(w);
        order.push_back(w.focusId());
    }
    // Label 10 takes no focus, 14 is hidden and 15 disabled, so the walk passes over them. With
    // nothing focused at first, the first Tab lands on 11.
    EXPECT_EQ(order, (std::vector<int>{11, 12, 13, IDOK, IDCANCEL, 16}));
    w.keyDown(VK_TAB, true);
    drain(w);
    EXPECT_EQ(w.focusId(), IDCANCEL);

    // A digits-only edit with a limit of four.
    w.setFocus(11);
    // The letter is refused, 1 to 4 fill the limit and 5 no longer fits; character 8, the
    // backspace, then removes the 4. Only real changes are reported: four insertions and one
    // deletion make five EN_CHANGE.
    w.typeText("12a345");
    w.typeChar(8);
    drain(w);
    EXPECT_EQ(w.control(11)->text(), "123");
    EXPECT_EQ(rec.commands(EN_CHANGE).size(), 5u);

    // The drop-down list follows the arrows; the edit is told when it loses the focus.
    Control& list = *w.control(12);
    list.addItem("a");
    list.addItem("b");
    w.setFocus(12);
    w.keyDown(VK_DOWN);
    w.keyDown(VK_DOWN);
    w.keyDown(VK_DOWN);
    w.keyDown(VK_UP);
    drain(w);
    EXPECT_EQ(list.selection(), 0);
    // The first two presses select 0 and 1, the third finds no further item and reports nothing,
    // and the last goes back to 0: four keys, three changes.
    EXPECT_EQ(rec.commands(CBN_SELCHANGE).size(), 3u);
    EXPECT_EQ(rec.commands(EN_KILLFOCUS), (std::vector<int>{11, 11}));  // the Tab walk, then the arrows

    // A list view moves its focus mark.
    Control& lv = *w.control(14);
    lv.show(true);
    lv.insertRow(0, "0");
    lv.insertRow(1, "1");
    lv.insertRow(2, "2");
    lv.setFocusRow(0);
    w.setFocus(14);
    w.keyDown(VK_DOWN);
    w.keyDown(VK_DOWN);
    w.keyDown(VK_DOWN);
    drain(w);
    // The mark stops at the last row, so the third press changes nothing.
    EXPECT_EQ(lv.focusRow(), 2);
    // With a selected row and no focus mark the arrows start from the selection.
    lv.setFocusRow(-1);
    lv.setSelectedRow(0);
    w.keyDown(VK_DOWN);
    drain(w);
    EXPECT_EQ(lv.focusRow(), 1);
    lv.setFocusRow(-1);
    lv.setSelectedRow(-1);
    w.keyDown(VK_DOWN);
    drain(w);
    EXPECT_EQ(lv.focusRow(), 0);

    // A click toggles a check box and reports the click; a disabled button
    // does nothing.
    w.click(13);
    w.click(15);
    drain(w);
    EXPECT_EQ(w.control(13)->check(), 1);
    // The click on 13 also gave it the focus, and the one on the disabled 15 did not take it away.
    EXPECT_EQ(w.focusId(), 13);
    EXPECT_EQ(rec.commands(BN_CLICKED), (std::vector<int>{13}));
}

// A click needs the button to be still held when the mouse button comes up. Losing the focus in
// between releases it, so the later WM_LBUTTONUP finds nothing to click.
TEST(DialogKeys, LosingTheFocusLetsAHeldButtonGoWithoutAClick)
{
    Window w(sample());
    Recorder rec;
    rec.attach(w);
    w.post(WM_LBUTTONDOWN, 0, IDOK);
    drain(w);
    EXPECT_TRUE(w.control(IDOK)->pressed());
    w.loseFocus();
    w.post(WM_LBUTTONUP, 0, IDOK);
    drain(w);
    EXPECT_FALSE(w.control(IDOK)->pressed());
    EXPECT_TRUE(rec.commands(BN_CLICKED).empty());
    // A handler that handles the message and asks for the default handling.
    w.setHandler([&w](Msg& m) {
        if (m.message == WM_KILLFOCUS)
            w.defaultHandling(m);
        return m.message == WM_KILLFOCUS;
    });
    w.control(IDCANCEL)->setPressed(true);
    w.loseFocus();
    drain(w);
    EXPECT_FALSE(w.control(IDCANCEL)->pressed());
}

// Before it paints, the layer sends a WM_CTLCOLOR message with the control's id in lParam, 0 for
// the dialog itself, and the address of a CtlColour in wParam. The handler answers by filling that
// structure in place and setting chosen.
TEST(DialogPaint, ControlColoursComeFromTheWindowProcedure)
{
    Window w(sample());
    // Left alone: the layer's defaults, and no control is told apart.
    EXPECT_FALSE(w.colours(nullptr).chosen);
    EXPECT_EQ(w.colours(nullptr).brush, sysColour(COLOR_BTNFACE));
    EXPECT_EQ(w.paint(10).pixel(0, 0), sysColour(COLOR_BTNFACE));

    std::vector<std::pair<uint32_t, intptr_t>> asked;
    w.setHandler([&asked](Msg& m) {
        if (m.message != WM_CTLCOLORDLG && m.message != WM_CTLCOLORSTATIC && m.message != WM_CTLCOLOREDIT)
            return false;
        asked.emplace_back(m.message, m.lParam);
        auto* look = reinterpret_cast<CtlColour*>(m.wParam);
        look->brush = m.message == WM_CTLCOLOREDIT ? rgb(1, 2, 3) : rgb(255, 255, 255);
        look->text = rgb(0, 0, 255);
        if (m.message == WM_CTLCOLORSTATIC) {
            look->opaqueText = true;
            look->textBackground = rgb(255, 255, 0);
        }
        look->chosen = true;
        return true;
    });
    EXPECT_EQ(w.colours(nullptr).brush, rgb(255, 255, 255));
    Canvas label = w.paint(10);
    EXPECT_EQ(label.pixel(0, 0), rgb(255, 255, 255));
    const auto texts = label.opsOf(PaintOp::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].colour, rgb(0, 0, 255));
    // The text stands on its own background, right-aligned as the label.
    const auto fills = label.opsOf(PaintOp::Fill);
    // The first fill is the control's background and the second the strip behind the text. The
    // ASSERT keeps fills[1] from being read when it does not exist.
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[1].colour, rgb(255, 255, 0));
    EXPECT_EQ(fills[1].rect.x + fills[1].rect.w, label.width());
    EXPECT_EQ(w.paint(11).pixel(0, 0), rgb(1, 2, 3));
    w.paint(13);
    w.paint(IDOK);  // buttons and lists do not ask
    w.paint(12);
    const std::vector<std::pair<uint32_t, intptr_t>> want = {
        {WM_CTLCOLORDLG, 0}, {WM_CTLCOLORSTATIC, 10}, {WM_CTLCOLOREDIT, 11}, {WM_CTLCOLORSTATIC, 13}};
    EXPECT_EQ(asked, want);
}

// The bitmap is registered only after the window is built and still shows, so a picture looks its
// resource up when it is painted. It is drawn at its own size, not stretched to the control.
TEST(DialogPaint, PictureShowsItsBitmapResource)
{
    DialogTemplate t;
    t.w = 40;
    t.h = 20;
    t.controls = {{1, Kind::Picture, 0, 0, 40, 16, "", 0, 9001}, {2, Kind::Picture, 0, 0, 8, 8, "", 0, 9002}};
    Window w(t);
    EXPECT_EQ(bitmapResource(9002), nullptr);
    Bitmap b(9001, 4, 3, rgb(10, 20, 30));
    b.set(3, 2, rgb(200, 0, 0));
    addBitmapResource(b);
    Canvas c = w.paint(1);
    EXPECT_EQ(c.pixel(0, 0), rgb(10, 20, 30));
    EXPECT_EQ(c.pixel(3, 2), rgb(200, 0, 0));
    EXPECT_EQ(c.pixel(4, 0), sysColour(COLOR_BTNFACE));  // beyond the bitmap: the brush
    // Without a bitmap the picture is its background alone.
    EXPECT_TRUE(w.paint(2).opsOf(PaintOp::Blit).empty());
}

TEST(DialogServices, MessageBoxesAndFileChooserAreScriptedAndRecorded)
{
    pvtest::DialogScriptsCleared cleared;
    // The records are the process's: other tests of the program add theirs.
    const size_t boxesBefore = messageBoxRecords().size();
    const size_t filesBefore = fileChooserRecords().size();
    // With no script waiting, a box answers itself: IDOK for MB_OK, IDYES for MB_YESNO. A scripted
    // answer takes the place of that default, and all three boxes are recorded.
    EXPECT_EQ(messageBox(nullptr, "a", "c", MB_OK), IDOK);
    EXPECT_EQ(messageBox(nullptr, "b", "c", MB_YESNO | MB_ICONQUESTION), IDYES);
    scriptMessageBoxes({IDNO});
    EXPECT_EQ(messageBox(nullptr, "Ошибка!", "Kassomat", MB_YESNO | MB_ICONERROR), IDNO);
    auto boxes = messageBoxRecords();
    ASSERT_EQ(boxes.size(), boxesBefore + 3);
    EXPECT_EQ(boxes.back().text, "Ошибка!");
    EXPECT_EQ(boxes.back().caption, "Kassomat");
    EXPECT_EQ(boxes.back().flags, MB_YESNO | MB_ICONERROR);
    EXPECT_EQ(boxes.back().answer, IDNO);

    FileChooserRequest rq;
    rq.title = "Выбор файла конфигурации";
    rq.startPath = "/tmp/payvantor.cfg";
    // An unscripted chooser returns no path, as if cancelled, but still leaves a record, hence two
    // more below.
    EXPECT_FALSE(chooseFile(nullptr, rq).has_value());
    scriptFileChooser({std::string("/etc/x.cfg")});
    EXPECT_EQ(chooseFile(nullptr, rq).value_or(""), "/etc/x.cfg");
    auto files = fileChooserRecords();
    ASSERT_EQ(files.size(), filesBefore + 2);
    EXPECT_EQ(files.back().request.title, rq.title);
    EXPECT_EQ(files.back().answer.value_or(""), "/etc/x.cfg");
}

TEST(DialogServices, LastErrorIsPerThreadAndErrorTexts)
{
    setLastError(3);
    // Starting at 99 shows that the thread really wrote its 0. The join comes before the read, so
    // the value is complete when it is checked.
    uint32_t other = 99;
    std::thread([&] { other = getLastError(); }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(getLastError(), 3u);
    EXPECT_EQ(systemErrorText(3), "The system cannot find the path specified.\r\n");
    EXPECT_EQ(systemErrorText(123456), "");
}

TEST(DialogServices, DebugOutputRecordsOrGoesToTheSink)
{
    clearDebugRecord();
    debugOutput("one\n");
    std::vector<std::string> sunk;
    setDebugSink([&](const std::string& s) { sunk.push_back(s); });
    debugOutput("two\n");
    // The sink refers to the local vector, so it is removed before that goes away. While it was
    // set, text went to it instead of the record.
    setDebugSink(nullptr);
    EXPECT_EQ(debugRecord(), (std::vector<std::string>{"one\n"}));
    EXPECT_EQ(sunk, (std::vector<std::string>{"two\n"}));
}

TEST(DialogCanvas, BlitReadsOnlyInsideTheBitmapAndMapsColours)
{
    Bitmap src(7, 4, 4, rgb(1, 2, 3));
    src.set(3, 3, rgb(9, 9, 9));
    Canvas c(10, 10);
    c.fillRect(Rect{0, 0, 10, 10}, rgb(0, 0, 0));
    // The block reaches past the bitmap's corner and past the canvas's edge.
    c.blit(src, 2, 2, 5, 5, 7, 7, {{rgb(1, 2, 3), rgb(50, 50, 50)}});
    EXPECT_EQ(c.pixel(7, 7), rgb(50, 50, 50));
    EXPECT_EQ(c.pixel(8, 8), rgb(9, 9, 9));
    EXPECT_EQ(c.pixel(9, 9), rgb(0, 0, 0));  // nothing at (4, 4) of the source
    auto blits = c.opsOf(PaintOp::Blit);
    ASSERT_EQ(blits.size(), 1u);
    EXPECT_EQ(blits[0].bitmap, 7);
    EXPECT_EQ(blits[0].srcX, 2);
    // Four pixels go to three points, rounded to the nearest: 17 * 4 / 3 = 22.67 gives 23, and 8 *
    // 4 / 3 = 10.67 gives 11. The sign is negative, as Windows fonts use for character height.
    EXPECT_EQ(pointsToHeight(17), -23);
    EXPECT_EQ(pointsToHeight(8), -11);
}
