/*
 * Drives the operator dialog of an EmvSessIng against a stub display plug-in and checks the
 * commands that reach the plug-in. The usual path is to choose the stub, accept a request, open
 * the dialog, make the calls, then read the sent commands back as a list and compare them by
 * position. Dialog texts are derived from the accepted request, so it has to be in place before
 * the open. Plug-in path, script and log are set through a global property and environment
 * variables, which the whole process shares.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/base/GStringUtils.h"
#include "payvantor/sess/tests/ing_fixture.h"
#include "prot/base/AProtObj.h"
#include "prot/base/EvProtCancel.h"
#include "prot/base/ProtOptions.h"

using basalt::base::GRefPtr;
using namespace prot::base;
using String = basalt::base::string_new<char>;
using vantor::impl::emv::sess::EmvSessIng;

namespace {

constexpr const char kProcessing[] = "Обработка запроса";

class IngSessUi : public pvtest::IngSessFixture {
protected:
    // Environment variables outlive the fixture, so a script or a muted answer left set would
    // steer the stub in the next test.
    void TearDown() override {
        unsetenv("PV_DISPLAY_STUB_SCRIPT");
        unsetenv("PV_DISPLAY_STUB_NO_ANSWER");
        unsetenv("PV_DISPLAY_STUB_LOG");
    }
    // Holds only after accept(15, "5 1 10000 25"): register 5 is padded to "005", receipt 25 to
    // twelve digits, and amount 10000 becomes "100.00 РУБ".
    void expectDlgFields(const std::string& cmd) {
        EXPECT_EQ(param(cmd, "TITLE"), "Мод.авт.ПЦ БРОВА /2.1.0.7/") << cmd;
        EXPECT_EQ(param(cmd, "ECRID"), "005");
        EXPECT_EQ(param(cmd, "RECID"), "000000000025");
        EXPECT_EQ(param(cmd, "OPER"), std::string(basalt::base::GStringUtils::trim(request()->getReqTypeName().c_str(), ' ')));
        // The expected OPER is computed from the request, so an empty type name would match an
        // empty field; this check rules that out.
        EXPECT_FALSE(param(cmd, "OPER").empty());
        EXPECT_EQ(param(cmd, "AMOUNT"), "100.00 РУБ");
        EXPECT_EQ(param(cmd, "MSG"), kProcessing);
        EXPECT_EQ(param(cmd, "STATE"), kProcessing);
        EXPECT_EQ(param(cmd, "TMOUT"), "130000");
    }
};

// Five calls give five commands, one each: open, hide, show, close, and an open with false. The
// hide by sessUiShow(false) goes out bare, while the DLGHIDE of the last open carries the full
// fields.
TEST_F(IngSessUi, OpenShowHideAndCloseCarryTheDialogFieldsWhereTheyBelong) {
    useStub();
    accept(15, "5 1 10000 25");
    ASSERT_EQ(request()->getReqEcrId(), 5);
    ASSERT_TRUE(s->sessUiOpen(true, false));
    EXPECT_TRUE(s->sessUiIsOpened());
    EXPECT_TRUE(s->sessUiShow(false));
    EXPECT_TRUE(s->sessUiShow(true));
    EXPECT_TRUE(s->sessUiClose());
    EXPECT_FALSE(s->sessUiIsOpened());
    // With false as its first argument the open still succeeds, but it sends DLGHIDE in place of
    // DLGSHOW.
    ASSERT_TRUE(s->sessUiOpen(false, false));

    const std::vector<std::string> cmds = uiCommands();
    ASSERT_EQ(cmds.size(), 5u);
    EXPECT_EQ(name(cmds[0]), "DLGSHOW");
    expectDlgFields(cmds[0]);
    EXPECT_EQ(name(cmds[1]), "DLGHIDE");
    EXPECT_EQ(basalt::ui::UiCmdBaseRequest(cmds[1].c_str()).getParamCount(), 0) << cmds[1];
    EXPECT_EQ(name(cmds[2]), "DLGSHOW");
    expectDlgFields(cmds[2]);
    EXPECT_EQ(name(cmds[3]), "SETPARAMS");
    EXPECT_EQ(param(cmds[3], "STATE"), "ENDPROC");
    EXPECT_EQ(name(cmds[4]), "DLGHIDE");
    expectDlgFields(cmds[4]);
}

TEST_F(IngSessUi, NoPluginMeansNoOpenAndNothingSent) {
    basalt::utils::prop::getGlobalProperties()->setProperty("ui.dll.dop", dir.at("missing.so"));
    // The log path is set by hand because useStub() is not called; a stub that did get loaded
    // would have somewhere to write, which gives the missing log its meaning.
    setenv("PV_DISPLAY_STUB_LOG", dir.at("ui.log").c_str(), 1);
    accept(1, "1 10000 25");
    EXPECT_FALSE(s->sessUiOpen(true, false));
    EXPECT_FALSE(pvtest::exists(dir.at("ui.log")));
}

TEST_F(IngSessUi, ShowStateSendsTheTextAndOnRequestTheTimeOut) {
    useStub();
    accept(1, "1 10000 25");
    ASSERT_TRUE(s->sessUiOpen(true, false));
    String empty;
    // The text is an in-out argument. An empty one is replaced by "Not message!" and nothing is
    // sent, even with the time-out requested, which is why three commands are expected below and
    // not four.
    s->sessUiShowState(empty, 1);
    EXPECT_EQ(empty, "Not message!");
    String text = "ВСТАВЬТЕ КАРТУ";
    s->sessUiShowState(text, 0);
    EXPECT_EQ(text, "ВСТАВЬТЕ КАРТУ");
    String timed = "ЖДИТЕ";
    s->sessUiShowState(timed, 1);
    // The caller's text is overwritten with the time-out, but only after it went out: the command
    // still has STATE=ЖДИТЕ.
    EXPECT_EQ(timed, "130000");

    const std::vector<std::string> cmds = uiCommands();
    ASSERT_EQ(cmds.size(), 3u);  // DLGSHOW, then the two states
    EXPECT_EQ(cmds[1], "SETPARAMS:STATE=ВСТАВЬТЕ КАРТУ");
    EXPECT_EQ(param(cmds[2], "STATE"), "ЖДИТЕ");
    EXPECT_EQ(param(cmds[2], "TMOUT"), "130000");
    EXPECT_TRUE(log->contains("--------->>>>>>>EmvSessIng::showState():SETPARAMS:RET=OK"));
}

TEST_F(IngSessUi, MenuAndYesNoAnswers) {
    useStub();
    accept(1, "1 10000 25");
    struct Row {
        const char* script;  // empty: the stub's plain RET=OK
        bool menu;
        int expected;        // -2: the message id of the question
    };
    // A script line applies to the question it names, so the first two rows share a script and
    // differ in the answer. A menu gives the chosen line, or -1 for cancel and empty; yes/no gives
    // 1 for OK and 0 for cancel. Other errors come back as the positive message id.
    const Row rows[] = {
        {"MENU RET=OK%INLINE=2\nYESNO RET=ERR_CANCEL\n", true, 2},
        {"MENU RET=OK%INLINE=2\nYESNO RET=ERR_CANCEL\n", false, 0},
        {"MENU RET=ERR_CANCEL\n", true, -1},
        {"MENU RET=ERR_EMPTY\n", true, -1},
        {"MENU RET=ERR_SYS\n", true, -2},
        {"", false, 1},
        {"YESNO RET=ERR_TIMEOUT\n", false, -2},
    };
    for (const Row& r : rows) {
        pvtest::putFile(dir.at("ui.script"), r.script);
        setenv("PV_DISPLAY_STUB_SCRIPT", dir.at("ui.script").c_str(), 1);
        // Each row starts with a fresh log, so DLGSHOW is at index 0 and the question at index 1
        // whatever the row before sent.
        std::remove(dir.at("ui.log").c_str());
        ASSERT_TRUE(s->sessUiOpen(true, false));
        const int got = r.menu ? s->sessUiMenu("Покупка\rВозврат", 5000) : s->sessUiYesNo("Отменить?", 5000);
        const std::vector<std::string> cmds = uiCommands();
        ASSERT_GE(cmds.size(), 2u) << r.script;
        const std::string& question = cmds[1];
        EXPECT_EQ(name(question), "GETPARAMS");
        if (r.menu)
            EXPECT_EQ(param(question, "MENU"), "1,2,Покупка\rВозврат");
        else
            EXPECT_EQ(param(question, "YESNO"), "Отменить?");
        // -2 is a marker in the table and not a return value: the id differs from call to call, so
        // only its sign is checked.
        if (r.expected == -2)
            EXPECT_GT(got, 0) << r.script;
        else
            EXPECT_EQ(got, r.expected) << r.script << (r.menu ? " menu" : " yes/no");
        if (r.menu) {
            // The dialog goes back to the processing text after an answer.
            ASSERT_EQ(cmds.size(), 3u);
            EXPECT_EQ(cmds[2], std::string("SETPARAMS:MSG=") + kProcessing);
        } else {
            // A yes/no question leaves the dialog text alone, so nothing follows it.
            EXPECT_EQ(cmds.size(), 2u);
        }
        ASSERT_TRUE(s->sessUiClose());
    }
}

// No answer ends like a cancel, -1 for the menu and 0 for yes/no, unlike an ERR_TIMEOUT reply,
// which yields the message id.
TEST_F(IngSessUi, SilentDialogEndsMenuAndYesNoAfterTheirTimeOut) {
    useStub();
    setenv("PV_DISPLAY_STUB_NO_ANSWER", "GETPARAMS", 1);
    accept(1, "1 10000 25");
    ASSERT_TRUE(s->sessUiOpen(true, false));
    using Clock = std::chrono::steady_clock;
    for (bool menu : {true, false}) {
        const Clock::time_point t0 = Clock::now();
        const int got = menu ? s->sessUiMenu("A\rB", 300) : s->sessUiYesNo("Да?", 300);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        EXPECT_EQ(got, menu ? -1 : 0);
        // The wait is 300 ms: 10 ms of slack below allow for rounding, and the wide upper bound
        // allows for a busy machine while still catching an endless poll.
        EXPECT_GE(ms, 290);
        EXPECT_LT(ms, 1500);
    }
    // Without a plug-in at all the poll is bounded the same way.
    GRefPtr<EmvSessIng> bare(new EmvSessIng(&rt));
    ASSERT_TRUE(bare->initInstance());
    // The property has to be emptied before the open, or the new session could pick up the plug-in
    // set for the first one.
    basalt::utils::prop::getGlobalProperties()->setProperty("ui.dll.dop", "");
    bare->sessUiOpen(true, false);  // the loader then works without a dialog
    EXPECT_EQ(bare->sessUiMenu("A", 200), -1);
    EXPECT_EQ(bare->sessUiYesNo("A", 200), 0);
}

TEST_F(IngSessUi, CancelButtonShownHiddenAndPressed) {
    useStub("BTHCANCEL RET=ERR_CANCEL\n");
    accept(1, "1 10000 25");
    ASSERT_TRUE(s->sessUiOpen(true, false));
    EXPECT_TRUE(s->sessUiShowCancelButton());
    const int shownId = s->getCancelBtnMsgId();
    EXPECT_GT(shownId, 0);
    // Showing the button already consumed the reply to its own question (RET=OK), so no press is
    // pending.
    EXPECT_FALSE(s->sessUiIsCancelPressed());  // its answer was taken already
    EXPECT_TRUE(s->sessUiHideCancelButton());
    // Hiding asks a new question under a higher id. The script answers that one with ERR_CANCEL,
    // and the reply stays pending for sessUiIsCancelPressed() to find.
    EXPECT_GT(s->getCancelBtnMsgId(), shownId);
    EXPECT_TRUE(s->sessUiIsCancelPressed());
    EXPECT_TRUE(log->contains("EmvSessIng::showCancelButton(),enter"));
    EXPECT_TRUE(log->contains("EmvSessIng::showCancelButton(),exit,2,GETPARAMS:RET=OK"));

    // With the button switched off the operator is sent to the pin pad's key.
    s->getProtOptions()->m_sSessTmBtCanceOff = "1";
    EXPECT_TRUE(s->sessUiShowCancelButton());
    const std::vector<std::string> cmds = uiCommands();
    // DLGSHOW, the two button commands and the STOP text; asking whether cancel was pressed sends
    // nothing.
    ASSERT_EQ(cmds.size(), 4u);
    EXPECT_EQ(param(cmds[1], "BTSCANCEL"), "Завершить!");
    EXPECT_EQ(param(cmds[2], "BTHCANCEL"), "wewe");
    EXPECT_EQ(param(cmds[3], "STATE"), "Нажмите кнопку STOP на пинпаде!");
    EXPECT_EQ(param(cmds[3], "TMOUT"), "130000");
    EXPECT_TRUE(log->contains("EmvSessIng::showCancelButton(),exit,1,"));
}

// A protocol object that only reports states.
class IngUiStatusProt : public AProtObj {
public:
    // The cancel event posted below carries the same number, 212.
    IngUiStatusProt() : AProtObj(212) {}
    bool execProtocol() override { return true; }
};

// One reported state has to arrive in three places: the session's message and level, the receipt
// image of the runtime, and the dialog as a SETPARAMS command.
TEST_F(IngSessUi, PinPadStatusReachesSessionStatusImageAndDisplay) {
    useStub();
    accept(1, "1 10000 25");
    ASSERT_TRUE(s->sessUiOpen(true, false));
    GRefPtr<IngUiStatusProt> prot(new IngUiStatusProt());
    ASSERT_TRUE(prot->attach(s.get()));

    prot->sendToSubjNewState(5, "ВСТАВЬТЕ КАРТУ", "ЧЕК 1\n");
    EXPECT_EQ(s->getSessStateMsg(), "ВСТАВЬТЕ КАРТУ");
    EXPECT_EQ(rt.getAsynchStateAct()->getRecImage(), "ЧЕК 1\n");
    EXPECT_EQ(s->getLastStatusLevel(), 5);

    // Without a third argument the earlier receipt image must survive, while message and level are
    // replaced.
    prot->sendToSubjNewState(7, "ВВЕДИТЕ ПИН");
    EXPECT_EQ(s->getSessStateMsg(), "ВВЕДИТЕ ПИН");
    EXPECT_EQ(rt.getAsynchStateAct()->getRecImage(), "ЧЕК 1\n");  // kept
    EXPECT_EQ(s->getLastStatusLevel(), 7);

    // Other events are passed by.
    prot->postEvent(GRefPtr<basalt::signals::GSubjEvent>(new EvProtCancel(212)), true);
    EXPECT_EQ(s->getSessStateMsg(), "ВВЕДИТЕ ПИН");
    prot->detach(s.get());

    const std::vector<std::string> cmds = uiCommands();
    // DLGSHOW and one command for each of the two states; the cancel event adds none.
    ASSERT_EQ(cmds.size(), 3u);
    EXPECT_EQ(cmds[1], "SETPARAMS:STATE=ВСТАВЬТЕ КАРТУ");
    EXPECT_EQ(cmds[2], "SETPARAMS:STATE=ВВЕДИТЕ ПИН");
}

} // namespace
