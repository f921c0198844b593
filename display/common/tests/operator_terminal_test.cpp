// The operator dialog drawn on a pseudo-terminal that UI_TTY names, in
// process: the logo and the white dialog on the screen, and the terminal's
// report that it lost the focus bringing a topmost dialog to the foreground.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "display/common/DialogletApp.h"
#include "display/common/DlgLogo.h"
#include "display/common/DlgThread.h"
#include "display/common/DlgVantorBase.h"
#include "testing/support/PtyPeer.h"
#include "testing/support/VtScreen.h"

namespace {

using TermClock = std::chrono::steady_clock;
namespace dlg = pv::dlg;

const DlgEditionInfo kTermDialoglet{DlgEdition::Dialoglet, 2, 3, 4, 9, ""};
const DlgEditionInfo kTermScreenlet11{DlgEdition::Screenlet11, 1, 2, 0, 1, "gcc,ntm,std,rel"};

int rgbOf(dlg::Colour c) { return dlg::redOf(c) << 16 | dlg::greenOf(c) << 8 | dlg::blueOf(c); }

// A topmost dialog of the edition on the terminal, read all the time.
class TerminalRig {
public:
    explicit TerminalRig(const DlgEditionInfo& edition) : m_edition(edition), m_app(edition)
    {
        ::setenv("UI_TTY", peer.slavePath().c_str(), 1);
        m_reader = std::thread([this] {
            while (!m_stop.load()) {
                std::string bytes = peer.readQuiet(20, 100);
                std::lock_guard<std::mutex> g(m_lock);
                m_screen.feed(bytes);
            }
        });
        m_app.setDialogFactory([this](DlgThread& t, bool top) {
            auto d = std::make_shared<DlgVantorBase>(&t, top, m_edition);
            m_dialog = d.get();
            return d;
        });
        m_open = m_app.createDlgThread(true, true) == 1;
    }
    ~TerminalRig()
    {
        m_app.killDlgThread();
        m_stop = true;
        m_reader.join();
        ::unsetenv("UI_TTY");
    }

    bool open() const { return m_open; }
    DlgVantorBase& dialog() { return *m_dialog; }
    std::string ask(const std::string& text)
    {
        const int32_t id = m_app.send(text.c_str(), 0);
        const char* a = m_app.receive(id, 5000);
        return a ? a : "<none>";
    }
    // Waits until the check holds on the screen; false after 3 s.
    template <typename Check>
    bool waitFor(Check check)
    {
        const auto end = TermClock::now() + std::chrono::seconds(30);
        for (;;) {
            {
                std::lock_guard<std::mutex> g(m_lock);
                if (check(m_screen))
                    return true;
            }
            if (TermClock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    pvtest::PtyPeer peer;

private:
    const DlgEditionInfo m_edition;
    DialogletApp m_app;
    DlgVantorBase* m_dialog = nullptr;
    bool m_open = false;
    std::mutex m_lock;
    pvtest::VtScreen m_screen;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
};

class OperatorTerminal : public ::testing::TestWithParam<DlgEditionInfo> {};

}  // namespace

TEST_P(OperatorTerminal, ShowsTheLogoOnTheWhiteDialog)
{
    TerminalRig rig(GetParam());
    ASSERT_TRUE(rig.peer.ok());
    ASSERT_TRUE(rig.open());
    EXPECT_EQ(rig.ask("DLGSHOW:ECRID=98"), "DLGSHOW:RET=OK");
    // The picture stands at column 1, row 1 (7, 7 dialog units), inside its
    // edge: each cell an upper half block in the colours of its pixels. Cell
    // 25 of row 6 lies in the card, the last row below the card on paper.
    const std::string half = "\xE2\x96\x80";
    const int card = rgbOf(kLogoCard), paper = rgbOf(kLogoPaper);
    EXPECT_TRUE(rig.waitFor([&](const pvtest::VtScreen& s) {
        return s.cells(7, 26, 1) == half && s.foreground(7, 26) == card && s.background(7, 26) == card;
    }));
    EXPECT_TRUE(rig.waitFor([&](const pvtest::VtScreen& s) {
        return s.cells(9, 11, 1) == half && s.foreground(9, 11) == paper && s.background(9, 11) == paper;
    }));
    // The chip's gold shows in the card's upper left.
    EXPECT_TRUE(rig.waitFor([&](const pvtest::VtScreen& s) {
        for (int r = 1; r < 5; ++r)
            for (int c = 1; c < 10; ++c)
                if (s.foreground(r, c) == rgbOf(kLogoChip))
                    return true;
        return false;
    }));
    // The dialog's own background, left of the picture, is the white brush.
    EXPECT_TRUE(rig.waitFor([](const pvtest::VtScreen& s) { return s.background(1, 0) == 0xFFFFFF; }));
}

TEST_P(OperatorTerminal, LeavingTheTerminalBringsATopmostDialogBack)
{
    TerminalRig rig(GetParam());
    ASSERT_TRUE(rig.peer.ok());
    ASSERT_TRUE(rig.open());
    EXPECT_EQ(rig.ask("DLGSHOW:"), "DLGSHOW:RET=OK");
    ASSERT_TRUE(rig.peer.send("\x1b[O"));
    // Deactivation and the loss of focus each ask for the foreground.
    const auto end = TermClock::now() + std::chrono::seconds(30);
    int requests = 0;
    while (TermClock::now() < end) {
        rig.ask("GETVER_ID:");
        rig.ask("GETVER_ID:");
        requests = rig.dialog().window()->foregroundRequests();
        if (requests >= 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(requests, 2);
}

INSTANTIATE_TEST_SUITE_P(Editions, OperatorTerminal, ::testing::Values(kTermDialoglet, kTermScreenlet11),
                         [](const auto& info) {
                             return std::string(info.param.edition == DlgEdition::Dialoglet ? "dialoglet"
                                                                                            : "screenlet11");
                         });
