#include "display/common/DlgVantorBase.h"

#include <cstdio>

#include "display/common/DlgMessages.h"
#include "display/common/DlgThread.h"
#include "platform/dialog/pv_dlg_services.h"

using basalt::ui::UiCmdObj;
using basalt::ui::UiCmdRequest;
using basalt::ui::UiCmdResponce;
using pv::dlg::Msg;
namespace ui = basalt::ui;

namespace {

const char* fieldName(int code) { return UiCmdObj::fldByCode(code)->name; }
const char* retName(int code) { return UiCmdObj::retByCode(code)->name; }

// The system's text for error code 3 without its line end, with the code.
std::string errorDescription()
{
    constexpr uint32_t kCode = 3;
    std::string text = pv::dlg::systemErrorText(kCode);
    if (text.empty())
        return text;
    text.resize(text.size() >= 2 ? text.size() - 2 : 0);
    char out[512];
    std::snprintf(out, sizeof out, "%s (0x%x)", text.c_str(), kCode);
    return out;
}

}  // namespace

pv::dlg::DialogTemplate DlgVantorBase::dialogTemplate(const DlgEditionInfo& edition)
{
    pv::dlg::DialogTemplate t;
    t.id = IDD;
    t.w = 359;
    t.h = edition.edition == DlgEdition::Screenlet11 ? 236 : 183;
    return t;
}

DlgVantorBase::DlgVantorBase(DlgThread* owner, bool topMost, const DlgEditionInfo& edition)
    : CDialog(dialogTemplate(edition), nullptr), m_owner(owner), m_topMost(topMost), m_edition(edition)
{
}

DlgVantorBase::~DlgVantorBase() { destroyWindow(); }

bool DlgVantorBase::setShowFlag(bool show)
{
    const bool changed = show != m_show;
    m_show = show;
    return changed;
}

bool DlgVantorBase::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Topmost without moving, sizing or activating; screenlet11 always places
    // the window (at the top of the ordinary windows when the flag is clear).
    if (m_topMost || m_edition.edition == DlgEdition::Screenlet11)
        window()->setTopmost(m_topMost);
    return true;
}

void DlgVantorBase::onInitialised()
{
    m_opened.store(true);
    if (m_owner)
        m_owner->dialogOpened();
}

bool DlgVantorBase::PreTranslateMessage(Msg& m)
{
    // Keys and the system close never reach the layer's dialog handling, so
    // the dialog does not end itself.
    if (m.message == pv::dlg::WM_KEYDOWN || m.message == pv::dlg::WM_CHAR)
        return true;
    if (m.message == pv::dlg::WM_SYSCOMMAND && (m.wParam & 0xFFF0) == pv::dlg::SC_CLOSE)
        return true;
    return false;
}

bool DlgVantorBase::WindowProc(Msg& m)
{
    switch (m.message) {
    case UWM_DLG_NEW_REQUEST: onNewRequest(static_cast<int32_t>(m.wParam)); return true;
    case UWM_DLG_ANSWER_TAKEN: return true;
    default: return false;
    }
}

int32_t DlgVantorBase::requestIn(const char* text)
{
    CSAuthoLocker lock(&m_requestLock);
    m_exch.purge();
    const int32_t id = m_exch.add(text);
    postMessage(UWM_DLG_NEW_REQUEST, static_cast<uintptr_t>(id), 0);
    return id;
}

const char* DlgVantorBase::answerOut(int32_t id, int32_t ms)
{
    CSAuthoLocker lock(&m_requestLock);
    const char* answer = m_exch.take(id, ms);
    postMessage(UWM_DLG_ANSWER_TAKEN, static_cast<uintptr_t>(id), 0);
    return answer;
}

void DlgVantorBase::onNewRequest(int32_t id)
{
    StExchMsg* e = m_exch.find(id);
    if (!e || !e->requestObj)
        return;
    UiCmdRequest& request = *e->requestObj;
    request.accept(this);
    if (request.getDisposition() == ui::UI_DISP_DEFERRED) {
        m_pending = id;
        return;
    }
    answerEntry(id, request.getCmdCode(), nullptr);
}

bool DlgVantorBase::answerEntry(int32_t id, int cmdCode, const char* ret)
{
    UiCmdResponce answer(cmdCode);
    if (ret)
        answer.setParam(fieldName(ui::DLG_FLD_RET), ret);
    answer.accept(this);
    return m_exch.answer(id, answer.toString());
}

void DlgVantorBase::visit(UiCmdRequest* request)
{
    switch (request->getCmdCode()) {
    case ui::DLG_CMD_DLGSHOW:
        applyFields(*request);
        window()->show(true);
        break;
    case ui::DLG_CMD_DLGHIDE: window()->show(false); break;
    case ui::DLG_CMD_SETPARAMS: applyFields(*request); break;
    case ui::DLG_CMD_GETPARAMS:
        applyFields(*request);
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
        window()->show(true);
        answer->setParam(ret, retName(ui::DLG_RET_OK));
        break;
    case ui::DLG_CMD_DLGHIDE:
        window()->show(false);
        answer->setParam(ret, retName(ui::DLG_RET_OK));
        break;
    case ui::DLG_CMD_SETPARAMS: answer->setParam(ret, retName(ui::DLG_RET_OK)); break;
    case ui::DLG_CMD_GETPARAMS:
        // The operator's answer: RET is set by the action that ended it.
        break;
    default: answer->setParam(ret, "This command not processed!"); break;
    }
}

// The fields are the full dialog's; the core keeps nothing of them.
void DlgVantorBase::applyFields(UiCmdRequest&) {}
