#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/dialog/pv_dialog.h"
#include "platform/dialog/pv_dlg_services.h"
#include "platform/dialog/pv_dlg_terminal.h"
#include "testing/support/PtyPeer.h"
#include "testing/support/VtScreen.h"
#include "testing/support/DialogScriptsCleared.h"

using namespace pv::dlg;

namespace {

std::string u8s(const char8_t* s) { return std::string(reinterpret_cast<const char*>(s)); }

// A dialog on its own thread, drawn on the terminal that UI_TTY names; the
// pre-translation hook keeps the key codes it sees.
class TerminalDialog {
public:
    explicit TerminalDialog(DialogTemplate t, Window::Hook handler = nullptr)
    {
        m_thread = std::thread([this, t, handler] {
            Window w(t);
            w.setPreTranslate([this](Msg& m) {
                std::lock_guard<std::mutex> g(m_lock);
                if (m.message == WM_KEYDOWN)
                    m_keys.push_back(static_cast<int>(m.wParam));
                if (m.message == WM_ACTIVATE || m.message == WM_KILLFOCUS)
                    m_focus.push_back({m.message, m.wParam});
                return m.message == WM_KEYDOWN || m.message == WM_CHAR;
            });
            w.setHandler(handler);
            w.show(true);
            m_window = &w;
            w.runModal();
            m_window = nullptr;
        });
        while (!m_window)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~TerminalDialog()
    {
        m_window.load()->postQuit(0);
        m_thread.join();
    }
    std::vector<int> keys()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_keys;
    }
    // Activation and focus messages, with their wParam.
    std::vector<std::pair<uint32_t, uintptr_t>> focusMessages()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_focus;
    }
    Window* window() { return m_window; }

private:
    std::thread m_thread;
    std::atomic<Window*> m_window{nullptr};
    std::mutex m_lock;
    std::vector<int> m_keys;
    std::vector<std::pair<uint32_t, uintptr_t>> m_focus;
};

DialogTemplate terminalSample()
{
    DialogTemplate t;
    t.title = "Оплата";
    t.w = 240;
    t.h = 80;
    t.controls = {
        {1, Kind::Label, 8, 16, 60, 8, "Сумма:", kAlignLeft},
        {2, Kind::Label, 100, 32, 60, 8, "101.00", kAlignRight},
        {3, Kind::Label, 8, 48, 120, 8, "Hidden", kHidden},
        {4, Kind::Button, 160, 56, 60, 14, "Ввод", 0},
    };
    return t;
}

// UI_TTY names the terminal while it lives; the value before comes back.
class TtyNamed {
public:
    explicit TtyNamed(const std::string& path)
    {
        if (const char* old = std::getenv("UI_TTY"))
            m_old = old;
        ::setenv("UI_TTY", path.c_str(), 1);
    }
    ~TtyNamed()
    {
        if (m_old)
            ::setenv("UI_TTY", m_old->c_str(), 1);
        else
            ::unsetenv("UI_TTY");
    }
    TtyNamed(const TtyNamed&) = delete;
    TtyNamed& operator=(const TtyNamed&) = delete;

private:
    std::optional<std::string> m_old;
};

} // namespace

TEST(DialogTerminal, ConvertsBetweenCp1251AndUtf8)
{
    EXPECT_EQ(term::toUtf8("Ёж №1"), u8s(u8"Ёж №1"));
    EXPECT_EQ(term::fromUtf8(u8s(u8"Ввод Ёё")), "Ввод Ёё");
    EXPECT_EQ(term::fromUtf8("\xE2\x82\xAC\xE2\x9C\x93"), "\x88?");  // euro sign, check mark
}

TEST(DialogTerminal, DrawsLabelsAtTheirPlacesAndReadsKeys)
{
    pvtest::PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    TtyNamed tty(peer.slavePath());
    TerminalDialog dlg(terminalSample());
    ASSERT_TRUE(term::active());

    pvtest::VtScreen screen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (screen.find(u8s(u8"[Ввод]")).first < 0 && std::chrono::steady_clock::now() < deadline)
        screen.feed(peer.readQuiet(50, 500));
    // Columns are 4 dialog units, rows 8, below the title row.
    EXPECT_EQ(screen.find(u8s(u8"Оплата")), std::make_pair(0, 1));
    EXPECT_EQ(screen.find(u8s(u8"Сумма:")), std::make_pair(3, 2));
    EXPECT_EQ(screen.find("101.00"), std::make_pair(5, 34));  // right-aligned in 15 columns from 25
    EXPECT_EQ(screen.find("Hidden").first, -1);
    EXPECT_EQ(screen.find(u8s(u8"[Ввод]")).first, 8);

    // Each part goes once the dialog has the keys of the one before.
    auto keysReach = [&dlg](size_t n) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (dlg.keys().size() < n && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return dlg.keys().size() >= n;
    };
    ASSERT_TRUE(peer.send("\r"));
    ASSERT_TRUE(keysReach(1));
    ASSERT_TRUE(peer.send("\x1b"));  // a lone Esc: nothing follows it at once
    ASSERT_TRUE(keysReach(2));
    ASSERT_TRUE(peer.send("0123456789\x7f\x1b[A\x1b[B"));
    const std::vector<int> want = {13, 27, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 8, 38, 40};
    keysReach(want.size());
    EXPECT_EQ(dlg.keys(), want);
}

TEST(DialogTerminal, RedrawsWhatChanges)
{
    pvtest::PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    TtyNamed tty(peer.slavePath());
    TerminalDialog dlg(terminalSample());
    pvtest::VtScreen screen;
    screen.feed(peer.readQuiet(100, 1000));
    ASSERT_EQ(screen.find("101.00").first, 5);
    // A change made on the owner's thread is drawn after the message that made it.
    dlg.window()->setHandler([&dlg](Msg& m) {
        if (m.message != WM_USER)
            return false;
        dlg.window()->control(2)->setText("Итого");
        dlg.window()->control(3)->show(true);
        return true;
    });
    dlg.window()->post(WM_USER);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (screen.find("Hidden").first < 0 && std::chrono::steady_clock::now() < deadline)
        screen.feed(peer.readQuiet(50, 500));
    EXPECT_EQ(screen.find(u8s(u8"Итого")), std::make_pair(5, 35));
    EXPECT_EQ(screen.find("Hidden"), std::make_pair(7, 2));
    EXPECT_EQ(screen.find("101.00").first, -1);
}

TEST(DialogTerminal, HeadlessWithoutATerminal)
{
    ::setenv("UI_TTY", "/nonexistent/tty", 1);
    Window w(terminalSample());
    EXPECT_FALSE(term::active());
    ::unsetenv("UI_TTY");
    Window v(terminalSample());
    EXPECT_FALSE(term::active());
}

TEST(DialogTerminal, MessageBoxAndFileChooserAskOnTheTerminal)
{
    pvtest::DialogScriptsCleared cleared;
    pvtest::PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    TtyNamed tty(peer.slavePath());
    std::atomic<int> answer{-1};
    pvtest::VtScreen screen;
    auto waitFor = [&](const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (screen.find(text).first < 0 && std::chrono::steady_clock::now() < deadline)
            screen.feed(peer.readQuiet(50, 300));
        return screen.find(text).first >= 0;
    };

    const size_t boxesBefore = messageBoxRecords().size();
    // Esc answers No; Tab and Enter pick the second button.
    std::thread box([&] { answer = messageBox(nullptr, "Продолжить?", "Вопрос", MB_YESNO); });
    ASSERT_TRUE(waitFor(u8s(u8"Продолжить?")));
    EXPECT_TRUE(waitFor("[Yes]"));
    peer.send("\x1b");
    box.join();
    EXPECT_EQ(answer.load(), IDNO);
    box = std::thread([&] { answer = messageBox(nullptr, "Ещё раз", "Вопрос", MB_OKCANCEL); });
    ASSERT_TRUE(waitFor(u8s(u8"Ещё раз")));
    peer.send("\t\r");
    box.join();
    EXPECT_EQ(answer.load(), IDCANCEL);

    // The chooser starts from the given path; typed characters (UTF-8 on the
    // terminal) add to it.
    std::optional<std::string> path;
    std::thread chooser([&] {
        FileChooserRequest rq;
        rq.title = "Выбор файла конфигурации";
        rq.startPath = "/tmp/";
        path = chooseFile(nullptr, rq);
    });
    ASSERT_TRUE(waitFor(u8s(u8"Выбор файла конфигурации")));
    peer.send(u8s(u8"касса.cfg\x7f\x7f\x7f" "cfg") + "\r");
    chooser.join();
    EXPECT_EQ(path.value_or("-"), "/tmp/касса.cfg");  // cp1251
    auto records = messageBoxRecords();
    ASSERT_EQ(records.size(), boxesBefore + 2);
    EXPECT_EQ(records[boxesBefore].answer, IDNO);
}

TEST(DialogTerminal, DrawsPicturesAndTheChosenBackgroundAndReportsFocus)
{
    pvtest::PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    TtyNamed tty(peer.slavePath());
    // A picture of two colours above each other in each cell: the upper six
    // pixel rows red, the rest of the cell green.
    Bitmap b(9101, 24, 26, rgb(0, 255, 0));
    for (int y = 0; y < 26; ++y)
        for (int x = 0; x < 24; ++x)
            if (y % 13 < 6)
                b.set(x, y, rgb(255, 0, 0));
    addBitmapResource(b);
    DialogTemplate t = terminalSample();
    t.controls.push_back({5, Kind::Picture, 200, 40, 16, 16, "", 0, 9101});
    TerminalDialog dlg(t, [](Msg& m) {
        if (m.message != WM_CTLCOLORDLG)
            return false;
        auto* look = reinterpret_cast<CtlColour*>(m.wParam);
        look->brush = rgb(255, 255, 255);
        look->chosen = true;
        return true;
    });
    pvtest::VtScreen screen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (screen.find(u8s(u8"\u2580")).first < 0 && std::chrono::steady_clock::now() < deadline)
        screen.feed(peer.readQuiet(50, 500));
    // Columns of 4 dialog units, rows of 8 below the title: the picture from
    // column 50, row 6, four columns and two rows.
    EXPECT_EQ(screen.find(u8s(u8"\u2580")), std::make_pair(6, 50));
    for (int r : {6, 7})
        for (int c = 50; c < 54; ++c) {
            EXPECT_EQ(screen.cells(r, c, 1), u8s(u8"\u2580")) << r << "," << c;
            EXPECT_EQ(screen.foreground(r, c), 0xFF0000) << r << "," << c;
            EXPECT_EQ(screen.background(r, c), 0x00FF00) << r << "," << c;
        }
    // The dialog's brush under everything, the labels' text included.
    EXPECT_EQ(screen.background(10, 20), 0xFFFFFF);
    EXPECT_EQ(screen.background(2, 3), 0xFFFFFF);

    // The terminal's focus reports arrive as activation and loss of focus.
    ASSERT_TRUE(peer.send("\x1b[O"));
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (dlg.focusMessages().size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(peer.send("\x1b[I"));
    const std::vector<std::pair<uint32_t, uintptr_t>> want = {
        {WM_ACTIVATE, WA_INACTIVE}, {WM_KILLFOCUS, 0}, {WM_ACTIVATE, WA_ACTIVE}};
    while (dlg.focusMessages().size() < want.size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(dlg.focusMessages(), want);
}

// A window larger than the terminal: the terminal says what the window needs
// and what it has, and draws the window once it is enlarged; Ctrl-L draws it
// afresh; a terminal whose far end closes is reported once, and its reader
// does not spin on it.
TEST(DialogTerminal, SmallTerminalResizeRedrawAndHangUp)
{
    pvtest::PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(peer.setSize(40, 10));
    TtyNamed tty(peer.slavePath());
    std::atomic<int> hangUps{0};
    term::setHangUpHandler([&hangUps] { ++hangUps; });
    struct HandlerReset {
        ~HandlerReset() { term::setHangUpHandler(nullptr); }
    } reset;
    pvtest::VtScreen screen(60, 200);
    auto waitFor = [&](const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (screen.find(text).first < 0 && std::chrono::steady_clock::now() < deadline)
            screen.feed(peer.readQuiet(50, 300));
        return screen.find(text);
    };
    {
        TerminalDialog dlg(terminalSample());
        // 240 x 80 dialog units: 61 columns, a title row and 11 rows below it.
        EXPECT_EQ(waitFor("this terminal has 40x10."), std::make_pair(2, 0));
        EXPECT_EQ(screen.row(1), "needs 61 columns x 12 rows,");
        EXPECT_EQ(screen.find(u8s(u8"Оплата")), std::make_pair(0, 0));
        EXPECT_EQ(screen.find(u8s(u8"[Ввод]")).first, -1);

        ASSERT_TRUE(peer.setSize(100, 30));  // no key, no message: the size alone
        EXPECT_EQ(waitFor(u8s(u8"[Ввод]")).first, 8);
        EXPECT_EQ(screen.find("needs ").first, -1);

        screen.feed("\x1b[2J");  // the screen lost its contents
        ASSERT_TRUE(peer.send("\x0c"));
        EXPECT_EQ(waitFor(u8s(u8"[Ввод]")).first, 8);
        EXPECT_EQ(screen.find("101.00"), std::make_pair(5, 34));

        peer.hangUp();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (hangUps.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(hangUps.load(), 1);
    }
    EXPECT_EQ(hangUps.load(), 1);
}
