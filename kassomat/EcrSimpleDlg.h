// The main dialog of the demonstration program: composes cash-register
// requests, runs them through the payment library (synchronously, on a worker
// thread through the asynchronous interface, or in a cycle), shows the answer,
// receipt and result parameters, edits the pin-pad settings of the
// configuration file and listens for QR data.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kassomat/CDialog.h"
#include "kassomat/COutCtl.h"
#include "kassomat/DlgThread.h"
#include "kassomat/KassoSession.h"
#include "kassomat/OperationTables.h"
#include "kassomat/RequestComposer.h"
#include "kassomat/VantorApi.h"

namespace kassomat {

// Posted to the dialog: wParam not 0 refreshes the controls from the members.
constexpr uint32_t WM_KASSO_REFRESH = 1425;
// Posted by the worker: log texts it left are written on the UI thread.
constexpr uint32_t WM_KASSO_LOG = 1426;
// Posted from any thread (a signal, a terminal that hung up): the dialog ends
// as its exit button ends it, once a run under way has ended.
constexpr uint32_t WM_KASSO_CLOSE = 1428;

// Three texts of one "vantor.card.id.N" setting.
struct CardIdEntry {
    std::string first, second, third;
};

class EcrSimpleDlg : public CDialog, public OperationListHost, public worker::DlgThreadOwner {
public:
    enum { IDD = 103 };
    enum : int {
        // operation parameters
        IDC_PROTOCOL = 1003,
        IDC_ECR = 1005,
        IDC_OPERATION = 1013,
        IDC_RECEIPT = 1008,
        IDC_RECEIPT_INC = 1069,
        IDC_EXT_RECNUM = 1076,
        IDC_TO_ASCII = 1079,
        IDC_TO_PDF = 1085,
        IDC_USE_ORDER = 1074,
        IDC_ORDER = 1030,
        IDC_AMOUNT = 1010,
        IDC_AMOUNT_INC = 1065,
        IDC_EC_AMOUNT = 1021,
        IDC_CURRENCY = 1062,
        IDC_USE_GUESTS = 1075,
        IDC_GUESTS = 1046,
        IDC_USE_CCODE = 1070,
        IDC_CCODE = 1068,
        IDC_DISCOUNT = 1061,
        IDC_BASKET = 1024,
        IDC_RRN = 1015,
        IDC_AUTH_CODE = 1032,
        // run, answer and session area
        IDC_LOG = 1050,
        IDC_QR_DATA = 1057,
        IDC_HASH = 1099,
        IDC_RESULT_PARAMS = 1060,
        IDC_ANSWER = 1053,
        IDC_WAIT_SLICE = 1120,
        IDC_QR_ON = 1094,
        IDC_QR_PORT = 1101,
        IDC_ASYNC = 1071,
        IDC_SESSION = 1063,
        IDC_CYCLE = 1066,
        IDC_VERSION = 1037,
        IDC_CFG_PATH = 1051,
        // buttons
        IDC_RUN = 1012,
        IDC_EXIT = 2,
        IDC_LAST_DOC = 1058,
        IDC_CREATE = 1044,
        IDC_RELEASE = 1047,
        IDC_RESET = 1064,
        IDC_STOP = 1054,
        IDC_CHOOSE_CFG = 1052,
        IDC_SAVE = 1121,
        // configuration group
        IDC_CFG_GROUP = 1139,
        IDC_PP_TYPE = 1109,
        IDC_TID0 = 1122,
        IDC_COM_PORT = 1100,
        IDC_BAUD = 1104,
        IDC_LINE_TYPE = 1124,
        IDC_LINE_IP = 1133,
        IDC_LINE_PORT = 1096,
        IDC_1C_STD = 1135,
        IDC_TM_TOTAL = 1111,
        IDC_TM_PINPAD = 1113,
        IDC_TM_PP_RCV = 1114,
        IDC_TM_HOST = 1117,
        IDC_EXT_DIALOG = 1127,
        IDC_AID = 1108,
        IDC_AID_TEXT = 1138,
    };
    static constexpr int SC_ABOUT = 16;

    static pv::dlg::DialogTemplate dialogTemplate();

    // 'programPath' gives the base name of the log file and the title.
    EcrSimpleDlg(VantorApi& api, const std::string& programPath);
    ~EcrSimpleDlg() override;

    // Session of the library (OperationListHost).
    bool createSession(bool releaseFirst) override;
    bool releaseSession() override;
    void refreshControls() override;

    std::string runRequest(const std::string& request);
    std::string runRequestAsync(const std::string& request);
    std::string buildRequest();
    void deliverQrData(int length, const char* text, bool qrBox) override;

    // Configuration group.
    void loadPinpadSettings(const std::string& path);
    void savePinpadSettings();

    // Worker threads and the message pump.
    void startWorker();
    void stopWorker();
    void startQrListener();
    void stopQrListener();
    void pumpMessages(int64_t milliseconds);

    // Writes to the output log; from the worker the text reaches the log
    // through the dialog's queue.
    void logText(const std::string& text);

    int32_t sessionId() const { return m_session.id(); }
    COutCtl& outLog() { return m_log; }
    const std::vector<CardIdEntry>& cardIds() const { return m_cardIds; }
    // The QR listener's port once it listens (0 while none runs).
    uint16_t qrListenerPort() const;
    bool qrListenerRunning() const { return m_listener != nullptr; }
    // A run ("Выполнить") in progress (UI thread).
    bool busy() const { return m_busy; }
    // From any thread: cancels a run under way, releases the session and
    // ends the dialog (WM_KASSO_CLOSE).
    void requestClose() { window().post(WM_KASSO_CLOSE, 0, 0); }
    // Sees the dialog's messages before the dialog does (scripts); true
    // swallows the message.
    void setMessageHook(std::function<bool(pv::dlg::Msg&)> hook) { m_messageHook = std::move(hook); }

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool save) override;
    void OnCancel() override;
    bool OnCommand(int id, int code) override;
    bool PreTranslateMessage(pv::dlg::Msg& m) override;

private:
    // DlgThreadOwner
    void runWorkerRequest() override;

    void onRun();
    void runSync();
    // One request on the worker thread; the answer it left.
    std::string runWorkerOnce(bool oneMoreSlice);
    void runOnWorker();
    void runCycle();
    void waitForWorker(bool oneMoreSlice);
    void onStop();
    void onCloseRequest();
    static constexpr uint32_t kCloseRetryTimer = 1428;
    void onLastDoc();
    void onReset();
    void onPinpadTypeChanged();
    void onLineTypeChanged();
    void onExtDialogClicked();
    void onChooseConfig();
    void refillAidList();
    void onAidSelected();
    void refillOperations();
    void applyRrnRule();
    void applyProtocol17Rule();
    void applySessionButtons();
    void applyFollowRules();
    bool onUiThread() const { return std::this_thread::get_id() == m_uiThread; }
    void postRefresh();

    VantorApi& m_api;
    KassoSession m_session;
    COutCtl m_log;
    std::string m_programPath;
    std::thread::id m_uiThread;

    // Members shared by the worker and the UI thread.
    mutable std::recursive_mutex m_lock;
    EcrRequestFields m_req;
    bool m_incReceipt = true;
    bool m_extRecNumber = false;
    bool m_toAscii = false;
    bool m_toPdf = false;
    bool m_incAmount = false;
    std::string m_authCode;
    std::string m_resultParams;
    std::string m_answer;
    int32_t m_waitSlice = 5000;
    bool m_qrOn = false;
    std::string m_qrPort = "17888";
    bool m_async = false;
    bool m_keepSession = false;
    bool m_cycle = false;
    std::string m_versionText = "Ver:0.0.0.0";
    std::string m_cfgPath;
    std::string m_lastAmount = "101";
    std::string m_workerRequest;
    std::string m_workerAnswer;
    std::vector<std::string> m_pendingLog;
    std::atomic<bool> m_cancelRequest{false};
    bool m_ending = false;  // the dialog ends: message pumps stop

    // Configuration group (UI thread).
    int m_ppType = 0;
    std::string m_tid0, m_comPort, m_baud, m_lineIp, m_linePort;
    int m_lineType = 0;
    int m_lineTypeRecorded = -1;
    int32_t m_1cStandart = 4000;
    int32_t m_tmTotal = 0, m_tmPinpad = 0, m_tmPpRcv = 0, m_tmHost = 0;
    bool m_extDialog = false;
    std::vector<CardIdEntry> m_cardIds = std::vector<CardIdEntry>(12);
    std::string m_aidText;

    bool m_busy = false;
    std::function<bool(pv::dlg::Msg&)> m_messageHook;
    worker::DlgThread* m_worker = nullptr;
    worker::DlgThread* m_listener = nullptr;
};

} // namespace kassomat
