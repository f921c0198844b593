/*
 * Runs modal dialogs on a window of the dialog layer and moves values between members and
 * controls. The constructor routes the window's messages into virtual methods, and DoModal()
 * initialises, shows, calls the hook and runs the loop. A command goes to OnCommand() first and
 * then to the OK and Cancel handling. The hook sits in one process-wide slot behind a mutex.
 */
#include "kassomat/CDialog.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "platform/dialog/pv_dlg_services.h"

namespace kassomat {

namespace {

// Being local statics, the lock and the slot are built on first use, so a hook can be set even
// during static initialisation elsewhere.
std::mutex& hookLock()
{
    static std::mutex m;
    return m;
}

CDialog::ShowHook& hookSlot()
{
    static CDialog::ShowHook hook;
    return hook;
}

// Decimal integer of the whole text (blanks around it allowed).
bool parseInteger(const std::string& text, long long& out)
{
    const char* s = text.c_str();
    while (*s == ' ')
        ++s;
    if (*s == '\0')
        return false;
    char* end = nullptr;
    // strtoll() sets errno on overflow but does not reset it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    const long long v = std::strtoll(s, &end, 10);
    if (end == s || errno == ERANGE)
        return false;
    while (*end == ' ')
        ++end;
    // "12 " passes; "12x" and "1 2" fail because something other than blanks follows the number.
    if (*end != '\0')
        return false;
    out = v;
    return true;
}

} // namespace

void CDialog::setShowHook(ShowHook hook)
{
    std::lock_guard<std::mutex> g(hookLock());
    hookSlot() = std::move(hook);
}

CDialog::CDialog(const pv::dlg::DialogTemplate& t, pv::dlg::Window* parent)
    : m_wnd(std::make_unique<pv::dlg::Window>(t, parent))
{
    m_wnd->setPreTranslate([this](pv::dlg::Msg& m) { return PreTranslateMessage(m); });
    m_wnd->setHandler([this](pv::dlg::Msg& m) { return handle(m); });
}

CDialog::~CDialog()
{
    // Both callbacks capture this. They are removed before m_wnd is destroyed, so the window
    // cannot call into an object whose derived part is already gone.
    m_wnd->setPreTranslate(nullptr);
    m_wnd->setHandler(nullptr);
}

int CDialog::DoModal()
{
    OnInitDialog();
    m_wnd->show(true);
    ShowHook hook;
    {
        // The hook is copied under the lock and called outside it. A hook that opens another
        // dialog or sets a new hook would otherwise block on the same non-recursive mutex.
        std::lock_guard<std::mutex> g(hookLock());
        hook = hookSlot();
    }
    if (hook)
        hook(*this);
    const int code = m_wnd->runModal();
    m_wnd->show(false);
    return code;
}

bool CDialog::UpdateData(bool save) { return DoDataExchange(save); }

bool CDialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

bool CDialog::DoDataExchange(bool) { return true; }

void CDialog::OnOK()
{
    if (UpdateData(true))
        EndDialog(pv::dlg::IDOK);
}

void CDialog::OnCancel() { EndDialog(pv::dlg::IDCANCEL); }

bool CDialog::OnCommand(int, int) { return false; }

bool CDialog::PreTranslateMessage(pv::dlg::Msg&) { return false; }

bool CDialog::handle(pv::dlg::Msg& m)
{
    if (m.message != pv::dlg::WM_COMMAND)
        return false;
    const int id = pv::dlg::loWord(m.wParam);
    const int code = pv::dlg::hiWord(m.wParam);
    // Derived classes get the command first, so they can take even the OK button before OnOK()
    // runs.
    if (OnCommand(id, code))
        return true;
    if (code == pv::dlg::BN_CLICKED && id == pv::dlg::IDOK) {
        OnOK();
        return true;
    }
    if (code == pv::dlg::BN_CLICKED && id == pv::dlg::IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

void CDialog::ddxText(bool save, int id, std::string& value)
{
    pv::dlg::Control* c = m_wnd->control(id);
    if (c == nullptr)
        return;
    if (save)
        value = c->text();
    else
        c->setText(value);
}

bool CDialog::ddxInt(bool save, int id, int32_t& value)
{
    pv::dlg::Control* c = m_wnd->control(id);
    // A control absent from the template counts as valid and leaves the value alone.
    if (c == nullptr)
        return true;
    if (!save) {
        c->setText(std::to_string(value));
        return true;
    }
    long long v = 0;
    // The wider type lets 2147483648 be parsed and then refused by range. On refusal the member
    // keeps its old value and the focus goes back to the field.
    if (!parseInteger(c->text(), v) || v < INT32_MIN || v > INT32_MAX) {
        pv::dlg::messageBox(m_wnd.get(), "Введите целое число.", "Kassomat",
                            pv::dlg::MB_OK | pv::dlg::MB_ICONWARNING);
        m_wnd->setFocus(id);
        return false;
    }
    value = static_cast<int32_t>(v);
    return true;
}

bool CDialog::ddxUInt(bool save, int id, uint32_t& value)
{
    pv::dlg::Control* c = m_wnd->control(id);
    if (c == nullptr)
        return true;
    if (!save) {
        c->setText(std::to_string(value));
        return true;
    }
    long long v = 0;
    // Parsing as signed lets "-1" be refused here instead of wrapping to a large unsigned value.
    if (!parseInteger(c->text(), v) || v < 0 || v > UINT32_MAX) {
        pv::dlg::messageBox(m_wnd.get(), "Введите положительное целое число.", "Kassomat",
                            pv::dlg::MB_OK | pv::dlg::MB_ICONWARNING);
        m_wnd->setFocus(id);
        return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

void CDialog::ddxCheck(bool save, int id, int& value)
{
    pv::dlg::Control* c = m_wnd->control(id);
    if (c == nullptr)
        return;
    if (save)
        value = c->check();
    else
        c->setCheck(value);
}

} // namespace kassomat
