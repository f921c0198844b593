// The application object and the dialog thread in process: the flags of
// uinOpen reaching the dialog, the debug trace of dialoglet, dialogs that
// cannot be created or end by themselves, and show and hide.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "display/common/DialogletApp.h"
#include "display/common/DlgThread.h"
#include "display/common/DlgVantorBase.h"
#include "platform/dialog/pv_dlg_services.h"
#include "testing/support/Elapsed.h"

namespace {

using Clock = std::chrono::steady_clock;

// The two editions differ in what they trace and in how they treat the topmost flag, so the tests
// below run against one or both.
const DlgEditionInfo kDialoglet{DlgEdition::Dialoglet, 2, 3, 4, 9, ""};
const DlgEditionInfo kScreenlet11{DlgEdition::Screenlet11, 1, 2, 0, 1, "gcc,ntm,std,rel"};

using pvtest::msSince;

// The debug record without the countdown timer's lines (both editions write
// those).
std::vector<std::string> threadTrace()
{
    // Keeps the order of the record, because the trace test compares the lines one by one.
    std::vector<std::string> lines;
    for (const std::string& l : pv::dlg::debugRecord())
        if (l.rfind("UiTimer::", 0) != 0)
            lines.push_back(l);
    return lines;
}

// What a dialog saw on its own thread.
struct Seen {
    // Written on the dialog thread and read on the test's thread, hence atomic. The -1 values tell
    // "never written" from a real 0.
    std::atomic<int> topmostRequests{-1};
    std::atomic<bool> topmost{false};
    std::atomic<bool> show{false};
    std::atomic<int> visible{-1};
};

// Copies the window's state into a Seen that the test owns, so the test need not touch the window
// from its own thread. The Seen must outlive the dialog.
class RecordingDialog : public DlgVantorBase {
public:
    RecordingDialog(DlgThread* t, bool topMost, const DlgEditionInfo& e, Seen& seen)
        : DlgVantorBase(t, topMost, e), m_seen(seen)
    {
    }

protected:
    bool OnInitDialog() override
    {
        // The base class runs first, so that the values recorded are those left by its own set-up.
        DlgVantorBase::OnInitDialog();
        m_seen.topmostRequests = window()->topmostRequests();
        m_seen.topmost = window()->topmost();
        m_seen.show = getShowFlag();
        return true;
    }
    void visit(basalt::ui::UiCmdResponce* answer) override
    {
        // Visibility is read after the base class has handled the answer, so it shows the effect
        // of DLGSHOW or DLGHIDE and not the state before it.
        DlgVantorBase::visit(answer);
        m_seen.visible = window()->visible() ? 1 : 0;
    }
    using DlgVantorBase::visit;

private:
    Seen& m_seen;
};

std::string ask(DialogletApp& app, const char* text)
{
    const int32_t id = app.send(text, 0);
    const char* answer = id ? app.receive(id, 5000) : nullptr;
    return answer ? answer : "<none>";
}

}  // namespace

TEST(DialogApp, FlagsReachTheDialog)
{
    struct Case {
        const DlgEditionInfo* edition;
        bool show, topMost;
        // Number of topmost requests the window should have counted once it is set up, which is
        // separate from whether it ends up topmost: the third case expects one request and a
        // window that is not topmost.
        int requests;
    } cases[] = {
        {&kDialoglet, true, false, 0},
        {&kDialoglet, false, true, 1},
        {&kScreenlet11, true, false, 1},  // placed at the top of the ordinary windows
        {&kScreenlet11, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.edition->edition) << c.show << c.topMost);
        // Declared before the application object, so it is destroyed after it and the dialog never
        // writes to a dead record.
        Seen seen;
        DialogletApp app(*c.edition);
        app.setDialogFactory([&](DlgThread& t, bool topMost) {
            return std::make_shared<RecordingDialog>(&t, topMost, *c.edition, seen);
        });
        // The values are read directly after this call, without a wait: a return of 1 has to mean
        // that OnInitDialog has already run.
        ASSERT_EQ(app.createDlgThread(c.show, c.topMost), 1);
        EXPECT_EQ(seen.topmostRequests.load(), c.requests);
        EXPECT_EQ(seen.topmost.load(), c.topMost);
        EXPECT_EQ(seen.show.load(), c.show);
        // Shown by DLGSHOW, hidden by DLGHIDE; the dialog starts hidden.
        EXPECT_EQ(ask(app, "DLGSHOW:MSG=x"), "DLGSHOW:RET=OK");
        EXPECT_EQ(seen.visible.load(), 1);
        EXPECT_EQ(ask(app, "DLGHIDE:"), "DLGHIDE:RET=OK");
        EXPECT_EQ(seen.visible.load(), 0);
        EXPECT_EQ(app.killDlgThread(), 1);
    }
}

TEST(DialogApp, DialogletTracesItsThread)
{
    // The debug record is shared by the process, so lines left by earlier tests have to go first.
    pv::dlg::clearDebugRecord();
    {
        DialogletApp app(kDialoglet);
        // No dialog exists yet, so this gives the first two expected lines, Enter and Exit,Error.
        EXPECT_EQ(app.killDlgThread(), 0);
        ASSERT_EQ(app.createDlgThread(true, false), 1);
        // A second open while the first dialog lives is refused and must not start another thread:
        // its Enter and Exit,Error lines have no Run line between them.
        EXPECT_EQ(app.createDlgThread(true, false), 0);
        EXPECT_EQ(app.killDlgThread(), 1);
    }
    // The order carries the check. Run's Enter comes before the Exit,Ok of createDlgThread, so
    // opening waits for the thread, and Run's Exit comes before the Exit,Ok of killDlgThread, so
    // closing waits for its end.
    const std::vector<std::string> expected = {
        "DialogletApp::killDlgThread(),Enter!\n",   "DialogletApp::killDlgThread(),Exit,Error!\n",
        "DialogletApp::createDlgThread(),Enter!\n", "DlgThread::Run(),Enter\n",
        "DialogletApp::createDlgThread(),Exit,Ok!\n", "DialogletApp::createDlgThread(),Enter!\n",
        "DialogletApp::createDlgThread(),Exit,Error!\n", "DialogletApp::killDlgThread(),Enter!\n",
        "DialogletApp::waitDlgOpen(),Enter!\n",     "DialogletApp::waitDlgOpen(),Exit!\n",
        "DlgThread::Run(),Exit\n",                  "DialogletApp::killDlgThread(),Exit,Ok!\n",
    };
    EXPECT_EQ(threadTrace(), expected);

    pv::dlg::clearDebugRecord();
    {
        DialogletApp app(kScreenlet11);
        ASSERT_EQ(app.createDlgThread(true, false), 1);
        EXPECT_EQ(ask(app, "SETPARAMS:MSG=a"), "SETPARAMS:RET=OK");
        EXPECT_EQ(app.killDlgThread(), 1);
    }
    // The same kind of run in the other edition, with a command added, leaves no line besides
    // those of the timer.
    EXPECT_TRUE(threadTrace().empty());
}

TEST(DialogApp, DialogThatCannotBeCreated)
{
    // Kind 0 has the factory throw, kind 1 has it return null; both must look the same to the
    // caller.
    for (int kind = 0; kind < 2; ++kind) {
        DialogletApp app(kDialoglet);
        app.setDialogFactory([kind](DlgThread&, bool) -> std::shared_ptr<DlgVantorBase> {
            if (kind == 0)
                throw std::runtime_error("no dialog");
            return nullptr;
        });
        const auto t0 = Clock::now();
        EXPECT_EQ(app.createDlgThread(true, false), 0);
        EXPECT_LT(msSince(t0), 2000);  // the thread ended: no need to wait the bound
        EXPECT_EQ(app.isOpened(), 0);
        // Without a dialog, send gives id 0 and receive gives null, as the exports' callers see
        // it.
        EXPECT_EQ(app.send("SETPARAMS:", 0), 0);
        EXPECT_EQ(app.receive(1, 100), nullptr);
        EXPECT_EQ(app.killDlgThread(), 0);
        // A dialog that can be created opens afterwards.
        app.setDialogFactory(nullptr);
        // The failed attempt must leave nothing behind that blocks a new one on the same object.
        EXPECT_EQ(app.createDlgThread(true, false), 1);
        EXPECT_EQ(app.killDlgThread(), 1);
    }
    // Both application objects are gone here, so a thread still counted would be one that was
    // never ended.
    EXPECT_EQ(CThreadBase::liveCount(), 0);
}

TEST(DialogApp, DialogThatEndsByItself)
{
    // Ends its own loop at a DLGHIDE.
    class Short : public DlgVantorBase {
    public:
        using DlgVantorBase::DlgVantorBase;
        using DlgVantorBase::visit;
        void visit(basalt::ui::UiCmdRequest* request) override
        {
            // The request is handled in full before the loop is told to quit.
            DlgVantorBase::visit(request);
            if (request->getCmdCode() == basalt::ui::DLG_CMD_DLGHIDE)
                postQuit();
        }
    };
    DialogletApp app(kDialoglet);
    app.setDialogFactory([](DlgThread& t, bool topMost) { return std::make_shared<Short>(&t, topMost, kDialoglet); });
    ASSERT_EQ(app.createDlgThread(true, false), 1);
    EXPECT_EQ(ask(app, "SETPARAMS:MSG=a"), "SETPARAMS:RET=OK");
    // Only the id is checked: the loop ends with this request, so the test does not depend on its
    // answer.
    EXPECT_GT(app.send("DLGHIDE:", 0), 0);
    const auto t0 = Clock::now();
    // The dialog ends on its own thread at a time the test cannot know, so it polls, for 5 seconds
    // at most.
    while (app.isOpened() == 1 && msSince(t0) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(app.isOpened(), 0);
    EXPECT_EQ(app.send("SETPARAMS:", 0), 0);
    // Closing reports 1 although the dialog has gone, since there was still a thread to clean up;
    // the next call finds none and reports 0.
    EXPECT_EQ(app.killDlgThread(), 1);  // the thread still existed
    EXPECT_EQ(app.killDlgThread(), 0);
}

TEST(DialogApp, GetParamsStaysPending)
{
    Seen seen;
    DialogletApp app(kScreenlet11);
    // A weak pointer lets the test look into the dialog without prolonging its life.
    std::weak_ptr<DlgVantorBase> dialog;
    app.setDialogFactory([&](DlgThread& t, bool topMost) {
        auto d = std::make_shared<RecordingDialog>(&t, topMost, kScreenlet11, seen);
        dialog = d;
        return d;
    });
    ASSERT_EQ(app.createDlgThread(true, false), 1);
    const int32_t first = app.send("GETPARAMS:INLINE=1,4,Code", 0);
    // No answer is stored for a GETPARAMS, so the wait runs its full 200 ms and ends with null.
    EXPECT_EQ(app.receive(first, 200), nullptr);
    const int32_t second = app.send("GETPARAMS:MSG=again", 0);
    // Waiting for this answer also gives the dialog time to take the second GETPARAMS, which was
    // sent before it.
    EXPECT_EQ(ask(app, "SETPARAMS:MSG=b"), "SETPARAMS:RET=OK");
    // The later GETPARAMS replaces the earlier one; the immediate answer
    // leaves it pending.
    EXPECT_EQ(dialog.lock()->pendingRequest(), second);
    // Comes last because the weak pointer above needs the dialog to be alive when it is locked.
    EXPECT_EQ(app.killDlgThread(), 1);
}
