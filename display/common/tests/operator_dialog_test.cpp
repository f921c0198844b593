// The operator dialog of both editions driven in process: requests through
// the application object, keys and clicks posted to its window, the
// countdown on a manual clock. The dialog runs on its own thread; every check
// of its window follows an answer of the dialog, so the dialog thread has
// carried out everything sent before.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "display/common/DialogletApp.h"
#include "display/common/DlgThread.h"
#include "display/common/DlgLogo.h"
#include "display/common/DlgVantorBase.h"
#include "platform/dialog/pv_dlg_services.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace dlg = pv::dlg;

const DlgEditionInfo kDialoglet{DlgEdition::Dialoglet, 2, 3, 4, 9, ""};
const DlgEditionInfo kScreenlet11{DlgEdition::Screenlet11, 1, 2, 0, 1, "gcc,ntm,std,rel"};

// One dialog of an edition on its thread, on a manual clock.
class Rig {
public:
    explicit Rig(const DlgEditionInfo& edition, bool topMost = false) : m_edition(edition), m_app(edition)
    {
        dlg::setClock(&clock);
        m_app.setDialogFactory([this](DlgThread& t, bool top) {
            auto d = std::make_shared<DlgVantorBase>(&t, top, m_edition);
            m_dialog = d.get();
            return d;
        });
        m_open = m_app.createDlgThread(true, topMost) == 1;
    }
    ~Rig()
    {
        m_app.killDlgThread();
        dlg::setClock(nullptr);
    }

    bool open() const { return m_open; }
    DialogletApp& app() { return m_app; }
    DlgVantorBase& dialog() { return *m_dialog; }
    dlg::Window& window() { return *m_dialog->window(); }
    dlg::Control& ctl(int id) { return *window().control(id); }

    int32_t send(const std::string& text) { return m_app.send(text.c_str(), 0); }
    // The answer of the id, waiting up to ms; "<none>" when none came.
    std::string answer(int32_t id, int ms = 5000)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        do {
            // An answer stored for another entry ends a wait early.
            if (const char* a = m_app.receive(id, ms))
                return a;
        } while (Clock::now() < end);
        return "<none>";
    }
    std::string ask(const std::string& text) { return answer(send(text)); }
    // Two answered round trips: whatever was posted before, and whatever
    // that posted in turn, has been carried out.
    void sync()
    {
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(ask("GETVER_ID:").rfind("GETVER_ID:RET=", 0), 0u);
    }
    void key(int vk)
    {
        window().keyDown(vk);
        sync();
    }
    void digits(const std::string& text)
    {
        for (char c : text)
            window().keyDown(static_cast<unsigned char>(c));
        sync();
    }
    void click(int id)
    {
        window().click(id);
        sync();
    }
    // Moves the clock and waits until the countdown shows the text.
    bool advanceTo(int64_t ms, const std::string& shown)
    {
        clock.advance(ms);
        const auto end = Clock::now() + std::chrono::seconds(30);
        for (;;) {
            sync();
            if (dialog().countdownText() == shown)
                return true;
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Captions of the visible buttons, slot 0 to 2 ("-" for a hidden one).
    std::vector<std::string> buttons()
    {
        std::vector<std::string> out;
        for (int id : {IDC_DLG_BUTTON0, IDC_DLG_BUTTON1, IDC_DLG_BUTTON2})
            out.push_back(ctl(id).visible() ? ctl(id).text() : "-");
        return out;
    }

    dlg::ManualClock clock;

private:
    const DlgEditionInfo m_edition;
    DialogletApp m_app;
    DlgVantorBase* m_dialog = nullptr;
    bool m_open = false;
};

const std::vector<std::string> kOkFinish = {"Ok! (Ввод)", "Завершить! (Esc)", "-"};
const std::vector<std::string> kNoButtons = {"-", "-", "-"};

class OperatorDialog : public ::testing::TestWithParam<DlgEditionInfo> {};

}  // namespace

TEST_P(OperatorDialog, StartsEmptyWithTheLayoutOfItsEdition)
{
    Rig rig(GetParam());
    ASSERT_TRUE(rig.open());
    const bool older = GetParam().edition == DlgEdition::Screenlet11;
    dlg::Window& w = rig.window();
    EXPECT_EQ(w.clientRect(), dlg::dluToPixels({0, 0, 359, older ? 236 : 183}));
    EXPECT_FALSE(w.visible());
    EXPECT_EQ(rig.ctl(IDC_DLG_CAP_ECRID).text(), "ККМ:");
    EXPECT_EQ(rig.ctl(IDC_DLG_CAP_RECID).text(), "Чек:");
    EXPECT_EQ(rig.ctl(IDC_DLG_CAP_OPER).text(), "Операция:");
    EXPECT_EQ(rig.ctl(IDC_DLG_CAP_AMOUNT).text(), "Сумма:");
    for (int id : {IDC_DLG_CAP_OPER, IDC_DLG_OPER, IDC_DLG_INLINE}) {
        EXPECT_TRUE(rig.ctl(id).bold()) << id;
        EXPECT_EQ(rig.ctl(id).background(), dlg::rgb(255, 255, 255)) << id;
    }
    EXPECT_EQ(rig.ctl(IDC_DLG_OPER).pointSize(), 12);
    EXPECT_EQ(rig.ctl(IDC_DLG_INLINE).pointSize(), 24);
    EXPECT_EQ(rig.ctl(IDC_DLG_MSG).rect(), dlg::dluToPixels(older ? dlg::Rect{14, 115, 332, 62}
                                                                   : dlg::Rect{12, 112, 337, 42}));
    EXPECT_EQ(rig.ctl(IDC_DLG_BUTTON0).rect().y, dlg::dluToPixels({0, older ? 210 : 160, 0, 0}).y);
    EXPECT_EQ(rig.buttons(), kNoButtons);
    EXPECT_EQ(rig.dialog().countdownText(), "00;00;00");
    EXPECT_EQ(w.control(IDC_DLG_MENU) != nullptr, older);
    if (older) {
        EXPECT_FALSE(rig.ctl(IDC_DLG_MENU).visible());
    }
    // Shown by DLGSHOW with its fields.
    EXPECT_EQ(rig.ask("DLGSHOW:ECRID=98%RECID=0042%OPER=Оплата%AMOUNT=101.00"), "DLGSHOW:RET=OK");
    EXPECT_TRUE(w.visible());
    EXPECT_EQ(rig.ctl(IDC_DLG_ECRID).text(), "98");
    EXPECT_EQ(rig.ctl(IDC_DLG_RECID).text(), "0042");
    EXPECT_EQ(rig.ctl(IDC_DLG_OPER).text(), "Оплата");
    EXPECT_EQ(rig.ctl(IDC_DLG_AMOUNT).text(), "101.00");
}

TEST_P(OperatorDialog, InputLineTakesDigitsUpToTheRule)
{
    Rig rig(GetParam());
    ASSERT_TRUE(rig.open());
    EXPECT_EQ(rig.ask("SETPARAMS:INLINE=0,4,Введите код"), "SETPARAMS:RET=OK");
    EXPECT_EQ(rig.ctl(IDC_DLG_MSG).text(), "Введите код");
    EXPECT_EQ(rig.ctl(IDC_DLG_INLINE).text(), "");
    rig.sync();
    EXPECT_EQ(rig.buttons(), kOkFinish);
    EXPECT_EQ(rig.dialog().inputRule().maxDigits, 4);

    rig.digits("12345");
    EXPECT_EQ(rig.ctl(IDC_DLG_INLINE).text(), "1234");
    rig.key(dlg::VK_BACK);
    EXPECT_EQ(rig.ctl(IDC_DLG_INLINE).text(), "123");
    const int32_t id = rig.send("GETPARAMS:");
    EXPECT_EQ(rig.answer(id, 100), "<none>");
    rig.key(dlg::VK_RETURN);
    EXPECT_EQ(rig.answer(id), "GETPARAMS:INLINE=123%RET=OK");
    EXPECT_EQ(rig.dialog().pendingRequest(), 0);
}

TEST_P(OperatorDialog, EndingsOfAPendingRequest)
{
    Rig rig(GetParam());
    ASSERT_TRUE(rig.open());
    // Digits before any INLINE are swallowed; Enter and Esc with nothing
    // pending answer nothing, the system close is swallowed.
    rig.digits("12");
    EXPECT_EQ(rig.dialog().getInline(), "");
    EXPECT_EQ(rig.ask("SETPARAMS:INLINE=1,4,Код"), "SETPARAMS:RET=OK");
    rig.key(dlg::VK_RETURN);
    rig.key(dlg::VK_ESCAPE);
    rig.window().sysClose();
    rig.sync();
    int32_t id = rig.send("GETPARAMS:");
    EXPECT_EQ(rig.answer(id, 100), "<none>");

    rig.key(dlg::VK_RETURN);  // empty input
    EXPECT_EQ(rig.answer(id), "GETPARAMS:RET=ERR_EMPTY");
    id = rig.send("GETPARAMS:");
    rig.key(dlg::VK_ESCAPE);
    EXPECT_EQ(rig.answer(id), "GETPARAMS:RET=ERR_CANCEL");
    // A click on Finish (slot 1) does the same.
    id = rig.send("GETPARAMS:");
    rig.click(IDC_DLG_BUTTON1);
    EXPECT_EQ(rig.answer(id), "GETPARAMS:RET=ERR_CANCEL");

    // Without buttons Esc still answers.
    EXPECT_EQ(rig.ask("SETPARAMS:BTHCANCEL=1"), "SETPARAMS:RET=OK");
    rig.sync();
    EXPECT_EQ(rig.buttons(), kNoButtons);
    id = rig.send("GETPARAMS:");
    rig.key(dlg::VK_ESCAPE);
    EXPECT_EQ(rig.answer(id), "GETPARAMS:RET=ERR_CANCEL");
    // BTSCANCEL leaves Finish alone.
    EXPECT_EQ(rig.ask("SETPARAMS:BTSCANCEL=1"), "SETPARAMS:RET=OK");
    rig.sync();
    EXPECT_EQ(rig.buttons(), (std::vector<std::string>{"Завершить! (Esc)", "-", "-"}));

    // None of it ended the dialog.
    EXPECT_EQ(rig.app().isOpened(), 1);
    EXPECT_TRUE(rig.window().inModal());
}

TEST_P(OperatorDialog, PendingRules)
{
    Rig rig(GetParam());
    ASSERT_TRUE(rig.open());
    const int32_t id = rig.send("GETPARAMS:INLINE=0,4,Код");
    // A SETPARAMS meanwhile is answered at once; the GETPARAMS stays pending.
    EXPECT_EQ(rig.ask("SETPARAMS:ECRID=7"), "SETPARAMS:RET=OK");
    EXPECT_EQ(rig.dialog().pendingRequest(), id);
    EXPECT_EQ(rig.ask("FOO:MSG=x"), "NotDef:RET=This command not processed!");
    EXPECT_EQ(rig.ctl(IDC_DLG_MSG).text(), "Код");
    // A later GETPARAMS replaces it.
    const int32_t later = rig.send("GETPARAMS:");
    rig.key(dlg::VK_ESCAPE);
    EXPECT_EQ(rig.answer(later), "GETPARAMS:RET=ERR_CANCEL");
    EXPECT_EQ(rig.answer(id, 100), "<none>");

    // MSG is applied after INLINE; the button set of INLINE is laid out after
    // BTHCANCEL hid the buttons.
    EXPECT_EQ(rig.ask("SETPARAMS:INLINE=0,4,Подсказка%MSG=Сообщение"), "SETPARAMS:RET=OK");
    EXPECT_EQ(rig.ctl(IDC_DLG_MSG).text(), "Сообщение");
    EXPECT_EQ(rig.ask("SETPARAMS:BTHCANCEL=1%INLINE=0,4,Код"), "SETPARAMS:RET=OK");
    rig.sync();
    EXPECT_EQ(rig.buttons(), kOkFinish);
}

TEST_P(OperatorDialog, CountdownAnswersThePendingRequest)
{
    Rig rig(GetParam());
    ASSERT_TRUE(rig.open());
    int32_t id = rig.send("GETPARAMS:TMOUT=5000");
    rig.sync();  // the countdown starts before the clock moves
    for (const char* shown : {"00;00;04", "00;00;03", "00;00;02", "00;00;01"}) {
        ASSERT_TRUE(rig.advanceTo(1000, shown)) << shown << " got " << rig.dialog().countdownText();
        EXPECT_EQ(rig.answer(id, 20), "<none>") << shown;
    }
    ASSERT_TRUE(rig.advanceTo(1000, "00;00;00"));
    EXPECT_EQ(rig.answer(id), "GETPARAMS:RET=ERR_TIMEOUT");

    // Under a second runs two.
    id = rig.send("GETPARAMS:TMOUT=500");
    rig.sync();
    ASSERT_TRUE(rig.advanceTo(1000, "00;00;01"));
    EXPECT_EQ(rig.answer(id, 20), "<none>");
    ASSERT_TRUE(rig.advanceTo(1000, "00;00;00"));
    EXPECT_EQ(rig.answer(id), "GETPARAMS:RET=ERR_TIMEOUT");

    // A countdown without a pending request answers nothing; the next
    // request waits for the operator.
    EXPECT_EQ(rig.ask("SETPARAMS:TMOUT=2000"), "SETPARAMS:RET=OK");
    ASSERT_TRUE(rig.advanceTo(1000, "00;00;01"));
    ASSERT_TRUE(rig.advanceTo(1000, "00;00;00"));
    id = rig.send("GETPARAMS:");
    rig.clock.advance(1000);
    rig.sync();
    EXPECT_EQ(rig.answer(id, 50), "<none>");
}

TEST_P(OperatorDialog, TitleIsTheValueAndTheVersion)
{
    Rig rig(GetParam());
    ASSERT_TRUE(rig.open());
    const std::string version = dlgVersionText(GetParam());
    EXPECT_EQ(rig.ask("SETPARAMS:TITLE=Касса 1"), "SETPARAMS:RET=OK");
    EXPECT_EQ(rig.window().title(), "Касса 1 GUI /" + version + "/");
    EXPECT_EQ(rig.ask("SETPARAMS:TITLE=Касса 2"), "SETPARAMS:RET=OK");
    EXPECT_EQ(rig.window().title(), "Касса 2 GUI /" + version + "/");
    if (GetParam().edition == DlgEdition::Dialoglet) {
        EXPECT_EQ(rig.window().title(), "Касса 2 GUI /mirodlg Ver.2.3.4.9.a  (c)/");
    }
}

TEST_P(OperatorDialog, TopmostDialogTakesTheForegroundBack)
{
    for (bool topMost : {false, true}) {
        Rig rig(GetParam(), topMost);
        ASSERT_TRUE(rig.open());
        rig.window().activate(false);
        rig.window().loseFocus();
        rig.window().activate(true);
        rig.sync();
        EXPECT_EQ(rig.window().foregroundRequests(), topMost ? 2 : 0);
    }
}

TEST_P(OperatorDialog, LogoOnWhiteAndStaticsOnTheWhiteBrush)
{
    Rig rig(GetParam());
    ASSERT_TRUE(rig.open());
    const int resource = GetParam().edition == DlgEdition::Screenlet11 ? 7004 : 7006;
    EXPECT_EQ(rig.ctl(IDC_DLG_LOGO).resource(), resource);
    // The whole logo shows at the picture's top left; the rest is the white brush.
    const dlg::Bitmap logo = dlgLogoBitmap(resource);
    const dlg::Canvas picture = rig.window().paint(IDC_DLG_LOGO);
    ASSERT_GE(picture.width(), logo.width());
    ASSERT_GE(picture.height(), logo.height());
    int differing = 0;
    for (int y = 0; y < logo.height(); ++y)
        for (int x = 0; x < logo.width(); ++x)
            differing += picture.pixel(x, y) != logo.at(x, y);
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(picture.pixel(picture.width() - 1, picture.height() - 1), kLogoPaper);
    // A card with a chip.
    EXPECT_EQ(logo.at(2 * kLogoScale, 2 * kLogoScale), kLogoCard);
    EXPECT_EQ(logo.at(3 * kLogoScale, 3 * kLogoScale), kLogoChip);

    const dlg::Colour white = dlg::rgb(255, 255, 255);
    const dlg::CtlColour dialog = rig.window().colours(nullptr);
    EXPECT_TRUE(dialog.chosen);
    EXPECT_EQ(dialog.brush, white);
    const dlg::CtlColour hidden = rig.window().colours(rig.window().control(IDC_DLG_HIDDEN));
    EXPECT_TRUE(hidden.chosen);
    EXPECT_EQ(hidden.brush, white);
    EXPECT_TRUE(hidden.opaqueText);
    EXPECT_EQ(hidden.textBackground, white);
    EXPECT_FALSE(rig.ctl(IDC_DLG_HIDDEN).hasBackground());
    // Other controls keep the default (the buttons ask nothing).
    EXPECT_FALSE(rig.window().colours(&rig.ctl(IDC_DLG_BUTTON0)).chosen);
}

TEST_P(OperatorDialog, LosingTheFocusLetsAHeldButtonGoFirst)
{
    Rig rig(GetParam(), true);
    ASSERT_TRUE(rig.open());
    EXPECT_EQ(rig.ask("SETPARAMS:INLINE=0,4,Код"), "SETPARAMS:RET=OK");
    rig.digits("12");
    const int32_t id = rig.send("GETPARAMS:");
    rig.sync();
    // Ok held down, then the dialog loses the focus: letting go is no click.
    rig.window().post(dlg::WM_LBUTTONDOWN, 0, IDC_DLG_BUTTON0);
    rig.window().loseFocus();
    rig.window().post(dlg::WM_LBUTTONUP, 0, IDC_DLG_BUTTON0);
    rig.sync();
    EXPECT_FALSE(rig.ctl(IDC_DLG_BUTTON0).pressed());
    EXPECT_EQ(rig.window().foregroundRequests(), 1);
    EXPECT_EQ(rig.dialog().pendingRequest(), id);
    rig.click(IDC_DLG_BUTTON0);
    EXPECT_EQ(rig.answer(id), "GETPARAMS:INLINE=12%RET=OK");
}

INSTANTIATE_TEST_SUITE_P(Editions, OperatorDialog, ::testing::Values(kDialoglet, kScreenlet11),
                         [](const auto& info) {
                             return std::string(info.param.edition == DlgEdition::Dialoglet ? "dialoglet"
                                                                                            : "screenlet11");
                         });

TEST(OperatorDialogEditions, OperationAndMessageLook)
{
    struct Case {
        const char* request;
        const char* oper;       // shown operation, null: not checked
        dlg::Colour colour;     // message text colour
        int points;             // message size
    };
    const Case dialoglet[] = {
        {"SETPARAMS:OPER=ВОЗВРАТ", "ВНЕСЕНИЕ", dlg::rgb(0, 0, 255), 17},
        {"SETPARAMS:OPER=возврат", "ВНЕСЕНИЕ", dlg::rgb(0, 0, 255), 17},
        {"SETPARAMS:OPER=ВОЗВРАТ 2", "ВОЗВРАТ 2", dlg::rgb(0, 0, 255), 17},
        {"SETPARAMS:MSG=Внимание! Проверьте карту", nullptr, dlg::rgb(255, 0, 0), 10},
        {"SETPARAMS:MSG=ВНИМАНИЕ", nullptr, dlg::rgb(255, 0, 0), 10},
        {"SETPARAMS:MSG=Вставьте карту", nullptr, dlg::rgb(0, 0, 255), 17},
    };
    Rig newer(kDialoglet);
    ASSERT_TRUE(newer.open());
    for (const Case& c : dialoglet) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(newer.ask(c.request), "SETPARAMS:RET=OK");
        if (c.oper) {
            EXPECT_EQ(newer.ctl(IDC_DLG_OPER).text(), c.oper);
        }
        EXPECT_EQ(newer.ctl(IDC_DLG_MSG).textColour(), c.colour);
        EXPECT_EQ(newer.ctl(IDC_DLG_MSG).pointSize(), c.points);
        EXPECT_TRUE(newer.ctl(IDC_DLG_MSG).bold());
    }
    // The older edition shows both unchanged, black at 12 pt.
    Rig older(kScreenlet11);
    ASSERT_TRUE(older.open());
    EXPECT_EQ(older.ask("SETPARAMS:OPER=ВОЗВРАТ%MSG=Внимание"), "SETPARAMS:RET=OK");
    EXPECT_EQ(older.ctl(IDC_DLG_OPER).text(), "ВОЗВРАТ");
    EXPECT_EQ(older.ctl(IDC_DLG_MSG).textColour(), dlg::rgb(0, 0, 0));
    EXPECT_EQ(older.ctl(IDC_DLG_MSG).pointSize(), 12);
}

TEST(OperatorDialogEditions, WrappingOfTheOlderEdition)
{
    const std::string a(50, 'a'), b(50, 'b'), c(20, 'c');
    const struct {
        std::string in, out;
    } cases[] = {
        {a + b + c, a + "\r\n" + b + "\r\n" + c},
        {a, a + "\r\n"},
        {"ab\ncd", "ab\r\ncd"},
        {"ab\r\ncd", "ab\r\ncd"},
        {"\n" + std::string(49, 'x') + "y", "\r\n" + std::string(49, 'x') + "\r\ny"},  // LF counts on the next line
        {"", ""},
    };
    for (const auto& k : cases)
        EXPECT_EQ(DlgVantorBase::wrapText(k.in), k.out) << k.in;
}

TEST(OperatorDialogEditions, InputRuleReading)
{
    const struct {
        const char* value;
        int first, maxDigits;
        const char* prompt;
    } cases[] = {
        {"0,4,Введите код", 0, 4, "Введите код"},
        {"7,,6,,  Код  ,x", 7, 6, "Код"},  // empty pieces skipped, the prompt trimmed
        {"5", 5, 0, "old"},                // no third piece keeps the prompt
        {"a,b,c", 0, 0, "c"},
        {"", 0, 0, "old"},
    };
    for (const auto& k : cases) {
        DlgVantorBase::InputRule rule;
        rule.first = rule.maxDigits = 99;
        rule.prompt = "old";
        DlgVantorBase::readInputRule(k.value, rule);
        EXPECT_TRUE(rule.active) << k.value;
        EXPECT_EQ(rule.first, k.first) << k.value;
        EXPECT_EQ(rule.maxDigits, k.maxDigits) << k.value;
        EXPECT_EQ(rule.prompt, k.prompt) << k.value;
    }
}

TEST(OperatorDialogEditions, OlderEditionFieldsAndEmptyInput)
{
    // screenlet11 empties the input line with any field, wraps MSG, hides
    // the buttons on STATE and takes an input of "0" as empty; dialoglet
    // keeps them.
    for (const DlgEditionInfo* e : {&kDialoglet, &kScreenlet11}) {
        const bool older = e == &kScreenlet11;
        SCOPED_TRACE(older ? "screenlet11" : "dialoglet");
        Rig rig(*e);
        ASSERT_TRUE(rig.open());
        EXPECT_EQ(rig.ask("SETPARAMS:INLINE=0,4,Код"), "SETPARAMS:RET=OK");
        rig.digits("12");
        EXPECT_EQ(rig.ask("SETPARAMS:ECRID=5"), "SETPARAMS:RET=OK");
        EXPECT_EQ(rig.ctl(IDC_DLG_INLINE).text(), older ? "" : "12");

        const std::string msg(120, 'x');
        EXPECT_EQ(rig.ask("SETPARAMS:MSG=" + msg), "SETPARAMS:RET=OK");
        EXPECT_EQ(rig.ctl(IDC_DLG_MSG).text(), older ? DlgVantorBase::wrapText(msg) : msg);

        EXPECT_EQ(rig.ask("SETPARAMS:STATE=Ждите"), "SETPARAMS:RET=OK");
        rig.sync();
        EXPECT_EQ(rig.ctl(IDC_DLG_MSG).text(), "Ждите");
        EXPECT_EQ(rig.buttons(), older ? kNoButtons : kOkFinish);

        const int32_t id = rig.send("GETPARAMS:INLINE=0,4,Код");
        rig.digits("0");
        rig.key(dlg::VK_RETURN);
        EXPECT_EQ(rig.answer(id), older ? "GETPARAMS:RET=ERR_EMPTY" : "GETPARAMS:INLINE=0%RET=OK");
    }
}

TEST(OperatorDialogEditions, YesNoQuestions)
{
    Rig rig(kScreenlet11);
    ASSERT_TRUE(rig.open());
    const std::string question = std::string(60, 'q');
    int32_t id = rig.send("GETPARAMS:YESNO=" + question);
    rig.sync();
    EXPECT_EQ(rig.dialog().answerMode(), DlgVantorBase::MODE_YESNO);
    EXPECT_EQ(rig.ctl(IDC_DLG_MSG).text(), std::string(50, 'q') + "\r\n" + std::string(10, 'q'));
    EXPECT_EQ(rig.buttons(), (std::vector<std::string>{"Да! (1)", "Нет! (0)", "-"}));
    rig.key(dlg::VK_RETURN);  // not a key of the set
    EXPECT_EQ(rig.answer(id, 50), "<none>");
    rig.digits("1");
    EXPECT_EQ(rig.answer(id), "GETPARAMS:RET=OK");
    id = rig.send("GETPARAMS:YESNO=Ещё?");
    rig.digits("0");
    EXPECT_EQ(rig.answer(id), "GETPARAMS:RET=ERR_CANCEL");
    // YESNO is applied after MSG; a later GETPARAMS keeps the mode.
    id = rig.send("GETPARAMS:MSG=Сообщение%YESNO=Вопрос");
    rig.sync();
    EXPECT_EQ(rig.ctl(IDC_DLG_MSG).text(), "Вопрос");
    rig.click(IDC_DLG_BUTTON0);
    EXPECT_EQ(rig.answer(id), "GETPARAMS:RET=OK");

    // After an INLINE the digits go to the input line; only clicks answer.
    EXPECT_EQ(rig.ask("SETPARAMS:INLINE=0,4,Код"), "SETPARAMS:RET=OK");
    id = rig.send("GETPARAMS:YESNO=Вопрос");
    rig.digits("1");
    EXPECT_EQ(rig.answer(id, 50), "<none>");
    EXPECT_EQ(rig.ctl(IDC_DLG_INLINE).text(), "1");
    rig.click(IDC_DLG_BUTTON1);
    EXPECT_EQ(rig.answer(id), "GETPARAMS:RET=ERR_CANCEL");
}

TEST(OperatorDialogEditions, NewerEditionIgnoresQuestionsAndMenus)
{
    Rig rig(kDialoglet);
    ASSERT_TRUE(rig.open());
    EXPECT_EQ(rig.ask("SETPARAMS:MSG=Оплата"), "SETPARAMS:RET=OK");
    const int32_t id = rig.send("GETPARAMS:YESNO=Вопрос%MENU=1,2,Выбор\x1b" "Первый\x1b");
    rig.digits("1");
    rig.key(dlg::VK_RETURN);
    EXPECT_EQ(rig.answer(id, 50), "<none>");
    EXPECT_EQ(rig.ctl(IDC_DLG_MSG).text(), "Оплата");
    EXPECT_EQ(rig.buttons(), kNoButtons);
    // Answered as any GETPARAMS once there is an Ok.
    EXPECT_EQ(rig.ask("SETPARAMS:INLINE=0,4,Код"), "SETPARAMS:RET=OK");
    const int32_t next = rig.send("GETPARAMS:YESNO=Вопрос");
    rig.digits("5");
    rig.key(dlg::VK_RETURN);
    EXPECT_EQ(rig.answer(next), "GETPARAMS:INLINE=5%RET=OK");
}

TEST(OperatorDialogEditions, Menus)
{
    Rig rig(kScreenlet11);
    ASSERT_TRUE(rig.open());
    const std::string menu = "MENU=1,2,Выбор\x1b" "Первый\x1b" "Второй\x1b" "Третий\x1b";
    int32_t id = rig.send("GETPARAMS:" + menu);
    rig.sync();
    dlg::Control& list = rig.ctl(IDC_DLG_MENU);
    EXPECT_TRUE(list.visible());
    EXPECT_FALSE(rig.ctl(IDC_DLG_MSG).visible());
    ASSERT_EQ(list.columns().size(), 2u);
    EXPECT_EQ(list.columns()[0].text, "Ид");
    EXPECT_EQ(list.columns()[0].width, 40);
    EXPECT_EQ(list.columns()[1].text, "Выбор");
    EXPECT_EQ(list.columns()[1].width, list.clientRect().w - 58);
    EXPECT_EQ(list.columns()[1].format, 2);
    EXPECT_TRUE(list.fullRowSelect());
    ASSERT_EQ(list.rowCount(), 3);
    const char* lines[] = {"Первый", "Второй", "Третий"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list.cell(i, 0), std::to_string(i));
        EXPECT_EQ(list.cell(i, 1), lines[i]);
    }
    EXPECT_EQ(list.selectedRow(), 0);
    EXPECT_EQ(list.focusRow(), -1);
    EXPECT_EQ(rig.window().focusId(), IDC_DLG_MENU);
    EXPECT_EQ(rig.buttons(), kOkFinish);
    rig.key(dlg::VK_RETURN);
    EXPECT_EQ(rig.answer(id), "GETPARAMS:INLINE=0%RET=OK");

    id = rig.send("GETPARAMS:" + menu);
    rig.key(dlg::VK_DOWN);
    rig.key(dlg::VK_DOWN);
    rig.key(dlg::VK_RETURN);
    EXPECT_EQ(rig.answer(id), "GETPARAMS:INLINE=2%RET=OK");
    id = rig.send("GETPARAMS:" + menu);
    rig.key(dlg::VK_ESCAPE);
    EXPECT_EQ(rig.answer(id), "GETPARAMS:RET=ERR_CANCEL");

    // TMOUT comes after MENU and hides the list again; the menu's rule stays.
    id = rig.send("GETPARAMS:" + menu + "%TMOUT=5000");
    rig.sync();
    EXPECT_FALSE(list.visible());
    EXPECT_TRUE(rig.ctl(IDC_DLG_MSG).visible());
    rig.key(dlg::VK_RETURN);
    EXPECT_EQ(rig.answer(id), "GETPARAMS:INLINE=0%RET=OK");

    // A second menu shows only its own columns and rows.
    EXPECT_EQ(rig.ask("SETPARAMS:MENU=9,Другое\x1bА\x1bхвост"), "SETPARAMS:RET=OK");
    ASSERT_EQ(list.columns().size(), 2u);
    EXPECT_EQ(list.columns()[1].text, "Другое");
    ASSERT_EQ(list.rowCount(), 1);
    EXPECT_EQ(list.cell(0, 1), "А");
    // Any field hides the menu again.
    EXPECT_EQ(rig.ask("SETPARAMS:ECRID=3"), "SETPARAMS:RET=OK");
    EXPECT_FALSE(list.visible());
    EXPECT_TRUE(rig.ctl(IDC_DLG_MSG).visible());

    // Without a header piece: shown without rows, the columns stay, Enter
    // answers row 0.
    id = rig.send("GETPARAMS:MENU=без запятой\x1bстрока\x1b");
    rig.sync();
    EXPECT_TRUE(list.visible());
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(list.columns()[1].text, "Другое");
    rig.key(dlg::VK_RETURN);
    EXPECT_EQ(rig.answer(id), "GETPARAMS:INLINE=0%RET=OK");
}
