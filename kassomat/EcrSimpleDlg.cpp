/*
 * Shows a dialog that composes payment requests from its controls, runs them through the API
 * session and displays the answer, receipt and result values. Data goes from the controls into the
 * request fields by UpdateData(true), through composeRequest and runRequest to the API, and back
 * by UpdateData(false). A run takes place on the dialog's thread or on a worker while the dialog
 * pumps messages, so handlers can be entered in the middle of a run and m_busy keeps a second one
 * out. Fields shared with the worker and the QR listener are guarded by the recursive m_lock;
 * those threads leave control updates to the dialog by posting messages.
 */
#include "kassomat/EcrSimpleDlg.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <utility>

#include "framework/base/GStringUtils.h"
#include "framework/base/string_new.h"
#include "framework/config/AProperties.h"
#include "framework/config/GConfigManager.h"
#include "framework/logger/GLoggerNull.h"
#include "kassomat/CAboutDlg.h"
#include "kassomat/CDlgPasswd.h"
#include "kassomat/CSelectFolderDialog.h"
#include "kassomat/KassoTlsApp.h"
#include "kassomat/VersionEcrs.h"
#include "platform/dialog/pv_dlg_services.h"

namespace kassomat {

namespace {

using namespace pv::dlg;
using String = basalt::base::string_new<char>;
using basalt::base::GStringUtils;
using Lock = std::lock_guard<std::recursive_mutex>;

const char* const kProtocols[] = {"11(SIMPLE_SMEM)", "12(FULL_SMEM)",   "13(ZRT_SMEM)", "14(TBX_SMEM)",
                                  "15(STANDART)",    "16(MULTICURRENCY)", "17(NORDAX)"};
const char* const kCurrencies[] = {"643 РУБ  ", "978 EUR  ", "840 USD  ", "974 БРУБ", "986 BRL",
                                   "356 IDR",   "156 CNY",   "710 ZAR",   "001 Молоко", "002 Питание "};
// The item's position is also the index of its configuration value in the table below, so "2.PAX"
// stands for "unipos". Both drop lists are created with kSorted; the leading digits make
// alphabetical order equal to table order, and a new item has to keep that.
const char* const kPinpadTypeItems[] = {"1.INGENICO", "2.PAX", "3.NLKBASE", "4.ORVENA", "5.CASTLES"};
const char* const kPinpadTypes[] = {"ipp320", "unipos", "nlkbase", "orvena", "castles"};
const char* const kLineTypeItems[] = {"1.RS232", "2.IP", "3.USB"};
const char* const kLineTypes[] = {"rs232", "ip", "usb"};

// Operations whose request carries the RRN or transaction id.
bool usesRrn(int32_t op)
{
    switch (op) {
    case 2: case 3: case 6: case 10: case 43: case 60: case 71: case 74: case 75: case 76:
        return true;
    default:
        return false;
    }
}

// Turns a null result into an empty string and copies the text at once. Where null and empty must
// be told apart, as in runRequest, the caller tests the pointer itself.
std::string textOf(const char* p) { return p != nullptr ? std::string(p) : std::string(); }

int indexOf(const char* const* table, int count, const std::string& value)
{
    for (int i = 0; i < count; ++i)
        if (value == table[i])
            return i;
    return -1;
}

std::string baseNameOf(const std::string& path)
{
    std::string name = path;
    // The folder part is cut first, so a dot in a folder name cannot be taken for the extension:
    // "/opt/app.v2/kassomat.exe" gives "kassomat". A dot in first place is kept, so ".cfg" stays
    // ".cfg".
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name = name.substr(0, dot);
    return name;
}

std::string currentDir()
{
    std::error_code ec;
    const std::string dir = std::filesystem::current_path(ec).string();
    // When the current folder cannot be read, the default configuration path becomes
    // "./payvantor.cfg".
    return ec ? std::string(".") : dir;
}

// Writes settings into the configuration file, key by key, through a
// configuration manager whose logger discards everything; results are not
// examined.
void updateSettings(const std::string& file, std::initializer_list<std::pair<const char*, std::string>> settings)
{
    basalt::config::GConfigManager manager(
        basalt::base::GRefPtr<basalt::logger::ALogger>(new basalt::logger::GLoggerNull()));
    for (const auto& [key, value] : settings)
        manager.upd(file.c_str(), key, value);
}

// Leading decimal number of an answer line; 0 when it has none.
int leadingCode(const std::string& answer) { return std::atoi(answer.c_str()); }

} // namespace

DialogTemplate EcrSimpleDlg::dialogTemplate()
{
    DialogTemplate t;
    t.id = IDD;
    t.title = "Kassomat";
    t.w = 640;
    t.h = 400;
    // Captions that no code looks up get the id -1; a control that is read, written or enabled
    // later needs its own id. The text limit is left at 0 except for the QR port field, which
    // passes 8.
    auto add = [&t](int id, Kind kind, int x, int y, int w, int h, const std::string& text, uint32_t style = 0,
                    int limit = 0) {
        ControlTemplate c;
        c.id = id;
        c.kind = kind;
        c.x = x;
        c.y = y;
        c.w = w;
        c.h = h;
        c.text = text;
        c.style = style;
        c.limit = limit;
        t.controls.push_back(c);
    };
    // Operation parameters.
    add(-1, Kind::GroupBox, 4, 2, 300, 196, "Параметры операции");
    add(-1, Kind::Label, 8, 12, 70, 10, "Тип протокола ККМ:");
    add(IDC_PROTOCOL, Kind::DropList, 80, 10, 90, 12, "");
    add(-1, Kind::Label, 176, 12, 50, 10, "Номер ККМ:");
    add(IDC_ECR, Kind::Edit, 228, 10, 40, 12, "", kNumber | kBorder);
    add(-1, Kind::Label, 8, 26, 70, 10, "Тип операц:");
    add(IDC_OPERATION, Kind::DropList, 80, 24, 188, 12, "");
    add(-1, Kind::Label, 8, 40, 70, 10, "Номер чека:");
    add(IDC_RECEIPT, Kind::Edit, 80, 38, 50, 12, "", kNumber | kBorder);
    add(IDC_RECEIPT_INC, Kind::CheckBox, 134, 38, 30, 12, "Изм.");
    add(IDC_EXT_RECNUM, Kind::CheckBox, 166, 38, 50, 12, "Вн.диалог");
    add(IDC_TO_ASCII, Kind::CheckBox, 218, 38, 40, 12, "To Ascii");
    add(IDC_TO_PDF, Kind::CheckBox, 260, 38, 40, 12, "To Pdf");
    add(IDC_USE_ORDER, Kind::CheckBox, 8, 54, 70, 12, "Исп.ИД.Заказа.");
    add(-1, Kind::Label, 80, 56, 36, 10, "Ид,Зак:");
    add(IDC_ORDER, Kind::Edit, 118, 54, 150, 12, "", kBorder);
    add(-1, Kind::Label, 8, 70, 70, 10, "Сум.Карт:");
    add(IDC_AMOUNT, Kind::Edit, 80, 68, 60, 12, "", kBorder);
    add(IDC_AMOUNT_INC, Kind::CheckBox, 144, 68, 30, 12, "Изм.");
    add(-1, Kind::Label, 176, 70, 36, 10, "Сум.ЭС:");
    add(IDC_EC_AMOUNT, Kind::Edit, 214, 68, 54, 12, "", kBorder);
    add(-1, Kind::Label, 8, 84, 70, 10, "Валюта:");
    add(IDC_CURRENCY, Kind::Combo, 80, 82, 80, 12, "");
    add(IDC_USE_GUESTS, Kind::CheckBox, 166, 82, 54, 12, "Исп.Гостей");
    add(IDC_GUESTS, Kind::Edit, 222, 82, 46, 12, "", kBorder);
    add(IDC_USE_CCODE, Kind::CheckBox, 8, 98, 40, 12, "CCode:");
    add(IDC_CCODE, Kind::Edit, 50, 98, 30, 12, "", kBorder);
    add(-1, Kind::Label, 86, 100, 40, 10, "Ск/Ком.:");
    add(IDC_DISCOUNT, Kind::Edit, 128, 98, 60, 12, "", kBorder);
    add(-1, Kind::Label, 8, 114, 70, 10, "Ном.корз.:");
    add(IDC_BASKET, Kind::Edit, 80, 112, 188, 12, "", kBorder);
    add(-1, Kind::Label, 8, 128, 70, 10, "RRN/TrID:");
    add(IDC_RRN, Kind::Edit, 80, 126, 100, 12, "", kBorder);
    add(-1, Kind::Label, 184, 128, 40, 10, "Код автор:");
    add(IDC_AUTH_CODE, Kind::Edit, 226, 126, 42, 12, "", kBorder);
    add(-1, Kind::Label, 8, 142, 70, 10, "Хэш/Пар:");
    add(IDC_HASH, Kind::Edit, 80, 140, 188, 12, "", kBorder);
    add(-1, Kind::Label, 8, 156, 70, 10, "Пар.слипа:");
    add(IDC_RESULT_PARAMS, Kind::Edit, 80, 154, 188, 12, "", kBorder);
    add(-1, Kind::Label, 8, 170, 70, 10, "Результат:");
    add(IDC_ANSWER, Kind::Edit, 80, 168, 150, 12, "", kBorder);
    add(IDC_WAIT_SLICE, Kind::Edit, 234, 168, 34, 12, "", kBorder);
    add(-1, Kind::Label, 8, 184, 70, 10, "Файл cfg:");
    add(IDC_CFG_PATH, Kind::Edit, 80, 182, 180, 12, "", kBorder);
    add(IDC_CHOOSE_CFG, Kind::Button, 262, 182, 16, 12, "...");
    // Run, answer and session area.
    add(IDC_RUN, Kind::Button, 310, 6, 60, 14, "Выполнить", kDefaultButton);
    add(IDC_EXIT, Kind::Button, 374, 6, 50, 14, "Выход");
    add(IDC_LAST_DOC, Kind::Button, 428, 6, 50, 14, "Посл. док.");
    add(IDC_STOP, Kind::Button, 482, 6, 60, 14, "Стоп/Cancel");
    add(IDC_RESET, Kind::Button, 546, 6, 40, 14, "Сброс");
    add(IDC_ASYNC, Kind::CheckBox, 310, 24, 40, 12, "Асинх.");
    add(IDC_SESSION, Kind::CheckBox, 352, 24, 36, 12, "Cесс.");
    add(IDC_CREATE, Kind::Button, 390, 24, 44, 12, "Создать");
    add(IDC_RELEASE, Kind::Button, 436, 24, 50, 12, "Освободить");
    add(IDC_CYCLE, Kind::CheckBox, 490, 24, 30, 12, "Цикл");
    add(IDC_QR_ON, Kind::CheckBox, 310, 38, 90, 12, "Получить QR данные");
    add(-1, Kind::Label, 404, 40, 50, 10, "Порт для QR:");
    add(IDC_QR_PORT, Kind::Edit, 456, 38, 40, 12, "", kBorder, 8);
    add(IDC_VERSION, Kind::Label, 500, 40, 136, 10, "Ver:0.0.0.0");
    add(IDC_QR_DATA, Kind::Edit, 310, 52, 326, 24, "", kBorder | kMultiline);
    add(IDC_LOG, Kind::RichEdit, 310, 78, 326, 120, "", kBorder | kMultiline);
    // Configuration group.
    add(IDC_CFG_GROUP, Kind::GroupBox, 4, 200, 632, 196, "Конфигурационные параметры из файла *.cfg");
    add(IDC_PP_TYPE, Kind::DropList, 8, 212, 80, 12, "", kSorted);
    add(-1, Kind::Label, 94, 214, 24, 10, "Tid0");
    add(IDC_TID0, Kind::Edit, 120, 212, 60, 12, "", kBorder);
    add(-1, Kind::Label, 186, 214, 40, 10, "COM порт");
    add(IDC_COM_PORT, Kind::Edit, 228, 212, 60, 12, "", kBorder);
    add(-1, Kind::Label, 294, 214, 40, 10, "Скорость:");
    add(IDC_BAUD, Kind::Edit, 336, 212, 50, 12, "", kBorder);
    add(-1, Kind::Label, 8, 230, 50, 10, "Cвязь с П/П");
    add(IDC_LINE_TYPE, Kind::DropList, 60, 228, 60, 12, "", kSorted);
    add(-1, Kind::Label, 126, 230, 36, 10, "IP адрес");
    add(IDC_LINE_IP, Kind::Edit, 164, 228, 80, 12, "", kBorder);
    add(-1, Kind::Label, 250, 230, 20, 10, "Порт");
    add(IDC_LINE_PORT, Kind::Edit, 272, 228, 40, 12, "", kBorder);
    add(-1, Kind::Label, 318, 230, 50, 10, "1C стандарт");
    add(IDC_1C_STD, Kind::Edit, 370, 228, 40, 12, "", kBorder);
    add(-1, Kind::Label, 8, 246, 40, 10, "Tm-Total");
    add(IDC_TM_TOTAL, Kind::Edit, 50, 244, 50, 12, "", kBorder);
    add(-1, Kind::Label, 106, 246, 40, 10, "Tm-Pinpad");
    add(IDC_TM_PINPAD, Kind::Edit, 148, 244, 50, 12, "", kBorder);
    add(-1, Kind::Label, 204, 246, 40, 10, "Tm-Pp-Rcv");
    add(IDC_TM_PP_RCV, Kind::Edit, 246, 244, 50, 12, "", kBorder);
    add(-1, Kind::Label, 302, 246, 40, 10, "Tm-Host");
    add(IDC_TM_HOST, Kind::Edit, 344, 244, 50, 12, "", kBorder);
    add(IDC_EXT_DIALOG, Kind::CheckBox, 8, 262, 80, 12, "Внешний диалог");
    add(-1, Kind::Label, 94, 264, 20, 10, "AID:");
    add(IDC_AID, Kind::DropList, 116, 262, 120, 12, "", kSorted);
    add(IDC_AID_TEXT, Kind::Edit, 240, 262, 120, 12, "", kBorder);
    add(IDC_SAVE, Kind::Button, 370, 262, 50, 14, "Сохранить");
    return t;
}

EcrSimpleDlg::EcrSimpleDlg(VantorApi& api, const std::string& programPath)
    : CDialog(dialogTemplate(), nullptr), m_api(api), m_session(api), m_programPath(programPath),
      m_uiThread(std::this_thread::get_id())
{
    // The lists with fixed content are filled here. The operation list and the AID list wait for
    // OnInitDialog, where the configuration file has been read first.
    Window& w = window();
    m_log.attach(w.control(IDC_LOG));
    for (const char* p : kProtocols)
        w.control(IDC_PROTOCOL)->addItem(p);
    for (const char* c : kCurrencies)
        w.control(IDC_CURRENCY)->addItem(c);
    for (const char* p : kPinpadTypeItems)
        w.control(IDC_PP_TYPE)->addItem(p);
    for (const char* l : kLineTypeItems)
        w.control(IDC_LINE_TYPE)->addItem(l);
    m_cfgPath = currentDir() + "/payvantor.cfg";
}

EcrSimpleDlg::~EcrSimpleDlg()
{
    // Both threads hold a reference to this dialog as their owner, so they must have ended before
    // its members go. The call can block for a while, since the listener may be inside an accept
    // wait of 10000 ms.
    stopWorker();
    stopQrListener();
}

// ---- data exchange and rules ----

bool EcrSimpleDlg::DoDataExchange(bool save)
{
    // Copies controls to fields when save is true and fields to controls otherwise. The whole
    // dialog is exchanged each time, the answer field included, so code that changes a field has
    // to call UpdateData(false) before the next UpdateData(true), or the old control text
    // overwrites the change. The lock is recursive, so a caller may already hold it.
    Lock g(m_lock);
    Window& w = window();
    auto check = [&](int id, bool& value) {
        int v = value ? 1 : 0;
        ddxCheck(save, id, v);
        value = v != 0;
    };
    auto selection = [&](int id, int& value) {
        Control* c = w.control(id);
        if (save)
            value = c->selection();
        else
            c->setSelection(value);
    };
    bool ok = true;
    selection(IDC_PROTOCOL, m_req.protocolIndex);
    // A list without a selection reports -1; index 4, "15(STANDART)", is used then, so that
    // protocolId() always gets an index from the table's range.
    if (m_req.protocolIndex < 0)
        m_req.protocolIndex = 4;
    // The exchange stands before "&& ok" on purpose: with the operands swapped, the first bad
    // number would stop all later number fields from being exchanged.
    ok = ddxUInt(save, IDC_ECR, m_req.ecrId) && ok;
    // The operation goes one way, from the selected item's text to its code. Setting
    // m_req.operation in code does not move the list.
    if (save)
        m_req.operation = operationCodeOfItem(w.control(IDC_OPERATION)->selectedText());
    ok = ddxUInt(save, IDC_RECEIPT, m_req.receiptId) && ok;
    check(IDC_RECEIPT_INC, m_incReceipt);
    check(IDC_EXT_RECNUM, m_extRecNumber);
    check(IDC_TO_ASCII, m_toAscii);
    check(IDC_TO_PDF, m_toPdf);
    check(IDC_USE_ORDER, m_req.useOrderId);
    ddxText(save, IDC_ORDER, m_req.orderId);
    ddxText(save, IDC_AMOUNT, m_req.amount);
    check(IDC_AMOUNT_INC, m_incAmount);
    ddxText(save, IDC_EC_AMOUNT, m_req.ecAmount);
    ddxText(save, IDC_CURRENCY, m_req.currency);
    check(IDC_USE_GUESTS, m_req.useGuests);
    ok = ddxInt(save, IDC_GUESTS, m_req.guests) && ok;
    check(IDC_USE_CCODE, m_req.useCondCode);
    ddxText(save, IDC_CCODE, m_req.condCode);
    ddxText(save, IDC_DISCOUNT, m_req.discount);
    ddxText(save, IDC_BASKET, m_req.basketId);
    ddxText(save, IDC_RRN, m_req.rrn);
    ddxText(save, IDC_AUTH_CODE, m_authCode);
    ddxText(save, IDC_QR_DATA, m_req.qrData);
    ddxText(save, IDC_HASH, m_req.hash);
    ddxText(save, IDC_RESULT_PARAMS, m_resultParams);
    ddxText(save, IDC_ANSWER, m_answer);
    ok = ddxInt(save, IDC_WAIT_SLICE, m_waitSlice) && ok;
    check(IDC_QR_ON, m_qrOn);
    ddxText(save, IDC_QR_PORT, m_qrPort);
    check(IDC_ASYNC, m_async);
    check(IDC_SESSION, m_keepSession);
    check(IDC_CYCLE, m_cycle);
    // The version, like the AID text further down, is only shown; typing into the AID text never
    // reaches its field.
    if (!save)
        w.control(IDC_VERSION)->setText(m_versionText);
    ddxText(save, IDC_CFG_PATH, m_cfgPath);
    // Configuration group.
    selection(IDC_PP_TYPE, m_ppType);
    ddxText(save, IDC_TID0, m_tid0);
    ddxText(save, IDC_COM_PORT, m_comPort);
    ddxText(save, IDC_BAUD, m_baud);
    selection(IDC_LINE_TYPE, m_lineType);
    ddxText(save, IDC_LINE_IP, m_lineIp);
    ddxText(save, IDC_LINE_PORT, m_linePort);
    ok = ddxInt(save, IDC_1C_STD, m_1cStandart) && ok;
    ok = ddxInt(save, IDC_TM_TOTAL, m_tmTotal) && ok;
    ok = ddxInt(save, IDC_TM_PINPAD, m_tmPinpad) && ok;
    ok = ddxInt(save, IDC_TM_PP_RCV, m_tmPpRcv) && ok;
    ok = ddxInt(save, IDC_TM_HOST, m_tmHost) && ok;
    check(IDC_EXT_DIALOG, m_extDialog);
    if (!save)
        w.control(IDC_AID_TEXT)->setText(m_aidText);
    return ok;
}

void EcrSimpleDlg::refreshControls() { UpdateData(false); }

// Lets another thread ask for a redraw without touching controls itself. PreTranslateMessage
// answers the message with UpdateData(false) on the dialog's thread, and does so only because
// wParam is not 0.
void EcrSimpleDlg::postRefresh() { window().post(WM_KASSO_REFRESH, 1, 0); }

void EcrSimpleDlg::applyRrnRule()
{
    // Reads the list rather than m_req.operation, so the rule is right even before an exchange, as
    // in OnInitDialog.
    const int32_t op = operationCodeOfItem(window().control(IDC_OPERATION)->selectedText());
    window().control(IDC_RRN)->enable(usesRrn(op));
}

void EcrSimpleDlg::applyProtocol17Rule()
{
    Lock g(m_lock);
    // Both controls belong to protocol 17. With any other one the edit is disabled even if the box
    // is still ticked, while the tick itself is kept for a return to 17.
    const bool p17 = m_req.protocolId() == 17;
    window().control(IDC_USE_CCODE)->enable(p17);
    window().control(IDC_CCODE)->enable(p17 && m_req.useCondCode);
}

void EcrSimpleDlg::applySessionButtons()
{
    // Manual creation and release make sense only for a kept session; without the tick, runRequest
    // makes a session for the run by itself.
    Lock g(m_lock);
    window().control(IDC_CREATE)->enable(m_keepSession);
    window().control(IDC_RELEASE)->enable(m_keepSession);
}

void EcrSimpleDlg::applyFollowRules()
{
    Lock g(m_lock);
    window().control(IDC_GUESTS)->enable(m_req.useGuests);
    window().control(IDC_ORDER)->enable(m_req.useOrderId);
    window().control(IDC_QR_PORT)->enable(m_qrOn);
}

void EcrSimpleDlg::refillOperations() { refillOperationList(*window().control(IDC_OPERATION), *this); }

// ---- start-up ----

bool EcrSimpleDlg::OnInitDialog()
{
    // The thread that runs the dialog is recorded again, because it need not be the one that
    // constructed the object.
    m_uiThread = std::this_thread::get_id();
    if (const char* about = loadStringResource(IDS_ABOUTBOX)) {
        window().appendSystemMenu({true, std::string(), 0});
        window().appendSystemMenu({false, about, SC_ABOUT});
    }
    window().setIcon(IDR_MAINFRAME, true);
    window().setIcon(IDR_MAINFRAME, false);
    {
        Lock g(m_lock);
        m_cfgPath = currentDir() + "/payvantor.cfg";
    }
    // Settings are loaded before the operation list is filled; onPinpadTypeChanged and
    // onChooseConfig keep the same order.
    loadPinpadSettings(m_cfgPath);
    refillOperations();

    // The bare program name serves both the version prefix and the log file, so a program
    // "/opt/kassomat" logs to "kassomat.log".
    const std::string base = baseNameOf(m_programPath);
    ecrs::base::VersionEcrs version(base.c_str());
    const std::string description = textOf(m_api.vaGetVersionDescription());
    const std::string title =
        String::format("Генератор команд,%s:%s(%s)", version.getVerPrefix(), description.c_str(), "x32");
    window().setTitle(title);
    setMainWindowTitle(title);
    if (basalt::utils::prop::AProperties* props = basalt::utils::prop::getGlobalProperties()) {
        props->setProperty("log.file.name", base + ".log");
        props->setProperty("basalt.app.version", title);
    }
    {
        // These start values reach the controls through the UpdateData(false) below. The protocol
        // index must be set before applyProtocol17Rule, which reads it from m_req.
        Lock g(m_lock);
        m_req.ecrId = 98;
        m_req.protocolIndex = 4;
        m_req.amount = "101";
        m_lastAmount = m_req.amount;
        m_req.ecAmount = "51";
        m_req.basketId = "332700010001100000000090";
        m_req.sampleTrack = sampleTrackText();
        m_versionText = description;
    }
    applyRrnRule();
    applyProtocol17Rule();
    UpdateData(false);
    applySessionButtons();
    applyFollowRules();
    {
        // This value is set after the exchange, so the control has to be written separately. If
        // the two differed, the next UpdateData(true) would replace the field with the control's
        // text.
        Lock g(m_lock);
        m_req.discount = "C123";
    }
    window().control(IDC_DISCOUNT)->setText("C123");
    if (m_qrOn)
        startQrListener();
    else
        stopQrListener();
    return true;
}

// ---- messages ----

bool EcrSimpleDlg::PreTranslateMessage(Msg& m)
{
    // The hook sees a message first, then the log control, and only then the dialog's own messages
    // are tested. Returning true marks the message as handled.
    if (m_messageHook && m_messageHook(m))
        return true;
    if (m_log.preTranslate(m))
        return true;
    if (m.message == WM_KASSO_REFRESH) {
        if (m.wParam != 0)
            UpdateData(false);
        return true;
    }
    if (m.message == WM_KASSO_LOG) {
        std::vector<std::string> texts;
        {
            // The texts are taken out under the lock and written without it, so a thread that logs
            // meanwhile is not held up by the control. One message empties the whole queue: after
            // three quick logText calls the first message writes three texts and the other two
            // find nothing.
            Lock g(m_lock);
            texts.swap(m_pendingLog);
        }
        for (const std::string& t : texts)
            m_log.addText(t);
        return true;
    }
    // A posted close and the retry timer take the same path, so a delayed close is simply asked
    // for again.
    if (m.message == WM_KASSO_CLOSE || (m.message == WM_TIMER && m.wParam == kCloseRetryTimer)) {
        onCloseRequest();
        return true;
    }
    // Windows uses the low four bits of a system command's wParam internally, so they are masked
    // off before the comparison.
    if (m.message == WM_SYSCOMMAND && (m.wParam & 0xFFF0) == SC_ABOUT) {
        CAboutDlg about(&window());
        about.DoModal();
        return true;
    }
    return false;
}

void EcrSimpleDlg::logText(const std::string& text)
{
    if (onUiThread()) {
        m_log.addText(text);
        return;
    }
    {
        // The text must be in the queue before the message is posted; otherwise the dialog could
        // handle the message first and leave the text waiting for the next one.
        Lock g(m_lock);
        m_pendingLog.push_back(text);
    }
    window().post(WM_KASSO_LOG, 0, 0);
}

bool EcrSimpleDlg::OnCommand(int id, int code)
{
    if (code == BN_CLICKED) {
        switch (id) {
        case IDC_RUN: onRun(); return true;
        case IDC_LAST_DOC: onLastDoc(); return true;
        case IDC_CREATE:
            createSession(false);
            applySessionButtons();
            return true;
        case IDC_RELEASE:
            releaseSession();
            applySessionButtons();
            return true;
        case IDC_RESET: onReset(); return true;
        case IDC_STOP: onStop(); return true;
        case IDC_CHOOSE_CFG: onChooseConfig(); return true;
        case IDC_SAVE: savePinpadSettings(); return true;
        case IDC_SESSION:
            UpdateData(true);
            applySessionButtons();
            // Run may be enabled here only when no run is under way, since runWorkerOnce has
            // disabled it for its duration and this click can arrive through that run's pump.
            if (!m_busy)
                window().control(IDC_RUN)->enable(true);
            return true;
        case IDC_USE_GUESTS:
        case IDC_USE_ORDER:
            UpdateData(true);
            applyFollowRules();
            return true;
        case IDC_QR_ON:
            UpdateData(true);
            applyFollowRules();
            if (m_qrOn)
                startQrListener();
            else
                stopQrListener();
            return true;
        case IDC_USE_CCODE:
            UpdateData(true);
            applyProtocol17Rule();
            return true;
        case IDC_EXT_DIALOG: onExtDialogClicked(); return true;
        case IDC_RECEIPT_INC:
        case IDC_EXT_RECNUM:
        case IDC_TO_ASCII:
        case IDC_TO_PDF:
        case IDC_AMOUNT_INC:
        case IDC_ASYNC:
        case IDC_CYCLE:
            UpdateData(true);
            return true;
        default: return false;
        }
    }
    if (code == CBN_SELCHANGE) {
        switch (id) {
        case IDC_PROTOCOL:
            UpdateData(true);
            applyProtocol17Rule();
            return true;
        case IDC_OPERATION:
            UpdateData(true);
            applyRrnRule();
            return true;
        case IDC_PP_TYPE: onPinpadTypeChanged(); return true;
        case IDC_LINE_TYPE: onLineTypeChanged(); return true;
        case IDC_AID: onAidSelected(); return true;
        case IDC_CURRENCY: UpdateData(true); return true;
        default: return false;
        }
    }
    if (code == EN_CHANGE || code == EN_KILLFOCUS) {
        if (id == IDC_AMOUNT) {
            UpdateData(true);
            // Remembers the typed amount as the base for the automatic increment in runRequest.
            Lock g(m_lock);
            m_lastAmount = m_req.amount;
            return true;
        }
        // The log and the answer are output, so a change in them does not start an exchange of the
        // whole dialog.
        if (id == IDC_LOG || id == IDC_ANSWER)
            return false;
        UpdateData(true);
        return true;
    }
    return false;
}

void EcrSimpleDlg::onCloseRequest()
{
    // The dialog must not end while onRun is still on the call stack, since the run goes on using
    // the window after its pump returns. The cycle is switched off too, or the next round would
    // start and the close would never get through.
    if (m_busy || m_worker != nullptr) {
        // A run goes on: it is cancelled, and the close is tried again.
        {
            Lock g(m_lock);
            m_cycle = false;
        }
        if (m_busy)
            m_cancelRequest = true;
        // The timer message leads back here every 200 ms until the run has unwound and the worker
        // is gone.
        window().setTimer(kCloseRetryTimer, 200);
        return;
    }
    window().killTimer(kCloseRetryTimer);
    releaseSession();
    // Ends the loop in pumpMessages, so no pump goes on for a dialog that is closing.
    m_ending = true;
    EndDialog(IDCANCEL);
}

void EcrSimpleDlg::OnCancel()
{
    // "Выход" is disabled while a worker run goes on; a close request then waits.
    if (m_worker != nullptr)
        return;
    releaseSession();
    m_ending = true;
    EndDialog(IDCANCEL);
}

// ---- session ----

bool EcrSimpleDlg::createSession(bool releaseFirst)
{
    std::string path;
    {
        // Only the copy of the path is made under the lock. This may run on the worker thread, and
        // holding the lock while the session is made would block the dialog's exchanges for that
        // time.
        Lock g(m_lock);
        path = m_cfgPath;
    }
    return m_session.create(releaseFirst, path, [this](const std::string& t) { logText(t); }, &window());
}

bool EcrSimpleDlg::releaseSession() { return m_session.release(); }

// ---- runs ----

std::string EcrSimpleDlg::buildRequest()
{
    Lock g(m_lock);
    return composeRequest(m_req);
}

void EcrSimpleDlg::onRun()
{
    // A run goes on (its pump delivered this click): one at a time.
    if (m_busy)
        return;
    // Sets the busy flag and clears it on every way out, exceptions and the early return after a
    // cycle included. The cancel request is cleared with it, so one that the run did not pick up
    // cannot reach the next run.
    struct Busy {
        bool& flag;
        std::atomic<bool>& cancel;
        Busy(bool& f, std::atomic<bool>& c) : flag(f), cancel(c) { flag = true; }
        ~Busy()
        {
            flag = false;
            cancel = false;
        }
    } busy(m_busy, m_cancelRequest);
    UpdateData(true);
    {
        Lock g(m_lock);
        m_answer.clear();
    }
    UpdateData(false);
    // A cycle counts the receipt number itself after each round, so it must not reach the
    // increment at the end of this method.
    if (m_cycle) {
        runCycle();
        return;
    }
    if (m_async)
        runOnWorker();
    else
        runSync();
    // The count starts from what the field shows now, since the user may have edited it during a
    // worker run. Receipt 7 becomes 8, and the write-back keeps the next exchange from restoring
    // 7.
    UpdateData(true);
    {
        Lock g(m_lock);
        if (m_incReceipt)
            ++m_req.receiptId;
    }
    UpdateData(false);
}

void EcrSimpleDlg::runSync()
{
    try {
        // Reads the file again before the run, so changes made to it outside the dialog take
        // effect. The lists and fields of the configuration group are replaced as well.
        loadPinpadSettings(m_cfgPath);
        {
            Lock g(m_lock);
            m_answer.clear();
            m_resultParams.clear();
        }
        UpdateData(false);
        std::string request;
        if (m_req.operation == OPER_PASSWORD) {
            std::optional<std::string> r;
            {
                Lock g(m_lock);
                r = askPasswordRequest(m_req, &window());
            }
            // Without a password request nothing is sent, and the answer stays cleared.
            if (!r)
                return;
            request = *r;
        } else {
            request = buildRequest();
        }
        const std::string answer = runRequest(withoutTrailingLineFeeds(request, false));
        {
            Lock g(m_lock);
            m_answer = answer;
        }
        UpdateData(false);
    } catch (...) {
    }
}

void EcrSimpleDlg::waitForWorker(bool oneMoreSlice)
{
    // Keeps the window responsive while the worker runs. The end flag is read before the pump:
    // with oneMoreSlice a finished worker is followed by one last slice, in which its posted log
    // texts and refreshes can be handled; without it the loop ends at once. A worker that could
    // not be started leaves a null pointer, and there is nothing to wait for.
    while (m_worker != nullptr) {
        const bool ended = !m_worker->running();
        if (ended && !oneMoreSlice)
            break;
        pumpMessages(m_waitSlice);
        if (ended)
            break;
    }
}

std::string EcrSimpleDlg::runWorkerOnce(bool oneMoreSlice)
{
    // The three controls are still disabled on return. Both callers enable them again, also after
    // an exception, so a new caller has to do the same.
    window().control(IDC_RUN)->enable(false);
    window().control(IDC_EXIT)->enable(false);
    window().control(IDC_CYCLE)->enable(false);
    {
        Lock g(m_lock);
        m_answer.clear();
        m_resultParams.clear();
    }
    UpdateData(false);
    {
        // The request text is fixed here, before the thread starts, so what the user types during
        // the run does not alter it.
        Lock g(m_lock);
        m_workerRequest = withoutTrailingLineFeeds(composeRequest(m_req), false);
    }
    startWorker();
    waitForWorker(oneMoreSlice);
    // Joins and deletes the worker, so nothing writes m_workerAnswer any more when it is read
    // below. The lock must not be held here, because the worker needs it to finish.
    stopWorker();
    std::string answer;
    {
        Lock g(m_lock);
        m_answer = answer = m_workerAnswer;
    }
    UpdateData(false);
    return answer;
}

void EcrSimpleDlg::runOnWorker()
{
    try {
        // No extra slice is needed after a single run; messages still queued are handled once
        // control is back in the dialog's own loop.
        runWorkerOnce(false);
    } catch (...) {
    }
    window().control(IDC_CYCLE)->enable(true);
    window().control(IDC_EXIT)->enable(true);
    window().control(IDC_RUN)->enable(true);
}

void EcrSimpleDlg::runCycle()
{
    while (true) {
        try {
            // Each round starts with an empty log, answer and QR field, while the request
            // parameters stay as they are.
            onReset();
            UpdateData(true);
            // The extra slice separates two rounds by at least one wait, in which Stop or a close
            // request can still clear m_cycle.
            const std::string answer = runWorkerOnce(true);
            {
                Lock g(m_lock);
                if (m_incReceipt)
                    ++m_req.receiptId;
            }
            window().control(IDC_CYCLE)->enable(true);
            const int code = leadingCode(answer);
            // Codes 0, 1 and 3 let the cycle go on and every other code ends it: an answer
            // starting "3," starts another round, one starting "12," stops.
            if (code != 0 && code != 1 && code != 3) {
                Lock g(m_lock);
                m_cycle = false;
            }
            // Writes the new receipt number and the cycle tick to the controls. The next round
            // begins by reading them back, so without this step both changes would be lost.
            UpdateData(false);
            if (!m_cycle) {
                window().control(IDC_EXIT)->enable(true);
                window().control(IDC_RUN)->enable(true);
                return;
            }
        } catch (...) {
            window().control(IDC_CYCLE)->enable(true);
            window().control(IDC_EXIT)->enable(true);
            window().control(IDC_RUN)->enable(true);
            return;
        }
    }
}

void EcrSimpleDlg::runWorkerRequest()
{
    std::string request;
    {
        // The lock is held only for copying the request, not during the run; the dialog exchanges
        // its data under the same lock while it pumps.
        Lock g(m_lock);
        request = m_workerRequest;
    }
    const std::string answer = runRequest(request);
    Lock g(m_lock);
    m_workerAnswer = answer;
}

std::string EcrSimpleDlg::runRequest(const std::string& requestIn)
{
    std::string answer;
    try {
        std::string request = requestIn;
        bool keepSession, extRecNumber, async, toAscii, incAmount;
        int32_t op, protId;
        {
            // All switches are copied in one go, so the run works with one consistent set even if
            // boxes are clicked while it lasts.
            Lock g(m_lock);
            keepSession = m_keepSession;
            extRecNumber = m_extRecNumber;
            async = m_async;
            toAscii = m_toAscii;
            incAmount = m_incAmount;
            op = m_req.operation;
            protId = m_req.protocolId();
        }
        // Without a kept session each run opens its own, releasing an older one first. With the
        // tick, the session made by the Create button is used.
        if (!keepSession)
            createSession(true);
        const int32_t id = m_session.id();
        // An id of 0 means that there is no session, for example when one is to be kept but none
        // was created. Nothing is sent then and the answer is empty.
        if (id == 0) {
            messageBox(&window(), "Ошибка! m_nSessionId=0!", "Kassomat", MB_OK | MB_ICONERROR);
            return std::string();
        }
        if (op == OPER_GET_INFO)
            return textOf(m_api.vaGetInfo(id));
        if (op == 2 && extRecNumber) {
            const std::string number = textOf(m_api.vaDlgGetRecNumber());
            if (!number.empty()) {
                {
                    // The request passed in was composed with the old receipt number, so it has to
                    // be composed again. The text is read as decimal, "000123" giving 123; an
                    // empty text leaves number and request unchanged.
                    Lock g(m_lock);
                    m_req.receiptId = static_cast<uint32_t>(std::strtoul(number.c_str(), nullptr, 10));
                    request = withoutTrailingLineFeeds(composeRequest(m_req), false);
                }
                if (onUiThread())
                    UpdateData(false);
                else
                    postRefresh();
            }
        }
        // Tells a null answer from an empty one: null skips the result values and the amount
        // increment, an empty text does not. An asynchronous run always counts as answered,
        // because runRequestAsync returns "&" when no final status came.
        bool haveAnswer = true;
        if (async) {
            answer = runRequestAsync(request);
        } else {
            const char* a = m_api.vaAuthRequest(id, protId, request.c_str());
            haveAnswer = a != nullptr;
            answer = textOf(a);
        }
        const char* receiptText = m_api.vaGetAuthReceipt(id);
        const bool haveReceipt = receiptText != nullptr;
        // The receipt is copied before the next API call, so the code does not depend on how long
        // the API keeps its buffer.
        const std::string receipt = textOf(receiptText);
        if (haveAnswer) {
            const std::string params = textOf(m_api.vaGetAuthResult(id));
            if (haveReceipt) {
                {
                    Lock g(m_lock);
                    m_resultParams = params;
                }
                logText(toAscii ? std::string(basalt::base::GStringUtils::dosToWin(receipt)) : receipt);
                logText("**********************\n");
            }
            const char* again = m_api.vaGetAuthResult(id);
            const bool haveParams = again != nullptr;
            const std::string values = textOf(again);
            if (incAmount) {
                Lock g(m_lock);
                // Counts from the last amount rather than from the field: "101" becomes "102".
                // Both are set, so the next run continues from 102; text without a leading number
                // counts as 0 and gives "1".
                m_req.amount = std::to_string(std::atoll(m_lastAmount.c_str()) + 1);
                m_lastAmount = m_req.amount;
            }
            if (haveParams) {
                // The result is a comma-separated list in which the 18th value (index 17) is the
                // RRN and the 33rd (index 32) goes to the hash field. The size tests come first
                // because a list may be shorter, and an empty value leaves the earlier field
                // content in place.
                const GStringUtils::StringList v = GStringUtils::split(values, ",");
                if (v.size() >= 18 && !v[17].empty()) {
                    Lock g(m_lock);
                    m_req.rrn = v[17];
                }
                if (v.size() >= 33 && !v[32].empty())
                    deliverQrData(static_cast<int>(v[32].size()), v[32].c_str(), false);
            }
        }
        if (!keepSession)
            releaseSession();
        // On the dialog's own thread runSync writes the fields to the controls itself, so only a
        // worker has to post.
        if (!onUiThread())
            postRefresh();
    } catch (...) {
    }
    return answer;
}

std::string EcrSimpleDlg::runRequestAsync(const std::string& request)
{
    // Two clocks run: one from the start of the operation, the other from the last logged status.
    int64_t start = nowMillis();
    int64_t lastChange = start;
    logText("\n");
    logText("^^^^^^^^^^^Start^^^^^^^^^^^^^\n");
    const int32_t id = m_session.id();
    int32_t protId;
    {
        Lock g(m_lock);
        protId = m_req.protocolId();
    }
    for (int i = 0; i < 4; ++i)
        m_api.vaGetOpStatus(id, false);
    m_api.vaAuthRequestAsync(id, protId, request.c_str());
    std::string status = textOf(m_api.vaGetOpStatus(id, false));
    // Entries shorter than three characters are skipped below, so this one-character value can
    // equal none that passes, and the first real status is always logged.
    std::string previous = "&";
    bool cancel = false;
    // A status that begins with '#' means that the operation goes on. Any other status, an empty
    // one included, ends the loop.
    while (!status.empty() && status[0] == '#') {
        status = textOf(m_api.vaGetOpStatus(id, cancel));
        // Takes the request and clears it in one atomic step. The local flag then stays set, so
        // the cancel is passed with every poll from the next one on.
        if (m_cancelRequest.exchange(false))
            cancel = true;
        // A repeated or very short status is not logged, but the jump still tests it in the loop
        // condition, so a short final status ends the polling.
        if (status.size() < 3 || status == previous)
            continue;
        const int64_t now = nowMillis();
        // Both times are printed as seconds and milliseconds: with the start at 0, the last change
        // at 12000 and now at 12345, the line begins "[012,345*000,345]".
        const String line = String::format("[%03ld,%03ld*%03ld,%03ld]%s\n", static_cast<long>((now - start) / 1000),
                                           static_cast<long>((now - start) % 1000),
                                           static_cast<long>((now - lastChange) / 1000),
                                           static_cast<long>((now - lastChange) % 1000), status.c_str());
        lastChange = now;
        // Once the card is detected or read, the total time counts from that moment. The line was
        // formatted before this reset, so it still shows the time since the old start.
        if (status.find("КАРТА ОБНАРУЖЕНА") != std::string::npos ||
            status.find("КАРТА ПРОЧТЕНА") != std::string::npos)
            start = now;
        logText(line);
        previous = status;
    }
    // A final status carries its answer after '&': "&0,OK" returns "0,OK". Anything else is
    // reported as a bare "&".
    const std::string answer = !status.empty() && status[0] == '&' ? status.substr(1) : std::string("&");
    logText("^^^^^^^^^^^Stop^^^^^^^^^^^^^\n");
    return answer;
}

void EcrSimpleDlg::deliverQrData(int length, const char* text, bool qrBox)
{
    {
        // May run on the listener's thread, the worker's or the dialog's, so it changes only
        // fields and leaves the controls to the posted refresh.
        Lock g(m_lock);
        const std::string value = text != nullptr ? std::string(text, static_cast<size_t>(length > 0 ? length : 0))
                                                  : std::string();
        // QR text ends at its first zero byte. A hash is taken only if more than four characters
        // remain after trimming asterisks, so "12345" is stored and "1234" or a row of asterisks
        // is not; what is stored is the untrimmed value.
        if (qrBox)
            m_req.qrData = std::string(value.c_str());
        else if (GStringUtils::trim(value.c_str(), '*').size() > 4)
            m_req.hash = value;
    }
    postRefresh();
}

// ---- other actions ----

void EcrSimpleDlg::onStop()
{
    {
        Lock g(m_lock);
        m_cycle = false;
    }
    // Unticks the box on screen as well; otherwise the next UpdateData(true) would read the tick
    // back and the cycle would go on.
    UpdateData(false);
    // The cancel belongs to the run under way; with none it would hit the next one.
    if (m_busy)
        m_cancelRequest = true;
    // During a run this pump is nested in the run's own one, which continues only after this
    // second has passed.
    pumpMessages(1000);
}

void EcrSimpleDlg::onLastDoc()
{
    m_log.addText("########## END ###########\n");
    // Without a receipt only the two marks are logged.
    if (const char* receipt = m_api.vaGetAuthReceipt(m_session.id()))
        m_log.addText(receipt);
    m_log.addText("######### BEGIN ##########\n");
}

void EcrSimpleDlg::onReset()
{
    // Reads the controls first, so that the write-back below does not undo edits that have not
    // been exchanged yet.
    UpdateData(true);
    m_log.clear();
    {
        Lock g(m_lock);
        m_answer.clear();
        m_req.qrData.clear();
    }
    UpdateData(false);
}

// ---- worker threads and the pump ----

void EcrSimpleDlg::startWorker()
{
    if (m_worker != nullptr)
        return;
    m_worker = new worker::DlgThread(*this, worker::DlgThread::MODE_REQUEST);
    // A failed start leaves the pointer null, which waitForWorker and stopWorker take as no
    // worker. The object is deleted directly, since there is no thread to wait for.
    if (!m_worker->start()) {
        delete m_worker;
        m_worker = nullptr;
    }
}

void EcrSimpleDlg::stopWorker()
{
    if (m_worker == nullptr)
        return;
    // The member is cleared before stop(), which deletes the object, so m_worker never points to a
    // deleted worker.
    worker::DlgThread* t = m_worker;
    m_worker = nullptr;
    t->stop();
}

namespace {

// The port field's value: decimal digits with optional blanks around them, 0
// (the system chooses) to 65535; nothing for any other text.
std::optional<uint16_t> readPort(const std::string& text)
{
    // Blanks are accepted only at the ends: " 8080 " gives 8080, while "80 80", an empty field and
    // a field of blanks give nothing.
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::nullopt;
    const size_t last = text.find_last_not_of(' ');
    uint32_t value = 0;
    for (size_t i = first; i <= last; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        // Testing after each digit also keeps a long digit string from overflowing: the value is
        // at most 65535 before it is multiplied. "70000" is refused at its fifth digit.
        if (value > 65535)
            return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

}  // namespace

void EcrSimpleDlg::startQrListener()
{
    UpdateData(true);
    // A running listener keeps its port; a changed port field takes effect after the box has been
    // switched off and on again.
    if (m_listener != nullptr)
        return;
    std::string text;
    {
        Lock g(m_lock);
        text = m_qrPort;
    }
    const std::optional<uint16_t> read = readPort(text);
    if (!read) {
        logText("Порт для QR \"" + text + "\" не число от 0 до 65535: данные QR не принимаются!\n");
        return;
    }
    const uint16_t port = *read;
    m_listener = new worker::DlgThread(*this, worker::DlgThread::MODE_LISTENER, port);
    m_listener->setStop(false);
    if (!m_listener->start()) {
        delete m_listener;
        m_listener = nullptr;
    }
}

void EcrSimpleDlg::stopQrListener()
{
    if (m_listener == nullptr)
        return;
    worker::DlgThread* t = m_listener;
    m_listener = nullptr;
    // The listener's loops watch this flag alone, so it must be set before stop(), which waits
    // without limit. No caller may hold m_lock here: the listener could be waiting for it in
    // deliverQrData.
    t->setStop(true);
    t->stop();
}

// Returns 0 both without a listener and while one has not begun to listen.
uint16_t EcrSimpleDlg::qrListenerPort() const { return m_listener != nullptr ? m_listener->boundPort() : 0; }

void EcrSimpleDlg::pumpMessages(int64_t milliseconds)
{
    try {
        const int64_t start = nowMillis();
        bool last = false;
        // Each turn handles messages once and sleeps 100 ms, so a wait overshoots a little: 1000
        // ms ends after about 1.1 seconds. Handlers run from inside this loop, so callers must
        // expect fields and flags to have changed when it returns.
        while (!last && !m_ending) {
            window().pumpOne();
            if (nowMillis() - start > milliseconds)
                last = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    } catch (...) {
    }
}

// ---- configuration group ----

void EcrSimpleDlg::loadPinpadSettings(const std::string& path)
{
    using basalt::utils::prop::AProperties;
    if (AProperties* global = basalt::utils::prop::getGlobalProperties())
        global->load(path);
    // The group shows only what this file holds.
    basalt::base::GRefPtr<AProperties> file = basalt::utils::prop::createProperties();
    const bool loaded = file.get() != nullptr && file->load(path);
    // Dereferences the property set, so each use needs it to be non-null: the flag above implies
    // that, and the baud rate tests it itself.
    auto get = [&file](const char* key) { return std::string(file->getProperty(key)); };
    if (loaded) {
        {
            Lock g(m_lock);
            // A value missing from the table shows as the first entry, and the next save then
            // writes "ipp320" in its place.
            const int type = indexOf(kPinpadTypes, 5, get("vantor.pinpad.type"));
            m_ppType = type < 0 ? 0 : type;
            const int line = indexOf(kLineTypes, 3, get("vantor.pinpad.line.type"));
            m_lineType = line < 0 ? 0 : line;
            // Remembers what the file holds, so that onLineTypeChanged can tell a real change from
            // the same item being chosen again.
            m_lineTypeRecorded = m_lineType;
            m_comPort = get("vantor.pinpad.port");
            m_tmTotal = std::atoi(get("prot.sess.tmout.total").c_str());
            m_tmPinpad = std::atoi(get("vantor.pinpad.timeout").c_str());
            m_tmPpRcv = std::atoi(get("vantor.pinpad.recv.tmout").c_str());
            m_tmHost = std::atoi(get("host.timeout").c_str());
            m_tid0 = get("vantor.pinpad.tid.0");
            // A missing key counts as "1", so the external dialog is on unless the file turns it
            // off.
            m_extDialog = std::atoi(std::string(file->getProperty("ui.dlg.pinpad", "1")).c_str()) != 0;
            m_lineIp = get("vantor.pinpad.line.ip");
            m_linePort = get("vantor.pinpad.line.port");
            m_1cStandart = std::atoi(get("vantor.pinpad.1s.standart").c_str());
            // Ten entries come from the keys numbered 0 to 9; the last two stay blank and are left
            // out of the list.
            for (int i = 0; i < 12; ++i) {
                CardIdEntry e;
                if (i < 10) {
                    const std::string key = "vantor.card.id." + std::to_string(i);
                    // The value holds up to three parts: "a,b,c" fills all three fields, while "a"
                    // alone leaves the second and third empty.
                    const GStringUtils::StringList pieces =
                        GStringUtils::split(file->getProperty(key.c_str(), "000000.notdef"), ",");
                    e.first = pieces[0];
                    e.second = pieces.size() > 1 ? std::string(pieces[1]) : std::string();
                    e.third = pieces.size() > 2 ? std::string(pieces[2]) : std::string();
                }
                m_cardIds[static_cast<size_t>(i)] = e;
            }
        }
        refillAidList();
    }
    Lock g(m_lock);
    // Assigned even when the file could not be loaded, unlike the other settings, which then keep
    // their earlier values.
    m_baud = file.get() != nullptr ? get("vantor.pinpad.baudrate") : std::string();
}

void EcrSimpleDlg::refillAidList()
{
    Control* list = window().control(IDC_AID);
    list->clearItems();
    // The item text built here must match the text built in onAidSelected exactly, because an
    // entry is found again by its text. The list is sorted, so an item's position says nothing
    // about its place in m_cardIds.
    for (const CardIdEntry& e : m_cardIds)
        if (!e.first.empty())
            list->addItem(GStringUtils::trim(e.first.c_str(), ' ') + "," +
                          GStringUtils::trim(e.second.c_str(), ' '));
    list->setSelection(0);
    onAidSelected();
}

void EcrSimpleDlg::onAidSelected()
{
    const std::string selected = window().control(IDC_AID)->selectedText();
    // The search does not stop at a match, so among entries with the same text the last one
    // supplies the AID text. Without a match the earlier text stays.
    for (const CardIdEntry& e : m_cardIds)
        if (GStringUtils::trim(e.first.c_str(), ' ') + "," + GStringUtils::trim(e.second.c_str(), ' ') ==
            selected)
            m_aidText = GStringUtils::trim(e.third.c_str(), ' ');
    UpdateData(false);
}

void EcrSimpleDlg::savePinpadSettings()
{
    UpdateData(true);
    Lock g(m_lock);
    // With nothing selected the index is -1, which must not reach the table; the first type is
    // written instead.
    const int type = m_ppType >= 0 && m_ppType < 5 ? m_ppType : 0;
    // The line type and the external dialog switch are not in this list, as their own handlers
    // write them. Card entries are not written at all.
    updateSettings(m_cfgPath, {{"vantor.pinpad.port", m_comPort},
                               {"host.timeout", std::to_string(m_tmHost)},
                               {"vantor.pinpad.recv.tmout", std::to_string(m_tmPpRcv)},
                               {"vantor.pinpad.timeout", std::to_string(m_tmPinpad)},
                               {"prot.sess.tmout.total", std::to_string(m_tmTotal)},
                               {"vantor.pinpad.tid.0", m_tid0},
                               {"vantor.pinpad.type", kPinpadTypes[type]},
                               {"vantor.pinpad.line.ip", m_lineIp},
                               {"vantor.pinpad.line.port", m_linePort},
                               {"vantor.pinpad.1s.standart", std::to_string(m_1cStandart)},
                               {"vantor.pinpad.baudrate", m_baud}});
}

void EcrSimpleDlg::onPinpadTypeChanged()
{
    UpdateData(true);
    {
        Lock g(m_lock);
        const std::string item = window().control(IDC_PP_TYPE)->selectedText();
        // The pinpad timeout is the same for all types, while the other three depend on the item's
        // text: the total is 90000 for "2.PAX", 310000 for "5.CASTLES" and 120000 for the rest.
        // Timeouts typed in earlier are replaced.
        m_tmPinpad = 50000;
        if (item == "2.PAX") {
            m_tmHost = 3000;
            m_tmPpRcv = 3000;
            m_tmTotal = 90000;
        } else if (item == "5.CASTLES") {
            m_tmHost = 35000;
            m_tmPpRcv = 35000;
            m_tmTotal = 310000;
        } else {
            m_tmHost = 35000;
            m_tmPpRcv = 35000;
            m_tmTotal = 120000;
        }
    }
    // Must come before the save, which starts by reading the controls and would otherwise store
    // the old timeouts.
    UpdateData(false);
    savePinpadSettings();
    loadPinpadSettings(m_cfgPath);
    refillOperations();
    UpdateData(false);
}

void EcrSimpleDlg::onLineTypeChanged()
{
    UpdateData(true);
    // Choosing the same item again writes nothing. After a real change the line type is written by
    // itself, because savePinpadSettings leaves it out, and the reload then brings the global
    // properties up to date.
    if (m_lineType != m_lineTypeRecorded) {
        m_lineTypeRecorded = m_lineType;
        const int line = m_lineType >= 0 && m_lineType < 3 ? m_lineType : 0;
        updateSettings(m_cfgPath, {{"vantor.pinpad.line.type", kLineTypes[line]}});
        savePinpadSettings();
        loadPinpadSettings(m_cfgPath);
    }
    UpdateData(false);
}

void EcrSimpleDlg::onExtDialogClicked()
{
    UpdateData(true);
    // Stores this one key at once; other edits in the group still wait for the Save button.
    updateSettings(m_cfgPath, {{"ui.dlg.pinpad", m_extDialog ? "1" : "0"}});
}

void EcrSimpleDlg::onChooseConfig()
{
    UpdateData(true);
    CSelectFolderDialog chooser(CSelectFolderDialog::MODE_FILE, m_cfgPath, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                                "Cfg Files(*.cfg)| *.cfg|All Files(*.*)|*.*|", &window());
    chooser.setTitle("Выбор файла конфигурации");
    if (chooser.DoModal() == IDOK) {
        {
            Lock g(m_lock);
            m_cfgPath = chooser.GetPathName();
        }
        // Shows the chosen path even if the file cannot be loaded, since loadPinpadSettings
        // refreshes the controls only after a successful load.
        UpdateData(false);
        loadPinpadSettings(m_cfgPath);
    }
    refillOperations();
}

} // namespace kassomat
