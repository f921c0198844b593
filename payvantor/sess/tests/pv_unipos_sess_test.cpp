// The Unipos session: error mapping and time limit, the operator's cancel,
// its display requests, status events and the three result commands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/base/GThread.h"
#include "payvantor/sess/EmvSessUnipos.h"
#include "platform/pv_named_mutex.h"
#include "payvantor/sess/tests/ing_fixture.h"
#include "prot/base/AProtObj.h"
#include "prot/base/EvProtIngStatus.h"
#include "prot/base/ProtOptions.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/pinpad/unipos/EvProtUniStatus.h"
#include "prot/impl/pinpad/unipos/ProtUniposReceipt.h"
#include "testing/sess_runtime/StRecLines.h"

using basalt::base::GRefPtr;
using namespace prot::base;
using String = basalt::base::string_new<char>;
using prot::impl::pinpad::unipos::ProtUniposReceipt;
using vantor::impl::emv::sess::EmvSessUnipos;

namespace {

// Checks one EmvSessUnipos object, s, against a runtime double and a display stub driven by
// environment variables. A typical test hands in a request line with accept, puts a known code
// into the runtime or the receipt, calls the session, and then reads the result line, the receipt,
// the log or the commands the display got. The state lives in s, rt and the receipt, so the order
// of these steps matters: accept comes before the receipt is filled, and setAuthResult comes last.
class UniposSess : public pvtest::SessFixtureT<EmvSessUnipos> {
protected:
    // The variables belong to the whole process, so a script or a silent command left set here
    // would reach the next test run in it.
    void TearDown() override {
        unsetenv("PV_DISPLAY_STUB_SCRIPT");
        unsetenv("PV_DISPLAY_STUB_NO_ANSWER");
        unsetenv("PV_DISPLAY_STUB_LOG");
    }
    // Re-reads the options after a configuration change.
    void reinit() { ASSERT_TRUE(s->initInstance()); }
    // Tests call this before setAuthResult so that the code found afterwards can be told from one
    // left by an earlier step.
    void setRtCode(int code) { rt.setRtResultText(pvtest::SessRuntimeDouble::formatLine(code, nullptr).c_str()); }
    // Gives null when the receipt is of another type, which the test of initInstance relies on.
    ProtUniposReceipt* uniReceipt() { return dynamic_cast<ProtUniposReceipt*>(receipt()); }
    bool transExists() const { return pvtest::exists(dir.at("trans.dat")); }

    // Milliseconds that the call took.
    template <class F>
    static long long timed(F f) {
        // A steady clock keeps a change of the system time out of the measurement; the cast below
        // drops fractions, so 190.9 ms counts as 190.
        const auto t0 = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    }
};

TEST_F(UniposSess, ErrorGroupsAndExemptOperations) {
    struct Case {
        int nErr, nErrExt, code;
    };
    // With 905, 903, 906 and 902 the second number does not matter and the answer is 981, even for
    // 902 with 985. The 901 case hands its second number through: 116 stays 116.
    const Case cases[] = {{905, 5, 981}, {905, 30, 981}, {901, 116, 116}, {903, 6, 981}, {906, 1, 981}, {902, 985, 981}};
    for (const Case& c : cases)
        EXPECT_EQ(s->sessErrHandler(c.nErr, c.nErrExt, nullptr), c.code) << c.nErr << "," << c.nErrExt;

    // The time-limit test below shows the effect: operation 20 goes on after the limit, operation
    // 1 does not.
    for (int op : {4, 20, 28, 29, 31, 35, 36, 70, 71})
        EXPECT_TRUE(s->isUnLimitedOper(op)) << op;
    for (int op : {1, 2, 3, 43, 78})
        EXPECT_FALSE(s->isUnLimitedOper(op)) << op;

    // The cast matters because the IGSubject part of an object with several bases can have another
    // address than the object itself.
    EXPECT_EQ(s->getInterface("EmvSessUnipos"), static_cast<basalt::signals::IGSubject*>(s.get()));
    EXPECT_EQ(s->getInterface("EmvSessIng"), nullptr);
    EXPECT_EQ(s->getTmOut(prot::sess::enSessTmOutSess, 0), 500000);
}

// The dialog lock is named after the thread that made the session
// ("sess<id>-2"): private to the process, nothing of it in shared memory.
TEST_F(UniposSess, DialogLockStaysInTheProcess) {
    char name[32];
    // Six hex digits at least, padded with zeros: thread 6699 (0x1A2B) gives "sess001A2B-2". The
    // id is that of the thread running the test, so the check means something only while the
    // fixture makes the session on this same thread.
    std::snprintf(name, sizeof name, "sess%06lX-2", static_cast<unsigned long>(basalt::base::getCurrentThreadId()));
    struct stat st;
    EXPECT_NE(stat(pv::namedMutexPath(name).c_str(), &st), 0) << name;
}

TEST_F(UniposSess, InitMakesTheUniposReceiptAndTheRetailEdition) {
    ASSERT_NE(uniReceipt(), nullptr);
    // The receipt starts at 950, not at 0, so a request that got no answer does not look like a
    // successful one.
    EXPECT_EQ(receipt()->getResultCode(), 950);
    EXPECT_EQ(receipt()->getParam(F_WIDTH), "37");
    EXPECT_EQ(receipt()->getEditionFlag(), 0);
    EXPECT_NE(s->getProtOptions(), nullptr);
    EXPECT_NE(dynamic_cast<ProtUniposReceipt*>(s->createSessReceipt().get()), nullptr);

    // The property takes effect through initInstance, hence the reinit before the flag is read
    // again.
    rt.setProperty("vantor.pinpad.prog", "rovesta");
    reinit();
    EXPECT_EQ(receipt()->getEditionFlag(), 1);
}

TEST_F(UniposSess, TimeLimitSparesTheCardRead) {
    accept(1, "20 0 25");
    ASSERT_EQ(request()->getReqType(), 20);
    // The 1 ms limit has surely passed after the 20 ms sleep, so only the kind of operation can
    // keep isContinue true.
    s->startSessTimer(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(s->isContinue());

    // The timer is not started again: the limit that the card read was allowed to pass now stops
    // the purchase.
    accept(1, "1 10000 25");
    EXPECT_FALSE(s->isContinue());
    EXPECT_EQ(rtLine(), "969 \"ОШИБКА ТАЙМАУТА\"");
    // The time limit is logged under EmvSessIng, while the operator's cancel in the next test is
    // logged under EmvSessUnipos.
    EXPECT_TRUE(log->contains("EmvSessIng::isContinue,Error,TmOut"));
}

TEST_F(UniposSess, OperatorCancelOnTheDialogStopsOnlyItsOwnRequest) {
    useStub("DLGSHOW RET=ERR_CANCEL");
    accept(1, "1 10000 25");
    s->startSessTimer(100000);
    EXPECT_EQ(s->sessUiIsGetDlgRetCode(), 0);  // no dialog shown yet: nothing read
    ASSERT_TRUE(s->sessUiOpen(true, false));
    EXPECT_TRUE(s->sessUiIsShow());
    // The stub is scripted to cancel, yet the request goes on: isContinue acts on the answer only
    // once sessUiIsGetDlgRetCode has read it, which the next two lines show with 4 and then false.
    EXPECT_TRUE(s->isContinue());
    EXPECT_EQ(s->sessUiIsGetDlgRetCode(), 4);
    EXPECT_FALSE(s->isContinue());
    EXPECT_EQ(rtLine(), "977 \"ОТКАЗ ПОЛЬЗОВАТ\"");
    EXPECT_TRUE(log->contains("EmvSessUnipos::isContinue,Error,RC_SV_USER_CANCEL"));

    // The next request runs.
    setRtCode(950);
    // The dialog of the first request is still open here; its cancel must not carry over to the
    // new one.
    accept(1, "1 10000 26");
    s->startSessTimer(100000);
    EXPECT_TRUE(s->isContinue());
    EXPECT_TRUE(s->sessUiClose());
    EXPECT_FALSE(s->sessUiIsShow());
}

TEST_F(UniposSess, AnOkAnswerHidesALaterCancelAndTheCancelFlagStops) {
    useStub();
    accept(1, "1 10000 25");
    s->startSessTimer(100000);
    ASSERT_TRUE(s->sessUiOpen(true, false));
    EXPECT_EQ(s->sessUiIsGetDlgRetCode(), 1);
    // The second read gives the kept answer again, so an answer once read as OK stays 1.
    EXPECT_EQ(s->sessUiIsGetDlgRetCode(), 1);
    EXPECT_TRUE(s->isContinue());

    // The flag works apart from the dialog: it stops the request with 977 although the dialog
    // result is still 1.
    s->setCancelRequest(true);
    EXPECT_FALSE(s->isContinue());
    EXPECT_EQ(rtLine(), "977 \"ОТКАЗ ПОЛЬЗОВАТ\"");
    s->setCancelRequest(false);
    accept(1, "1 10000 26");
    EXPECT_TRUE(s->isContinue());
}

TEST_F(UniposSess, DialogRequestsCarryTheFieldsAndKeepTheirIds) {
    useStub();
    rt.setProperty("ui.dlg.bt.cancel", "1");
    reinit();
    // A line of protocol 15 has one more number in front than one of protocol 1; the last number,
    // 25, comes back below as RECID, padded to twelve digits.
    accept(15, "5 1 10000 25");
    EXPECT_EQ(s->getUiReqId(), -1);
    ASSERT_TRUE(s->sessUiOpen(true, false));
    const int first = s->getUiReqId();
    EXPECT_GT(first, 0);
    EXPECT_TRUE(s->sessUiShow(false));
    // Each dialog request takes a new, higher id and moves the former one to getUiReqIdPrev;
    // before the first request the id is -1.
    EXPECT_EQ(s->getUiReqIdPrev(), first);
    EXPECT_GT(s->getUiReqId(), first);
    EXPECT_TRUE(s->sessUiIsShow());  // showing and hiding leave the mark alone
    EXPECT_TRUE(s->sessUiClose());

    const std::vector<std::string> cmds = uiCommands();
    // One command comes from sessUiOpen and one from sessUiShow(false); sessUiClose adds none.
    ASSERT_EQ(cmds.size(), 2u);  // no state text at closing
    for (const std::string& cmd : cmds) {
        EXPECT_EQ(param(cmd, "TITLE"), "Мод.авт.ПЦ БРОВА /2.1.0.7/") << cmd;
        EXPECT_EQ(param(cmd, "RECID"), "000000000025");
        EXPECT_EQ(param(cmd, "BTSCANCEL"), "Прервать");
        EXPECT_EQ(param(cmd, "TMOUT"), "130000");
    }
    EXPECT_EQ(name(cmds[0]), "DLGSHOW");
    EXPECT_EQ(name(cmds[1]), "DLGHIDE");
}

TEST_F(UniposSess, CancelButtonOnlyForItsOperationsAndWhenConfigured) {
    struct Case {
        const char* option;
        const char* line;
        bool button;
    };
    // Both conditions must hold: the option is "1" and the operation is 1, 4, 9, 10 or 35.
    // Operations 2 and 20 get no button even with the option on, and an empty option counts as
    // off.
    const Case cases[] = {
        {"1", "1 10000 25", true}, {"1", "4 0 25", true},      {"1", "9 10000 25", true},
        {"1", "10 10000 25", true}, {"1", "35 0 25", true},    {"1", "2 10000 25", false},
        {"1", "20 0 25", false},   {"0", "1 10000 25", false}, {"", "1 10000 25", false},
    };
    useStub();
    for (const Case& c : cases) {
        rt.setProperty("ui.dlg.bt.cancel", c.option);
        reinit();
        accept(1, c.line);
        ASSERT_TRUE(s->sessUiOpen(true, false));
        // The last command is the one this round's sessUiOpen sent, whatever earlier rounds left
        // in the list.
        const std::string cmd = uiCommands().back();
        EXPECT_EQ(param(cmd, "BTSCANCEL"), c.button ? "Прервать" : "") << c.option << " / " << c.line;
        s->sessUiClose();
    }
}

TEST_F(UniposSess, StateTextWaitsItsTimeAndOnRequestShowsTheSessionTime) {
    useStub();
    setenv("PV_DISPLAY_STUB_NO_ANSWER", "SETPARAMS", 1);
    accept(1, "1 10000 25");
    ASSERT_TRUE(s->sessUiOpen(true, false));

    String text = "X";
    // The lower bounds, 190 here and 3190 below, show that the time asked for is added to a fixed
    // wait. The upper bounds leave room for a busy machine.
    const long long quick = timed([&] { s->sessUiShowState(text, 0); });
    EXPECT_GE(quick, 190);
    EXPECT_LT(quick, 1500);
    EXPECT_EQ(text, "X");

    String longer = "Y";
    const long long slow = timed([&] { s->sessUiShowState(longer, 3000); });
    EXPECT_GE(slow, 3190);
    EXPECT_LT(slow, 5000);
    // The text argument is also an output: with a time given it comes back as the session time,
    // the same value sent as TMOUT. With 0 it stays as it was and no TMOUT is sent.
    EXPECT_EQ(longer, "130000");

    String empty;
    s->sessUiShowState(empty, 0);
    EXPECT_EQ(empty, "Not message!");

    const std::vector<std::string> cmds = uiCommands();
    // The opening, "X" and "Y" make three: the empty text is replaced for the caller but sent to
    // no display.
    ASSERT_EQ(cmds.size(), 3u);
    EXPECT_EQ(param(cmds[1], "STATE"), "X");
    EXPECT_EQ(param(cmds[1], "TMOUT"), "");
    EXPECT_EQ(param(cmds[2], "STATE"), "Y");
    EXPECT_EQ(param(cmds[2], "TMOUT"), "130000");
}

// A subject that holds one queued event.
class OneEventSubject : public AProtObj {
public:
    OneEventSubject() : AProtObj(300) {}
    bool execProtocol() override { return true; }
    // Callers pass a freshly made event and do not delete it, as the GRefPtr made here takes it
    // over. They then call update on the session themselves.
    void queue(basalt::signals::GSubjEvent* ev) { postEvent(GRefPtr<basalt::signals::GSubjEvent>(ev), false); }
};

TEST_F(UniposSess, StatusEventsOfBothKindsAreShown) {
    useStub();
    accept(1, "1 10000 25");
    ASSERT_TRUE(s->sessUiOpen(true, false));

    GRefPtr<OneEventSubject> subj(new OneEventSubject());
    subj->queue(new prot::impl::pinpad::unipos::EvProtUniStatus(300, 7, "ВСТАВЬТЕ КАРТУ", "IMG"));
    s->update(subj.get());
    EXPECT_EQ(s->getSessStateMsg(), "ВСТАВЬТЕ КАРТУ");
    EXPECT_EQ(s->getLastStatusLevel(), 7);
    // The image of the event goes to the runtime's state object, not into the message text.
    EXPECT_EQ(rt.getAsynchStateAct()->getRecImage(), "IMG");

    subj->queue(new EvProtIngStatus(300, "ВВЕДИТЕ ПИН"));
    s->update(subj.get());
    EXPECT_EQ(s->getSessStateMsg(), "ВВЕДИТЕ ПИН");

    const std::vector<std::string> cmds = uiCommands();
    ASSERT_EQ(cmds.size(), 3u);
    EXPECT_EQ(param(cmds[1], "STATE"), "ВСТАВЬТЕ КАРТУ");
    EXPECT_EQ(param(cmds[2], "STATE"), "ВВЕДИТЕ ПИН");
}

// ---------------------------------------------------------------- result commands

TEST_F(UniposSess, ReceiptCodeIsReportedOrTheRuntimeCodeStored) {
    accept(1, "1 10000 25");
    receipt()->setResultCode("05", nullptr);
    // The two codes differ on purpose: 5 can come only from the receipt. The second half turns
    // this round, with 950 in the receipt and 0 in the runtime, and the receipt then takes the
    // runtime's code as "000".
    setRtCode(950);
    ASSERT_TRUE(s->setAuthResult());
    EXPECT_EQ(rt.getRtResultCode(), 5);

    accept(1, "1 10000 26");
    receipt()->setResultCode(950, nullptr);
    setRtCode(0);
    ASSERT_TRUE(s->setAuthResult());
    EXPECT_EQ(receipt()->getParam(F_RESCOD), "000");
    EXPECT_TRUE(log->contains("EmvSessUnipos::setAuthResult(),exit,Ok!"));
}

TEST_F(UniposSess, DataEntryChecksTheEnteredNumber) {
    struct Case {
        const char* entered;
        int code;
    };
    // The second number differs from the first only in its leading digit, 5 for 7, and that alone
    // turns 0 into 985.
    const Case cases[] = {{"79165554433", 0}, {"59165554433", 985}, {"70005551188", 331}};
    for (const Case& c : cases) {
        accept(1, "78 0 25");
        ASSERT_EQ(request()->getReqType(), 78);
        // The receipt starts with 0 in each case, so 985 or 331 comes from the check of the
        // number. That code is also written back to the receipt, and the number follows it on the
        // result line even when refused.
        receipt()->setResultCode(0, nullptr);
        receipt()->setParam(F_CRYPTOGRAM, c.entered);
        setRtCode(950);
        ASSERT_TRUE(s->setAuthResult());
        EXPECT_EQ(rt.getRtResultCode(), c.code) << c.entered;
        const std::string expected =
            pvtest::SessRuntimeDouble::formatLine(c.code, nullptr) + " " + c.entered;
        EXPECT_EQ(rtLine(), expected);
        EXPECT_EQ(receipt()->getResultCode(), c.code);
    }
}

TEST_F(UniposSess, CardReadAndPasswordLinesCarryTheCryptogram) {
    for (const char* line : {"20 0 25", "43 0 25"}) {
        accept(1, line);
        receipt()->setResultCode(0, nullptr);
        receipt()->setParam(F_CRYPTOGRAM, "ABC");
        setRtCode(950);
        s->setAuthResult();
        EXPECT_EQ(rtLine(), "0 \"OK\" ABC") << line;
    }
    // A declined purchase keeps its line and is stored.
    accept(1, "1 10000 27");
    receipt()->setResultCode(51, nullptr);
    receipt()->setParam(F_AMOUNT, "10000");
    s->setAuthResult();
    EXPECT_EQ(rt.getRtResultCode(), 51);
    // Only the amount was set above; setAuthResult fills the total from it, for a declined
    // purchase too.
    EXPECT_EQ(receipt()->getParam(F_TOTAL), "10000");
    EXPECT_TRUE(transExists());
}

TEST_F(UniposSess, CancelledSettlementLeavesTheRecordsAlone) {
    // A stored purchase comes first, so that the settlements below have a record to keep or to
    // remove.
    accept(1, "1 10000 25");
    receipt()->setResultCode(0, nullptr);
    receipt()->setParam(F_AMOUNT, "10000");
    receipt()->setParam(F_REQID, "1");
    setRtCode(950);
    s->setAuthResult();
    ASSERT_TRUE(transExists());
    const std::string before = pvtest::getFile(dir.at("trans.dat"));

    accept(1, "4 0 26");
    s->startSessTimer(100000);
    receipt()->setResultCode(0, nullptr);
    // The settlement's receipt already says 0, so the cancel flag alone must keep the records from
    // being emptied.
    s->setCancelRequest(true);
    s->setAuthResult();
    EXPECT_EQ(pvtest::getFile(dir.at("trans.dat")), before);

    // Not cancelled: the settlement empties the records.
    s->setCancelRequest(false);
    setRtCode(950);
    accept(1, "4 0 27");
    receipt()->setResultCode(0, nullptr);
    s->setAuthResult();
    // Either a removed file or an empty one will do; the order of the two tests avoids reading a
    // file that is gone.
    EXPECT_TRUE(!transExists() || pvtest::getFile(dir.at("trans.dat")).empty());
}

TEST_F(UniposSess, CardNameRecordsNameTheCard) {
    // A record holds an identifier, a name to look for and the name to report. The receipt below
    // has the identifier of record 0, but only the name of record 1.
    rt.setProperty("vantor.card.id.0", "A0000000031010,VISA,ВИЗА");
    rt.setProperty("vantor.card.id.1", "A0000000041010,CLASSIC,МИР КЛАССИК");
    reinit();
    uniReceipt()->setPpImage("ЧЕК 0042\nИТОГО 1.00\nA0000000031010 VISA CLASSIC\n", false);
    receipt()->getReceiptParams(log.get());
    // Both records match (by identifier, by name): the later one decides.
    EXPECT_EQ(receipt()->getParam(F_ISNAME), "МИР КЛАССИК");
    EXPECT_EQ(receipt()->getParam(F_APPLAB), "МИР КЛАССИК");
}

} // namespace
