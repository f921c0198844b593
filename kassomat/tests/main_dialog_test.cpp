// The main dialog against the stand-in payment library: start-up, the
// synchronous and asynchronous runs, result handling and the configuration
// group.
#include <chrono>
#include <sstream>
#include <thread>

#include "framework/config/AProperties.h"
#include "kassomat/KassoScript.h"
#include "kassomat/tests/MainDialogFixture.h"
#include "testing/support/PtyPeer.h"
#include "testing/support/VtScreen.h"

using namespace kassomat;
using namespace kastest;
using ::testing::HasSubstr;

namespace {

TEST_F(MainDialog, StartUpAgainstTheLibrary)
{
    // The library gives the pin-pad type as the description of error 999001. Here it answers
    // "nlkbase", which selects the table of 7 operations counted below.
    script("version_text=payvantor ver.T\nerrdesc=999001:nlkbase\n");
    open();
    EXPECT_EQ(dlg->window().title(), "Генератор команд,kassomat Ver.4.8.2.7d VC9:payvantor ver.T(x32)");
    EXPECT_EQ(std::string(basalt::utils::prop::getGlobalProperties()->getProperty("log.file.name")), "kassomat.log");
    EXPECT_EQ(text(EcrSimpleDlg::IDC_ECR), "98");
    std::string protocol;
    call([&] { protocol = dlg->window().control(EcrSimpleDlg::IDC_PROTOCOL)->selectedText(); });
    EXPECT_EQ(protocol, "15(STANDART)");
    EXPECT_EQ(text(EcrSimpleDlg::IDC_AMOUNT), "101");
    EXPECT_EQ(text(EcrSimpleDlg::IDC_DISCOUNT), "C123");
    EXPECT_EQ(text(EcrSimpleDlg::IDC_VERSION), "payvantor ver.T");
    EXPECT_EQ(items(EcrSimpleDlg::IDC_OPERATION).size(), 7u);
    EXPECT_FALSE(enabled(EcrSimpleDlg::IDC_QR_PORT));
    EXPECT_FALSE(enabled(EcrSimpleDlg::IDC_CREATE));
    // Filling the list releases the session it has (none yet, id 0), opens
    // one and releases that again.
    EXPECT_EQ(dlg->sessionId(), 0);
    // Only session calls are kept from the journal, so that other library calls made at start-up
    // do not disturb the exact comparison of order and ids.
    std::vector<std::string> sessionCalls;
    for (const auto& c : journal())
        if (c.function == "vaInitInstance" || c.function == "vaReleaseInstance")
            sessionCalls.push_back(c.function + " " + c.args.at(0));
    EXPECT_THAT(sessionCalls, ::testing::ElementsAre("vaReleaseInstance 0", "vaInitInstance " + dir.at("payvantor.cfg"),
                                                     "vaReleaseInstance 7"));
    // The About item below a separator in the system menu, and the program icon.
    std::string picture;
    call([&] { picture = dlg->window().dump(); });
    EXPECT_THAT(picture, HasSubstr("\nicons big=128 small=128\n"));
    EXPECT_THAT(picture, HasSubstr("\nsystem menu=[-,\"&About Kassomat...\":16]\n"));
}

TEST_F(MainDialog, OrvenaTableAndFailingSession)
{
    script("errdesc=999001:orvena\n");
    open();
    EXPECT_EQ(items(EcrSimpleDlg::IDC_OPERATION).size(), 6u);
    // Ends the first dialog by hand so that a second one can be opened in this test. GoogleTest
    // runs TearDown again after the body, so the fixture has to bear two calls.
    TearDown();

    // The family belongs to the process and outlives a dialog. Without this reset the failing
    // start below, which learns no type from the library, would keep the 6 orvena operations
    // instead of the default table.
    setPinpadFamily(PINPAD_FAMILY_DEFAULT);
    script("init=0\nlasterror=956\nerrdesc=956:BAD CFG\n");
    open();
    EXPECT_EQ(items(EcrSimpleDlg::IDC_OPERATION), operationItems(PINPAD_FAMILY_DEFAULT));
    EXPECT_THAT(boxes(), ::testing::Contains("Ошибка создания сессии = 956(BAD CFG)!"));
}

TEST_F(MainDialog, SynchronousRunShowsAnswerReceiptAndResultFields)
{
    // Each of the 33 comma-separated fields holds its own number, except field 18, the RRN, and
    // field 33, the cryptogram. A field read one place off would show 17 or 19 instead of "RRN18".
    std::string params;
    for (int i = 1; i <= 33; ++i)
        params += (i == 18 ? std::string("RRN18") : i == 33 ? std::string("**12345**") : std::to_string(i)) +
                  (i < 33 ? "," : "");
    // The doubled backslash puts a backslash and an n into the script, not a line break, because a
    // real line break ends a script entry.
    script("answer=0 \"OK\"\nreceipt=SLIP LINE\\n\nresult=" + params + "\n");
    open();
    selectOperation(1);
    click(EcrSimpleDlg::IDC_RUN);
    EXPECT_EQ(text(EcrSimpleDlg::IDC_ANSWER), "0 \"OK\"");
    EXPECT_EQ(text(EcrSimpleDlg::IDC_RRN), "RRN18");
    EXPECT_EQ(text(EcrSimpleDlg::IDC_HASH), "**12345**");
    EXPECT_EQ(text(EcrSimpleDlg::IDC_RESULT_PARAMS), params);
    EXPECT_EQ(text(EcrSimpleDlg::IDC_RECEIPT), "2");  // "Изм." is ticked
    const std::string log = text(EcrSimpleDlg::IDC_LOG);
    const size_t stars = log.find("**********************");
    ASSERT_NE(stars, std::string::npos);
    EXPECT_LT(stars, log.find("SLIP LINE"));
    const auto calls = journal();
    auto req = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.function == "vaAuthRequest"; });
    ASSERT_NE(req, calls.end());
    EXPECT_EQ(req->args.at(1), "15");
    EXPECT_EQ(req->args.at(2).back(), ' ');  // the trailing line feed is removed
}

TEST_F(MainDialog, StarredCryptogramLeavesTheHashField)
{
    // Again 33 fields, but all are empty except the last, which holds nothing but stars. That
    // leaves the hash field as it was, whereas "**12345**", with digits between the stars, is
    // shown. The empty field 18 likewise leaves the RRN alone.
    std::string params;
    for (int i = 1; i <= 33; ++i)
        params += (i == 33 ? std::string("****") : std::string()) + (i < 33 ? "," : "");
    script("result=" + params + "\nreceipt=R\n");
    open();
    setText(EcrSimpleDlg::IDC_HASH, "keep");
    const std::string rrnBefore = text(EcrSimpleDlg::IDC_RRN);
    click(EcrSimpleDlg::IDC_RUN);
    EXPECT_EQ(text(EcrSimpleDlg::IDC_HASH), "keep");
    EXPECT_EQ(text(EcrSimpleDlg::IDC_RRN), rrnBefore);
}

TEST_F(MainDialog, KeptSessionWithoutSessionAndInformationOperation)
{
    script("info=TMS,INFO\n");
    open();
    // With this switch on, a run uses the session made with the create button instead of opening
    // its own. A run before that only reports id 0 and leaves the answer empty.
    click(EcrSimpleDlg::IDC_SESSION);
    EXPECT_TRUE(enabled(EcrSimpleDlg::IDC_CREATE));
    click(EcrSimpleDlg::IDC_RUN);
    EXPECT_THAT(boxes(), ::testing::Contains("Ошибка! m_nSessionId=0!"));
    EXPECT_EQ(text(EcrSimpleDlg::IDC_ANSWER), "");

    click(EcrSimpleDlg::IDC_CREATE);
    EXPECT_EQ(dlg->sessionId(), 7);
    // Operation 77 is answered with the library's info text, without an authorisation request.
    selectOperation(77);
    click(EcrSimpleDlg::IDC_RUN);
    EXPECT_EQ(text(EcrSimpleDlg::IDC_ANSWER), "TMS,INFO");
    EXPECT_EQ(count("vaAuthRequest"), 0);
}

// A clock that moves 1.5 s with every reading.
class TickingClock : public pv::dlg::Clock {
public:
    // Adds before it returns, so the first reading is 1500 and the second 3000. Times in the log
    // then depend on how often the clock is read, not on the speed of the machine. The counter is
    // mutable because this method is const.
    int64_t nowMillis() const override { return m_now += 1500; }

private:
    mutable std::atomic<int64_t> m_now{0};
};

TEST_F(MainDialog, AsynchronousPollShowsChangedStatusesOnly)
{
    script("status=#00WAIT\nstatus=#00WAIT\nstatus=#1\nstatus=#00КАРТА ОБНАРУЖЕНА\nstatus=#00PIN\n"
           "status=&0 OK\n");
    open();
    click(EcrSimpleDlg::IDC_SESSION);
    click(EcrSimpleDlg::IDC_CREATE);
    TickingClock clock;
    std::string answer;
    // The clock is set and taken away within one call, so the dialog is not left with a pointer to
    // this local object.
    call([&] {
        pv::dlg::setClock(&clock);
        answer = dlg->runRequestAsync("1 1 100 ");
        pv::dlg::setClock(nullptr);
    });
    EXPECT_EQ(answer, "0 OK");
    const std::string log = text(EcrSimpleDlg::IDC_LOG);
    // Newest on top: start 1500; WAIT at 3000, card at 4500, PIN at 6000
    // (counted from the card), the final at 7500.
    EXPECT_THAT(log, HasSubstr("[001,500*001,500]#00WAIT\n"));
    // The first time in the brackets runs from the start, or from the card once it is found; the
    // second runs from the line shown before. The final answer at 7500 is thus 3000 after the card
    // and 1500 after PIN. The second WAIT and "#1" were polled between 3000 and 4500, so a status
    // that is not shown takes no clock reading.
    EXPECT_THAT(log, HasSubstr("[003,000*001,500]#00КАРТА ОБНАРУЖЕНА\n"));
    EXPECT_THAT(log, HasSubstr("[001,500*001,500]#00PIN\n"));
    EXPECT_THAT(log, HasSubstr("[003,000*001,500]&0 OK\n"));
    EXPECT_EQ(log.find("#1\n"), std::string::npos);
    EXPECT_EQ(log.find("#00WAIT\n"), log.rfind("#00WAIT\n"));
    EXPECT_LT(log.find("Stop^"), log.find("Start^"));

    // The closing status has no leading '&' here, unlike "&0 OK" above, and the run then answers
    // with a bare "&" instead of "0 OK".
    script("status=#00A\nstatus=0 OK\n");
    call([&] { answer = dlg->runRequestAsync("1 1 100 "); });
    EXPECT_EQ(answer, "&");
}

TEST_F(MainDialog, StopWithNoRunUnderWayLeavesTheNextRunAlone)
{
    script("status=#00A\nstatus=#00B\nstatus=#00C\nstatus=&0 OK\n");
    open();
    click(EcrSimpleDlg::IDC_SESSION);
    click(EcrSimpleDlg::IDC_CREATE);
    // A stop clicked while nothing runs must not be remembered. The next run has to pass all three
    // interim statuses and reach its final one, with "0" as the cancel argument in every poll.
    click(EcrSimpleDlg::IDC_STOP);
    std::string answer;
    call([&] { answer = dlg->runRequestAsync("1 1 100 "); });
    EXPECT_EQ(answer, "0 OK");
    for (const auto& c : journal()) {
        if (c.function == "vaGetOpStatus") {
            EXPECT_EQ(c.args.at(1), "0") << "a poll went with a cancel nobody asked for";
        }
    }
}

TEST_F(MainDialog, QrPortThatIsNoPortIsRefused)
{
    open();
    // Each text fails in its own way: 470006 cut to 16 bits would be the valid port 11254, 65536
    // would become 0, which asks the system for a free port, and "12ab" starts with a number.
    for (const char* port : {"470006", "65536", "12ab", "-1", " "}) {
        SCOPED_TRACE(port);
        setText(EcrSimpleDlg::IDC_QR_PORT, port);
        click(EcrSimpleDlg::IDC_QR_ON);
        EXPECT_TRUE(enabled(EcrSimpleDlg::IDC_QR_PORT));
        // A listener that was started by mistake gets time to publish its port before the check
        // for 0.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(dlg->qrListenerPort(), 0);
        EXPECT_THAT(text(EcrSimpleDlg::IDC_LOG), HasSubstr(std::string("\"") + port + "\""));
        // Switches the listener off again, so that the click for the next text switches it on.
        click(EcrSimpleDlg::IDC_QR_ON);
    }
}

TEST_F(MainDialog, ConfigurationGroupShowsTheFile)
{
    open();
    const auto aid = items(EcrSimpleDlg::IDC_AID);
    EXPECT_EQ(aid, std::vector<std::string>(10, "000000.notdef,"));
    EXPECT_EQ(text(EcrSimpleDlg::IDC_AID_TEXT), "");
    EXPECT_EQ(checked(EcrSimpleDlg::IDC_EXT_DIALOG), 1);  // "ui.dlg.pinpad" absent
    EXPECT_EQ(text(EcrSimpleDlg::IDC_TM_HOST), "4");
    EXPECT_EQ(text(EcrSimpleDlg::IDC_BAUD), "115200");
    std::string line;
    call([&] { line = dlg->window().control(EcrSimpleDlg::IDC_LINE_TYPE)->selectedText(); });
    EXPECT_EQ(line, "2.IP");

    // The recorded line type again writes nothing.
    const std::string before = pvtest::getFile(dir.at("payvantor.cfg"));
    // Choosing the type the file already has must leave the file as it is, byte for byte; only a
    // real change, as to USB below, is written.
    select(EcrSimpleDlg::IDC_LINE_TYPE, "2.IP");
    EXPECT_EQ(pvtest::getFile(dir.at("payvantor.cfg")), before);
    select(EcrSimpleDlg::IDC_LINE_TYPE, "3.USB");
    EXPECT_THAT(pvtest::getFile(dir.at("payvantor.cfg")), HasSubstr("vantor.pinpad.line.type = usb"));
}

TEST_F(MainDialog, PaxTypePresetsTimeoutsAndRefillsTheUniposTable)
{
    script("errdesc=999001:unipos\n");
    open();
    // Choosing the type writes its timeouts and type name to the file at once, without a click on
    // save. The number of operations follows the type the library reports, scripted above as
    // unipos.
    select(EcrSimpleDlg::IDC_PP_TYPE, "2.PAX");
    const std::string cfg = pvtest::getFile(dir.at("payvantor.cfg"));
    EXPECT_THAT(cfg, HasSubstr("host.timeout = 3000"));
    EXPECT_THAT(cfg, HasSubstr("vantor.pinpad.recv.tmout = 3000"));
    EXPECT_THAT(cfg, HasSubstr("vantor.pinpad.timeout = 50000"));
    EXPECT_THAT(cfg, HasSubstr("prot.sess.tmout.total = 90000"));
    EXPECT_THAT(cfg, HasSubstr("vantor.pinpad.type = unipos"));
    EXPECT_EQ(items(EcrSimpleDlg::IDC_OPERATION).size(), 28u);
}

TEST_F(MainDialog, UnknownTypeShowsIngenicoAndIsSavedAsIpp320)
{
    std::string cfg = kCfg;
    // The file names a type the dialog does not know. The list falls back to its first entry, but
    // the file keeps "foo" until it is saved.
    cfg.replace(cfg.find("ipp320"), 6, "foo");
    cfg += "ui.dlg.pinpad = 0\nvantor.card.id.0 = A0000000031010,VISA , Visa label \n";
    open(cfg);
    std::string type;
    call([&] { type = dlg->window().control(EcrSimpleDlg::IDC_PP_TYPE)->selectedText(); });
    EXPECT_EQ(type, "1.INGENICO");
    EXPECT_EQ(checked(EcrSimpleDlg::IDC_EXT_DIALOG), 0);
    // Slot 0 is filled, yet the first item is still a placeholder, so the place in the list is not
    // the slot number. The entry is therefore selected by its text, and its label appears without
    // the spaces around it.
    EXPECT_EQ(items(EcrSimpleDlg::IDC_AID).front(), "000000.notdef,");
    select(EcrSimpleDlg::IDC_AID, "A0000000031010,VISA");
    EXPECT_EQ(text(EcrSimpleDlg::IDC_AID_TEXT), "Visa label");
    click(EcrSimpleDlg::IDC_SAVE);
    EXPECT_THAT(pvtest::getFile(dir.at("payvantor.cfg")), HasSubstr("vantor.pinpad.type = ipp320"));

    // A second file without a type does not show the first file's type.
    select(EcrSimpleDlg::IDC_PP_TYPE, "5.CASTLES");
    EXPECT_THAT(pvtest::getFile(dir.at("payvantor.cfg")), HasSubstr("prot.sess.tmout.total = 310000"));
    pvtest::putFile(dir.at("second.cfg"), "vantor.pinpad.line.type = usb\n");
    // The chooser's answer has to be laid ready before the click that opens it.
    pv::dlg::scriptFileChooser({dir.at("second.cfg")});
    click(EcrSimpleDlg::IDC_CHOOSE_CFG);
    EXPECT_EQ(text(EcrSimpleDlg::IDC_CFG_PATH), dir.at("second.cfg"));
    call([&] { type = dlg->window().control(EcrSimpleDlg::IDC_PP_TYPE)->selectedText(); });
    EXPECT_EQ(type, "1.INGENICO");
    EXPECT_EQ(text(EcrSimpleDlg::IDC_TID0), "");
}

// In a terminal smaller than the main dialog (80 x 24 here) the screen says
// the size the dialog needs and the size the terminal has; once the terminal
// is enlarged the dialog is drawn, without a key typed.
TEST_F(MainDialog, SmallTerminalSaysTheSizeAndDrawsOnceEnlarged)
{
    pvtest::PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(peer.setSize(80, 24));
    ::setenv("UI_TTY", peer.slavePath().c_str(), 1);
    // Removes the variable also when an ASSERT leaves the test early, so that later tests do not
    // draw on a terminal that is gone.
    struct TtyUnset {
        ~TtyUnset() { ::unsetenv("UI_TTY"); }
    } unset;
    // Larger than the 52 rows and 161 columns the dialog needs, so that the whole picture fits
    // after the enlargement.
    pvtest::VtScreen screen(60, 200);
    // Feeds terminal output to the screen until the text appears or 30 s have passed. A row of -1
    // means that the text is not there.
    auto waitFor = [&](const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (screen.find(text).first < 0 && std::chrono::steady_clock::now() < deadline)
            screen.feed(peer.readQuiet(50, 300));
        return screen.find(text).first >= 0;
    };
    const std::string exitButton = "[\xD0\x92\xD1\x8B\xD1\x85\xD0\xBE\xD0\xB4]";  // "[Выход]" in UTF-8
    open();
    EXPECT_TRUE(waitFor("this terminal has 80x24."));
    EXPECT_EQ(screen.row(1), "needs 161 columns x 52 rows,");
    EXPECT_EQ(screen.find(exitButton).first, -1);
    // Exactly the size asked for in the message, so this also checks that the stated limit is
    // enough.
    ASSERT_TRUE(peer.setSize(161, 52));
    EXPECT_TRUE(waitFor(exitButton));
    EXPECT_EQ(screen.find("needs ").first, -1);
    // The dialog draws on this test's terminal, so it is ended and its thread joined before the
    // local peer is destroyed; TearDown would come too late for that.
    call([this] { dlg->EndDialog(pv::dlg::IDCANCEL); });
    ui.join();
}

TEST(KassoScriptParse, CommandsAndErrors)
{
    std::vector<ScriptCommand> commands;
    std::string error;
    // Six lines give five commands, because the comment line yields none.
    ASSERT_TRUE(parseKassoScript("# a purchase\nset 1010 250\nclick 1012\nprint 1053\nwait 100\nexit\n", commands,
                                 &error));
    ASSERT_EQ(commands.size(), 5u);
    EXPECT_EQ(commands[0].verb, "set");
    EXPECT_EQ(commands[0].id, 1010);
    EXPECT_EQ(commands[0].arg, "250");
    commands.clear();
    // An unknown verb is refused with its line, counted from 1; a click without a control id is
    // refused too.
    EXPECT_FALSE(parseKassoScript("jump 1\n", commands, &error));
    EXPECT_THAT(error, HasSubstr("line 1"));
    EXPECT_FALSE(parseKassoScript("click\n", commands, &error));
}

} // namespace
