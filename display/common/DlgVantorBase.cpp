/*
 * Runs the operator dialog and answers the commands sent to it. requestIn stores a command text on
 * the caller's thread and posts its id; on the dialog thread onNewRequest lets the request visit
 * the dialog, which applies its fields. Most commands are answered at once through answerEntry,
 * but GETPARAMS stays in m_pending until a button, a hot key or the timeout calls answerPending.
 * Field values are kept in members and showFields copies them to the controls, so values that come
 * before OnInitDialog are not lost.
 */
#include "display/common/DlgVantorBase.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "display/common/DlgLogo.h"
#include "display/common/DlgMessages.h"
#include "framework/base/GStringUtils.h"
#include "platform/dialog/pv_dlg_services.h"

using basalt::ui::UiCmdObj;
using basalt::ui::UiCmdRequest;
using basalt::ui::UiCmdResponce;
using pv::dlg::Msg;
namespace dlg = pv::dlg;
namespace ui = basalt::ui;

namespace {

const char* fieldName(int code) { return UiCmdObj::fldByCode(code)->name; }
const char* retName(int code) { return UiCmdObj::retByCode(code)->name; }

constexpr dlg::Colour kWhite = dlg::rgb(255, 255, 255);
constexpr dlg::Colour kBlack = dlg::rgb(0, 0, 0);
constexpr dlg::Colour kButtonGrey = dlg::rgb(239, 239, 239);
constexpr dlg::Colour kRed = dlg::rgb(255, 0, 0);
constexpr dlg::Colour kBlue = dlg::rgb(0, 0, 255);

constexpr int kButtonIds[DlgKeys::kSlots] = {IDC_DLG_BUTTON0, IDC_DLG_BUTTON1, IDC_DLG_BUTTON2};

// The system's text for error code 3 without its line end, with the code.
std::string errorDescription()
{
    constexpr uint32_t kCode = 3;
    std::string text = pv::dlg::systemErrorText(kCode);
    if (text.empty())
        return text;
    // Cuts the two characters of the line end; a text of one character becomes empty instead of
    // wrapping the unsigned size.
    text.resize(text.size() >= 2 ? text.size() - 2 : 0);
    char out[512];
    std::snprintf(out, sizeof out, "%s (0x%x)", text.c_str(), kCode);
    return out;
}

// A decimal number at the start of the text; 0 when there is none, clamped to
// the range of int.
int readDecimal(const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    // Reading stops at the first character that is no digit, so "30s" gives 30. Where long is
    // wider than int, "3000000000" comes back as 3000000000 and is cut to 2147483647 below.
    long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str())
        return 0;
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

std::string upper(const std::string& text) { return basalt::base::GStringUtils::toUpper(text); }

// Caption of a button by its code and the key name of its slot.
std::string caption(int buttonCode, const std::string& keyName)
{
    switch (buttonCode) {
    case BTN_OK: return "Ok! (" + keyName + ")";
    case BTN_FINISH: return "Завершить! (" + keyName + ")";
    case BTN_INPUT: return "Ввод!";
    case BTN_REPEAT: return "Повторить! (" + keyName + ")";
    case BTN_YES: return "Да! (" + keyName + ")";
    case BTN_NO: return "Нет! (" + keyName + ")";
    default: return std::string();
    }
}

}  // namespace

pv::dlg::DialogTemplate DlgVantorBase::dialogTemplate(const DlgEditionInfo& edition)
{
    using dlg::Kind;
    const bool older = edition.edition == DlgEdition::Screenlet11;
    dlg::DialogTemplate t;
    t.id = IDD;
    t.w = 359;
    t.h = older ? 236 : 183;
    const int buttonY = older ? 210 : 160;
    // Slot 0 is the rightmost button and slot 2 the leftmost, so a set with a single button shows
    // it at the right.
    t.controls = {
        {IDC_DLG_LOGO, Kind::Picture, 7, 7, 125, 75, "", older ? dlg::kBorder : dlg::kClientEdge, older ? 7004 : 7006},
        {IDC_DLG_TIMER, Kind::Label, 7, 84, 119, 19, "Timer", dlg::kBorder},
        {-1, Kind::GroupBox, 131, 3, 221, 102, "", 0},
        {IDC_DLG_CAP_ECRID, Kind::Label, 143, 13, 95, 19, "", dlg::kAlignRight},
        {IDC_DLG_ECRID, Kind::Label, 244, 13, 102, 19, "", dlg::kAlignLeft},
        {IDC_DLG_CAP_RECID, Kind::Label, 143, 35, 95, 19, "", dlg::kAlignRight},
        {IDC_DLG_RECID, Kind::Label, 244, 35, 102, 19, "", dlg::kAlignLeft},
        {IDC_DLG_CAP_OPER, Kind::Label, 143, 56, 95, 19, "", dlg::kAlignRight},
        {IDC_DLG_OPER, Kind::Label, 244, 56, 102, 19, "", dlg::kAlignLeft},
        {IDC_DLG_CAP_AMOUNT, Kind::Label, 143, 78, 95, 19, "", dlg::kAlignRight},
        {IDC_DLG_AMOUNT, Kind::Label, 244, 78, 102, 19, "", dlg::kAlignLeft},
        {IDC_DLG_MSG_FRAME, Kind::GroupBox, 7, 105, 345, older ? 99 : 52, "", 0},
        older ? dlg::ControlTemplate{IDC_DLG_MSG, Kind::Label, 14, 115, 332, 62, "",
                                     dlg::kAlignCenter | dlg::kCenterImage | dlg::kNotify}
              : dlg::ControlTemplate{IDC_DLG_MSG, Kind::Label, 12, 112, 337, 42, "",
                                     dlg::kAlignCenter | dlg::kCenterImage | dlg::kNotify},
        {IDC_DLG_INLINE, Kind::Label, 14, older ? 176 : 180, 332, older ? 24 : 8, "", dlg::kAlignCenter},
        {IDC_DLG_BUTTON2, Kind::Button, 7, buttonY, 109, 19, "3", dlg::kHidden},
        {IDC_DLG_BUTTON1, Kind::Button, 125, buttonY, 109, 19, "2", dlg::kHidden},
        {IDC_DLG_BUTTON0, Kind::Button, 243, buttonY, 109, 19, "1", dlg::kHidden},
        {IDC_DLG_HIDDEN, Kind::Label, 7, older ? 218 : 178, 345, 11, "", dlg::kHidden},
    };
    // The list spans 114 to 198 and lies over the message label at 115 to 177. The two are
    // therefore shown in turn: applyMenu hides the label and shows the list, and applyFields does
    // the reverse.
    if (older)
        t.controls.push_back({IDC_DLG_MENU, Kind::ListView, 11, 114, 336, 84, "", dlg::kBorder});
    return t;
}

DlgVantorBase::DlgVantorBase(DlgHost* owner, bool topMost, const DlgEditionInfo& edition)
    : CDialog(dialogTemplate(edition), nullptr), m_owner(owner), m_topMost(topMost), m_edition(edition),
      m_ctl(std::make_unique<Controls>())
{
}

// The window goes while this class's members and overrides still exist; in the base destructor
// they would be gone.
DlgVantorBase::~DlgVantorBase() { destroyWindow(); }

bool DlgVantorBase::setShowFlag(bool show)
{
    const bool changed = show != m_show;
    m_show = show;
    return changed;
}

dlg::Control* DlgVantorBase::control(int id) { return window() ? window()->control(id) : nullptr; }

std::string DlgVantorBase::countdownText() const { return m_ctl ? m_ctl->matrix.getText() : std::string(); }

void DlgVantorBase::DoDataExchange(bool save)
{
    dlg::Window* w = window();
    if (!w || !m_ctl)
        return;
    Controls& c = *m_ctl;
    // An exchange runs again with each refresh, but the controls are bound just the first time.
    if (!c.bound) {
        c.bound = true;
        c.capRecId.subclass(*w, IDC_DLG_CAP_RECID);
        c.recId.subclass(*w, IDC_DLG_RECID);
        c.capEcrId.subclass(*w, IDC_DLG_CAP_ECRID);
        c.ecrId.subclass(*w, IDC_DLG_ECRID);
        c.capOper.subclass(*w, IDC_DLG_CAP_OPER);
        c.oper.subclass(*w, IDC_DLG_OPER);
        c.capAmount.subclass(*w, IDC_DLG_CAP_AMOUNT);
        c.amount.subclass(*w, IDC_DLG_AMOUNT);
        c.msg.subclass(*w, IDC_DLG_MSG);
        c.input.subclass(*w, IDC_DLG_INLINE);
        c.matrix.subclass(*w, IDC_DLG_TIMER);
        for (int i = 0; i < DlgKeys::kSlots; ++i)
            c.buttons[i].subclass(*w, kButtonIds[i]);
    }
    if (dlg::Control* hidden = w->control(IDC_DLG_HIDDEN)) {
        if (save)
            m_hiddenText = hidden->text();
        else
            hidden->setText(m_hiddenText);
    }
}

bool DlgVantorBase::OnInitDialog()
{
    // The logo picture shows the bitmap that comes with the plug-in.
    dlgAddLogoResources();
    CDialog::OnInitDialog();
    dlg::Window* w = window();
    if (!w)
        return false;
    // Topmost without moving, sizing or activating; screenlet11 always places
    // the window (at the top of the ordinary windows when the flag is clear).
    if (m_topMost || isScreenlet())
        w->setTopmost(m_topMost);

    Controls& c = *m_ctl;
    c.matrix.setNumberOfLines(1);
    c.matrix.setNumberOfCharacters(8);
    // Size 1 selects the 19 x 27 cells. It is set before the two fits, which depend on the cell
    // size; eight characters are the length of "00;00;00".
    c.matrix.setSize(1);
    c.matrix.sizeToCharacters(8);
    c.matrix.sizeToLines(1);
    c.matrix.setText("00;00;00");

    struct Caption {
        CLabel* label;
        const char* text;
    };
    const Caption captions[] = {
        {&c.capEcrId, "ККМ:"}, {&c.capRecId, "Чек:"}, {&c.capOper, "Операция:"}, {&c.capAmount, "Сумма:"}};
    for (const Caption& k : captions)
        k.label->setText(k.text).setFontBold(true).setFontSize(12).setTextColor(kBlack).flashText(false).setBkColor(
            kWhite);
    for (CLabel* v : {&c.ecrId, &c.recId, &c.oper, &c.amount})
        v->setFontBold(true).setFontSize(12).setTextColor(kBlack).flashText(false).setBkColor(kWhite);
    c.msg.setFontBold(true).setFontSize(isScreenlet() ? 12 : 17);
    if (isScreenlet())
        c.msg.setTextColor(kBlack);
    c.msg.flashText(false).setText(m_msg).setBkColor(kWhite);
    c.input.setFontBold(true).setFontSize(24).setTextColor(kBlack).flashText(false).setBkColor(kWhite);

    // showFields returns early until this flag is set. The call that follows brings up the values
    // that were stored before the controls were ready.
    m_fieldsReady = true;
    showFields();

    m_timer = std::make_unique<UiTimer>(w, 1);
    m_timer->startTimer();
    m_keys = std::make_unique<DlgKeys>(w, m_edition.edition);

    for (CButtonST& b : c.buttons) {
        b.setColor(CButtonST::BTNST_COLOR_BK_IN, kWhite);
        b.setColor(CButtonST::BTNST_COLOR_BK_OUT, kButtonGrey);
        b.setColor(CButtonST::BTNST_COLOR_BK_FOCUS, kButtonGrey);
        b.setFlat(false);
    }

    if (isScreenlet()) {
        if (dlg::Control* list = w->control(IDC_DLG_MENU)) {
            list->setFontFace(w->fontFace());
            list->setPointSize(16);
            list->show(false);
        }
    }
    return true;
}

void DlgVantorBase::onInitialised()
{
    // The flag is set before the owner is told, because a thread woken by the owner's event checks
    // at once whether the dialog is open.
    m_opened.store(true);
    if (m_owner)
        m_owner->dialogOpened();
}

void DlgVantorBase::OnDestroy()
{
    if (window() && m_topMost)
        window()->releaseCapture();
    // Both were given the window, so they are dropped here while it is being destroyed. Handlers
    // that run later find m_timer, m_keys and m_ctl null and test for that.
    m_timer.reset();
    m_keys.reset();
    // The controls' objects let go of the window's controls while they exist.
    m_ctl.reset();
    m_fieldsReady = false;
}

// ---- Keys ----

bool DlgVantorBase::PreTranslateMessage(Msg& m)
{
    if (m.message == dlg::WM_KEYDOWN) {
        const int code = m_keys ? m_keys->getKeyCode(static_cast<int>(m.wParam)) : -1;
        // screenlet11's arrows go on to the dialog's handling (the menu list).
        if (isScreenlet() && (code == KEY_UP || code == KEY_DOWN))
            return false;
        // A key without a code is swallowed too: onKeyDown ignores -1, and the true result keeps
        // the message from the dialog's own handling, where Enter or Esc could close it.
        onKeyDown(code);
        return true;
    }
    // Characters and the system close never reach the dialog's handling, so
    // the dialog does not end itself.
    if (m.message == dlg::WM_CHAR)
        return true;
    // The low four bits of a system command are for the system's own use, so they are masked off
    // before the comparison.
    if (m.message == dlg::WM_SYSCOMMAND && (m.wParam & 0xFFF0) == dlg::SC_CLOSE)
        return true;
    return false;
}

void DlgVantorBase::onKeyDown(int code)
{
    if (code < 0 || !m_keys)
        return;
    // The input line has the first claim on a key, and what it does not take is tried as a hot
    // key. With no input rule active, the digit 1 under the Yes and No set passes through and
    // presses Yes.
    if (editInline(code)) {
        if (m_ctl)
            m_ctl->input.setText(m_inline);
        UpdateData(true);
        return;
    }
    if (m_keys->hotKey(code))
        buttonAction(m_keys->getPressedButton());
}

bool DlgVantorBase::editInline(int code)
{
    // On screenlet11 a lone zero gives way to the next digit: "0" followed by 5 becomes "5", not
    // "05".
    if (isScreenlet() && m_inline == "0")
        m_inline.clear();
    if (code == KEY_BACKSPACE || code == KEY_DELETE) {
        if (!m_inline.empty())
            m_inline.pop_back();
        return true;
    }
    if (code >= KEY_0 && code <= KEY_9) {
        if (!m_rule.active)
            return false;
        // A digit beyond the limit is dropped but still counts as taken, so it cannot act as a hot
        // key. With maxDigits 4, the fifth digit changes nothing.
        if (static_cast<int>(m_inline.size()) < m_rule.maxDigits)
            m_inline.push_back(static_cast<char>('0' + code));
        return true;
    }
    return false;
}

// ---- Buttons ----

void DlgVantorBase::answerPending(const char* ret, bool visitAnswer)
{
    // Id 0 means that no request waits, so a second click, or a timeout after the answer, does
    // nothing.
    if (m_pending == 0)
        return;
    const int32_t id = m_pending;
    const int cmd = m_pendingCmd;
    // The pending state is cleared before the answer goes out, so one request gets at most one
    // answer from here.
    m_pending = 0;
    m_pendingCmd = 0;
    answerEntry(id, cmd, ret, visitAnswer);
}

void DlgVantorBase::buttonAction(int buttonCode)
{
    switch (buttonCode) {
    // OK also lets the answer visit the dialog, which adds the typed digits or the menu row. The
    // other buttons send their return name alone.
    case BTN_OK: answerPending(retName(ui::DLG_RET_OK), true); break;
    case BTN_FINISH: answerPending(retName(ui::DLG_RET_ERR_CANCEL), false); break;
    case BTN_YES:
        if (isScreenlet())
            answerPending(retName(ui::DLG_RET_OK), false);
        break;
    case BTN_NO:
        if (isScreenlet())
            answerPending(retName(ui::DLG_RET_ERR_CANCEL), false);
        break;
    default: break;  // Input, Repeat, an empty slot
    }
}

void DlgVantorBase::showButtons(bool on)
{
    for (int id : kButtonIds)
        if (dlg::Control* b = control(id))
            b->show(on);
}

void DlgVantorBase::layoutButtons()
{
    if (!m_keys)
        return;
    // Hiding all three first removes buttons the new set no longer has. Set 2, for example, leaves
    // just slot 0 visible, with the caption "Завершить! (Esc)".
    showButtons(false);
    for (int slot = 0; slot < DlgKeys::kSlots; ++slot) {
        const int code = m_keys->getButtonCode(slot);
        dlg::Control* b = control(kButtonIds[slot]);
        if (code < 0 || !b)
            continue;
        b->setText(caption(code, m_keys->getHotKeyName(slot)));
        b->show(true);
    }
}

// ---- Messages ----

bool DlgVantorBase::WindowProc(Msg& m)
{
    switch (m.message) {
    case UWM_DLG_NEW_REQUEST: onNewRequest(static_cast<int32_t>(m.wParam)); return true;
    case UWM_DLG_ANSWER_TAKEN: return true;
    case UWM_DLG_BUTTONS_CHANGED: layoutButtons(); return true;
    case UWM_DLG_TIMEOUT_OVERFLOW: answerPending(retName(ui::DLG_RET_ERR_TIMEOUT), false); return true;
    case UWM_DLG_REFRESH: {
        // The editions differ in the smallest value that refreshes: 1 is enough for dialoglet,
        // while screenlet11 needs 2 or more.
        const bool act = isScreenlet() ? m.wParam > 1 : m.wParam != 0;
        if (act) {
            UpdateData(false);
            showFields();
        }
        return true;
    }
    case UWM_DLG_FOREGROUND:
        if (window())
            window()->setForeground();
        return true;
    case dlg::WM_TIMER:
        if (m_timer && m_timer->timerHandler(static_cast<uint32_t>(m.wParam))) {
            if (m_ctl)
                m_ctl->matrix.setText(m_timer->getText());
            return true;
        }
        return false;
    case dlg::WM_ACTIVATE:
        // The message is posted rather than the call made here, so the window change in progress
        // finishes before the topmost dialog takes the foreground back.
        if (dlg::loWord(m.wParam) == static_cast<int>(dlg::WA_INACTIVE) && m_topMost)
            postMessage(UWM_DLG_FOREGROUND);
        return true;
    case dlg::WM_KILLFOCUS:
        if (window())
            window()->defaultHandling(m);
        if (m_topMost)
            postMessage(UWM_DLG_FOREGROUND);
        return true;
    case dlg::WM_CTLCOLORDLG:
    case dlg::WM_CTLCOLORSTATIC: {
        // The dialog and its statics on the white brush, static text on white.
        auto* look = reinterpret_cast<dlg::CtlColour*>(m.wParam);
        look->brush = kWhite;
        look->chosen = true;
        if (m.message == dlg::WM_CTLCOLORSTATIC) {
            look->opaqueText = true;
            look->textBackground = kWhite;
        }
        return true;
    }
    case dlg::WM_COMMAND: {
        if (dlg::hiWord(m.wParam) != dlg::BN_CLICKED)
            return false;
        const int id = dlg::loWord(m.wParam);
        for (int slot = 0; slot < DlgKeys::kSlots; ++slot) {
            if (kButtonIds[slot] == id && m_keys) {
                m_keys->pressButton(slot);
                // pressButton has just signalled the event, so the button is read back without a
                // wait. An empty slot reads as BTN_NONE, which buttonAction ignores.
                buttonAction(m_keys->getPressedButton());
                return true;
            }
        }
        return false;
    }
    default: return false;
    }
}

// ---- Requests and answers ----

int32_t DlgVantorBase::requestIn(const char* text)
{
    CSAuthoLocker lock(&m_requestLock);
    m_exch.purge();
    const int32_t id = m_exch.add(text);
    // Posting moves the work to the dialog thread, which owns the fields and controls. The caller
    // gets the id at once and uses it later to fetch the answer.
    postMessage(UWM_DLG_NEW_REQUEST, static_cast<uintptr_t>(id), 0);
    return id;
}

const char* DlgVantorBase::answerOut(int32_t id, int32_t ms)
{
    CSAuthoLocker lock(&m_requestLock);
    // m_requestLock stays held while take runs, so other callers queue behind it. The dialog
    // thread's path through onNewRequest and answerEntry must not take this lock, or the awaited
    // answer could not be stored.
    const char* answer = m_exch.take(id, ms);
    postMessage(UWM_DLG_ANSWER_TAKEN, static_cast<uintptr_t>(id), 0);
    return answer;
}

void DlgVantorBase::onNewRequest(int32_t id)
{
    StExchMsg* e = m_exch.find(id);
    // The entry may be gone by the time the posted message arrives, or may hold no request object;
    // then there is nothing to carry out.
    if (!e || !e->requestObj)
        return;
    UiCmdRequest& request = *e->requestObj;
    // accept calls back into visit(UiCmdRequest*), which carries out the command and sets the
    // disposition tested next.
    request.accept(this);
    if (request.getDisposition() == ui::UI_DISP_DEFERRED) {
        // A later GETPARAMS replaces an earlier one, which stays unanswered.
        m_pending = id;
        m_pendingCmd = request.getCmdCode();
        return;
    }
    // With no ready return value, the answer's visit fills in RET according to the command.
    answerEntry(id, request.getCmdCode(), nullptr);
}

bool DlgVantorBase::answerEntry(int32_t id, int cmdCode, const char* ret, bool visitAnswer)
{
    UiCmdResponce answer(cmdCode);
    if (ret)
        answer.setParam(fieldName(ui::DLG_FLD_RET), ret);
    // The visit comes after ret is set so that it can replace it: OK pressed on an empty input
    // line ends as the empty-input error. In Yes/No mode the visit leaves ret as it is.
    if (visitAnswer)
        answer.accept(this);
    return m_exch.answer(id, answer.toString());
}

void DlgVantorBase::visit(UiCmdRequest* request)
{
    switch (request->getCmdCode()) {
    case ui::DLG_CMD_DLGSHOW:
        // The fields are applied before the window is shown, so the operator does not see the
        // previous values first.
        applyFields(*request);
        if (window())
            window()->show(true);
        break;
    case ui::DLG_CMD_DLGHIDE:
        if (window())
            window()->show(false);
        break;
    case ui::DLG_CMD_SETPARAMS: applyFields(*request); break;
    case ui::DLG_CMD_GETPARAMS:
        applyFields(*request);
        // Returns here so that the line after the switch does not turn the request back into an
        // immediate one; the operator's action will answer it.
        request->setDisposition(ui::UI_DISP_DEFERRED);
        return;
    default: break;
    }
    request->setDisposition(ui::UI_DISP_IMMEDIATE);
}

void DlgVantorBase::visit(UiCmdResponce* answer)
{
    const char* ret = fieldName(ui::DLG_FLD_RET);
    char number[32];
    switch (answer->getCmdCode()) {
    case ui::DLG_CMD_GETVER_ID:
        std::snprintf(number, sizeof number, "%d", static_cast<int>(dlgVersionId(m_edition)));
        answer->setParam(ret, number);
        break;
    case ui::DLG_CMD_GETVER_DSCR: answer->setParam(ret, dlgVersionText(m_edition).c_str()); break;
    case ui::DLG_CMD_GETLASTERR:
        std::snprintf(number, sizeof number, "%d", static_cast<int>(pv::dlg::getLastError()));
        answer->setParam(ret, number);
        break;
    case ui::DLG_CMD_GETERRDSCR: answer->setParam(ret, errorDescription().c_str()); break;
    case ui::DLG_CMD_DLGSHOW:
        if (window())
            window()->show(true);
        answer->setParam(ret, retName(ui::DLG_RET_OK));
        break;
    case ui::DLG_CMD_DLGHIDE:
        if (window())
            window()->show(false);
        answer->setParam(ret, retName(ui::DLG_RET_OK));
        break;
    case ui::DLG_CMD_SETPARAMS: answer->setParam(ret, retName(ui::DLG_RET_OK)); break;
    case ui::DLG_CMD_GETPARAMS: {
        // The operator's answer to the pending request.
        UpdateData(true);
        // dialoglet has neither menu nor Yes/No mode, so its answer is taken from the input line
        // whatever m_mode holds.
        const AnswerMode mode = isScreenlet() ? m_mode : MODE_INPUT;
        if (mode == MODE_YESNO)
            break;  // RET as the action set it
        if (mode == MODE_MENU) {
            dlg::Control* list = control(IDC_DLG_MENU);
            const int row = list ? list->focusRow() : -1;
            // The answer is the number of the focused row, counted from 0 as in the list's first
            // column. Without a focused row it is 0 as well.
            std::snprintf(number, sizeof number, "%d", row >= 0 ? row : 0);
            answer->setParam(ret, retName(ui::DLG_RET_OK));
            answer->setParam(fieldName(ui::DLG_FLD_INLINE), number);
            break;
        }
        if (!m_inline.empty()) {
            answer->setParam(ret, retName(ui::DLG_RET_OK));
            answer->setParam(fieldName(ui::DLG_FLD_INLINE), m_inline.c_str());
        } else {
            answer->setParam(ret, retName(ui::DLG_RET_ERR_EMPTY));
        }
        break;
    }
    // A command without a case still gets an answer, with this text in RET, so its caller is not
    // left waiting.
    default: answer->setParam(ret, "This command not processed!"); break;
    }
}

// ---- Fields ----

void DlgVantorBase::readInputRule(const std::string& value, InputRule& rule)
{
    // The value reads as first number, digit limit and prompt: "0,6, Сумма" gives 0, 6 and
    // "Сумма". Empty pieces are skipped, so "0,,6" reads like "0,6". Pieces after the third are
    // not used, so a prompt ends at its first comma.
    rule.first = 0;
    rule.maxDigits = 0;
    rule.active = true;
    std::vector<std::string> pieces;
    size_t at = 0;
    while (at <= value.size()) {
        const size_t comma = value.find(',', at);
        const size_t end = comma == std::string::npos ? value.size() : comma;
        if (end > at)
            pieces.push_back(value.substr(at, end - at));
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    if (pieces.size() > 0)
        rule.first = readDecimal(pieces[0]);
    if (pieces.size() > 1)
        rule.maxDigits = readDecimal(pieces[1]);
    if (pieces.size() > 2)
        rule.prompt = basalt::base::GStringUtils::trimSpacesCopy(pieces[2]);
}

std::string DlgVantorBase::wrapText(const std::string& text)
{
    std::string out;
    // Two characters are added per 50, which is size / 25; a text of 120 characters without line
    // ends grows to 124.
    out.reserve(text.size() + text.size() / 25 + 4);
    int count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        // A line feed without a carriage return gets one, so "a\nb" becomes "a\r\nb", while an
        // existing pair is kept. The count restarts, with the line feed itself counted as the
        // first character of the new line.
        if (ch == '\n') {
            if (i == 0 || text[i - 1] != '\r')
                out += '\r';
            count = 0;
        }
        out += ch;
        if (++count == 50) {
            out += "\r\n";
            count = 0;
        }
    }
    return out;
}

void DlgVantorBase::applyFields(UiCmdRequest& request)
{
    const int n = request.getParamCount();
    // Parameters are numbered from 1, and they take effect in the order the request lists them.
    for (int i = 1; i <= n; ++i) {
        const int code = request.getFieldCodeAt(i);
        const std::string value = request.getParam(code);
        // On screenlet11 each field first brings back the message view and empties the input line.
        // A MENU field therefore has to come last in its request for the list to stay visible.
        if (isScreenlet()) {
            if (dlg::Control* msg = control(IDC_DLG_MSG))
                msg->show(true);
            if (dlg::Control* list = control(IDC_DLG_MENU))
                list->show(false);
            m_inline.clear();
        }
        applyField(code, value);
        UpdateData(false);
        showFields();
    }
}

void DlgVantorBase::applyField(int code, const std::string& value)
{
    switch (code) {
    case ui::DLG_FLD_TITLE: m_title = value + " GUI /" + dlgVersionText(m_edition) + "/"; break;
    case ui::DLG_FLD_ECRID: m_ecrId = value; break;
    case ui::DLG_FLD_RECID: m_recId = value; break;
    case ui::DLG_FLD_OPER: m_oper = value; break;
    case ui::DLG_FLD_AMOUNT: m_amount = value; break;
    case ui::DLG_FLD_TMOUT:
        m_tmout = value;
        // A value that does not start with a number starts the timeout with 0.
        if (m_timer)
            m_timer->startTimeout(readDecimal(value));
        break;
    case ui::DLG_FLD_MSG: m_msg = isScreenlet() ? wrapText(value) : value; break;
    case ui::DLG_FLD_STATE:
        if (isScreenlet()) {
            showButtons(false);
            m_msg = wrapText(value);
        } else {
            m_msg = value;
        }
        break;
    case ui::DLG_FLD_INLINE:
        if (isScreenlet())
            m_mode = MODE_INPUT;
        m_inline = value;
        if (m_keys)
            m_keys->setButtons(3);
        // The value is a rule and not a preset input: its prompt becomes the message, and the
        // input line is emptied below so that the operator starts with no digits.
        readInputRule(value, m_rule);
        m_msg = m_rule.prompt;
        m_inline.clear();
        break;
    case ui::DLG_FLD_BTSCANCEL:
        if (m_keys)
            m_keys->setButtons(2);
        break;
    case ui::DLG_FLD_BTHCANCEL: showButtons(false); break;
    case ui::DLG_FLD_YESNO:
        if (!isScreenlet())
            break;
        m_mode = MODE_YESNO;
        m_msg = wrapText(value);
        // Set 5 is Yes and No. buttonAction turns them into the OK and the cancel answer.
        if (m_keys)
            m_keys->setButtons(5);
        break;
    case ui::DLG_FLD_MENU:
        if (isScreenlet())
            applyMenu(value);
        break;
    default: break;  // RET and keys without a code
    }
}

void DlgVantorBase::applyMenu(const std::string& value)
{
    m_mode = MODE_MENU;
    m_inline.clear();
    if (dlg::Control* msg = control(IDC_DLG_MSG))
        msg->show(false);
    dlg::Control* list = control(IDC_DLG_MENU);
    if (!list)
        return;
    list->show(true);
    // Pieces ended by ESC; text after the last ESC is not used.
    std::vector<std::string> pieces;
    size_t at = 0;
    // Each ESC closes one piece. "x,Card" ESC "A" ESC "B" ESC gives three pieces: the header
    // "Card", taken from behind the last comma of the first piece, and the rows "A" and "B".
    for (size_t esc = value.find('\x1b'); esc != std::string::npos; esc = value.find('\x1b', at)) {
        pieces.push_back(value.substr(at, esc - at));
        at = esc + 1;
    }
    const size_t comma = pieces.empty() ? std::string::npos : pieces[0].rfind(',');
    if (comma == std::string::npos) {
        // No header: a list without rows; an earlier menu's columns stay.
        list->deleteAllRows();
        return;
    }
    const std::string header = pieces[0].substr(comma + 1);
    list->setFullRowSelect(true);
    // Columns move up when one is deleted, so column 0 is removed until none is left. Otherwise
    // the columns of an earlier menu would stay beside the new ones.
    while (list->deleteColumn(0)) {
    }
    list->insertColumn(0, dlg::ListColumn{"Ид", 40, 2});
    // The 58 taken off the width covers the 40 of the number column and leaves 18 over.
    list->insertColumn(1, dlg::ListColumn{header, list->clientRect().w - 58, 2});
    list->deleteAllRows();
    for (size_t i = 1; i < pieces.size(); ++i) {
        // Piece 0 is the header, so piece 1 becomes row 0. This row number is also what GETPARAMS
        // answers when the operator confirms the choice.
        const int row = static_cast<int>(i - 1);
        char number[16];
        std::snprintf(number, sizeof number, "%i", row);
        list->insertRow(row, number);
        list->setCell(row, 1, pieces[i]);
    }
    list->setSelectedRow(0);
    // The list needs the focus for the arrow keys, which PreTranslateMessage lets through on
    // screenlet11, to move its selection.
    if (window())
        window()->setFocus(IDC_DLG_MENU);
    if (m_keys)
        m_keys->setButtons(3);
}

void DlgVantorBase::showFields()
{
    // Before OnInitDialog has set up the controls, and again after OnDestroy, the values just stay
    // in the members. A dialog without an owner shows none either.
    if (!m_fieldsReady || !m_owner || !m_ctl || !window())
        return;
    Controls& c = *m_ctl;
    window()->setTitle(m_title);
    c.ecrId.setText(m_ecrId);
    c.recId.setText(m_recId);
    // dialoglet shows one operation name under another. The comparison is made on the upper-case
    // form, and the replacement is stored in m_oper, so later calls find it already changed.
    if (!isScreenlet() && upper(m_oper) == "ВОЗВРАТ")
        m_oper = "ВНЕСЕНИЕ";
    c.oper.setText(m_oper);
    c.amount.setText(m_amount);
    c.input.setText(m_inline);
    if (!isScreenlet()) {
        // A message containing the warning word turns red and smaller. The other branch sets blue
        // and 17 again each time, so the look of a warning does not carry over to the next
        // message.
        if (upper(m_msg).find("ВНИМАНИЕ") != std::string::npos)
            c.msg.setTextColor(kRed).setFontSize(10);
        else
            c.msg.setTextColor(kBlue).setFontSize(17);
    }
    c.msg.setText(m_msg);
}
