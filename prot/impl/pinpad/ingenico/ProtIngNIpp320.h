// The Ingenico pin-pad driver (protocol id 212, pin-pad types "ipp320" and
// "castles"). One run is one cash-register operation: the driver opens the
// link to the pin pad, sends the opening request, then answers the pin pad's
// commands one by one until the pin pad ends the transaction, the link
// fails, the session runs out of time or the operator cancels. Outcomes
// reach the session through its error handler, the family receipt and the
// status events of the driver.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "prot/impl/pinpad/common/PpAnswerCheck.h"
#include "prot/impl/pinpad/common/PpRequestCheck.h"
#include "prot/io/APrAddr.h"
#include "prot/impl/pinpad/ingenico/AProtIngBase.h"
#include "prot/impl/pinpad/ingenico/CmdRespData.h"

namespace prot::impl::host::svhyper {
class ProtHyperHostParams;
}

namespace pv {
class KeySource;
}

namespace prot::impl::pinpad::ingenico {

// Steps of the driver's main loop.
enum EnIngStep : int32_t {
    enIngStepNotDef = 0,
    enIngStepInitial = 1,
    enIngStepPrepParams = 2,
    enIngStepConnPos = 3,
    enIngStepDiscPos = 4,
    enIngStepConnPc = 5,
    enIngStepDiscPc = 6,
    enIngStepExchPc = 7,
    enIngStepRespPc = 8,
    enIngStepReqToPos = 9,
    enIngStepFirstCmd = 10,
    enIngStepNextCmd = 11,
    enIngStepProcCmd = 12,
    enIngStepRespToPos = 13,
    enIngStepPosBreak = 14,
    enIngStepMsgOut = 15,
    enIngStepDlgOut = 16,
    enIngStepConnParams = 17,
    enIngStepConnPc2 = 18,
    enIngStepDiscPc2 = 19,
    enIngStepEndTrans = 20,
    enIngStepErrEnd = 21,
    enIngStepCount = 22,
};

struct IngStepRow {
    int32_t nId;
    const char* pszNameRu;
    const char* pszNameEn;
};

// The row of a step; an id outside the table gives row 0. Never null.
const IngStepRow* getIngStateName(int32_t step);

class ProtIngNIpp320 : public AProtIngBase {
public:
    static constexpr const char CLASS_NAME[] = "ProtIngNIpp320";
    const char* getClassName() const override { return CLASS_NAME; }

    static constexpr int32_t PROT_ID = 212;
    // Error groups of the session's error handler.
    static constexpr int ERR_GROUP_CODE = 901;
    static constexpr int ERR_GROUP_DETAIL = 905;
    // Result codes the loop reports.
    static constexpr int32_t RC_POS_BREAK = 966;
    static constexpr int32_t RC_RECV_ERR = 968;
    static constexpr int32_t RC_TIMEOUT = 969;
    static constexpr int32_t RC_PORT_ERR = 970;
    static constexpr int32_t RC_USER_REFUSE = 977;
    static constexpr int32_t RC_NO_DEV_ANSWER = 996;
    static constexpr int32_t RC_CARD_NOT_SERVED = 305;
    static constexpr int32_t RC_NO_LINK_PARAMS = 981;
    static constexpr int32_t RC_NO_ADDRESS = 956;
    // Operations the loop treats specially.
    static constexpr int32_t OPER_SETTLEMENT = 4;
    static constexpr int32_t OPER_BALANCE = 11;
    static constexpr int32_t OPER_CARD_READ = 20;
    static constexpr int32_t OPER_CARD_READ_OLD = 44;
    static constexpr int32_t OPER_ECHO_TEST = 24;
    static constexpr int32_t OPER_TMS_ID = 39;

    explicit ProtIngNIpp320(int32_t protId = PROT_ID);
    ~ProtIngNIpp320() override;

    bool initInstance(prot::sess::ASessObj* sess) override;
    // One operation to its end; outcomes reach the session.
    bool execProtocol() override;

    // The pin-pad address of the session's link parameters, or none.
    basalt::base::GRefPtr<prot::base::APrAddr> getDevParams();
    // Reads, dispatches and answers one command; true when the answer sent
    // is not ER.
    bool receiveCommand(int32_t tmOutMs);
    // True when the operation must be treated as out of time.
    bool checkingForSessionTermination();
    // Reports the outcome after the pin pad's ENDTR; always false.
    bool workENDTR();

    // Records the request in the receipt, builds and sends the opening
    // request; true when the device accepted the frame.
    // Reports a request the driver cannot run (no operation of its own, a
    // missing, zero or oversized amount) and answers true; nothing has gone
    // to the pin pad then.
    bool refuseRequest();
    // What the driver can run: its operations (with standAlone those of the
    // stand-alone table too) under the checks every driver makes.
    static prot::impl::pinpad::PpRequestRules requestRules(bool standAlone);
    bool doInitiateTrans(int32_t tmOutMs);
    // Handles the last command and sets the answer.
    void dispatchCommand();

    // ---- command handlers of this unit
    CmdRespData doCmdStoreRC(CmdRespData resp);
    CmdRespData doCmdPrint(CmdRespData resp);
    CmdRespData doCmdOpDat(CmdRespData resp);
    CmdRespData doCmdEndTr(CmdRespData resp);

    // ---- transaction data
    // GETTAGS: the items of the running operation, built from the request.
    CmdRespData doCmdGetTags(CmdRespData resp);
    // SETTAGS and TRANSACTIONDATA: the received items into the receipt.
    CmdRespData doCmdSetTags(CmdRespData resp);
    // PASSRQ: the six password-dialog parameters, each ended by ESC.
    CmdRespData doCmdDlgParams(CmdRespData resp);
    // PASSRES: the password result into parameter 47.
    CmdRespData doCmdPassResult(CmdRespData resp);
    // PHONENUMBER: the phone number into parameter 47.
    CmdRespData doCmdPhoneNumber(CmdRespData resp);

    // ---- host bridge
    // A new host link for the request's operation (terminal-management for
    // 28, 29, 35, 36; ISO 8583 otherwise), bound to the session.
    basalt::base::GRefPtr<prot::base::AProtObj> createHostProt();
    // A new host link made the driver's one and connected to the host
    // address; false (999 recorded) when it cannot be.
    bool connectToHost();
    bool isConnectedToHost();
    // The link's disconnect result; false without a link.
    bool disconHost();
    CmdRespData doCmdConnectToHost(CmdRespData resp);
    CmdRespData doCmdDisconnectHost(CmdRespData resp);
    CmdRespData doCmdIOCtrl(CmdRespData resp);
    CmdRespData doCmdWrite(CmdRespData resp);
    CmdRespData doCmdWriteTms(CmdRespData resp);
    CmdRespData doCmdRead(CmdRespData resp);
    CmdRespData doCmdReadTms(CmdRespData resp);
    // The test check on a host answer (no caller): true when test point 1
    // is set for a purchase and the answer holds "0210".
    bool testHostAnswer(const basalt::base::GCharBuffer& answer);
    prot::base::AProtObj* getHostLink() const { return m_pHostLink.get(); }
    // The I/O time-out a READ used last (one value for the process).
    static int32_t getLastIoTmOut();
    // Makes the link the driver's host link; the one it replaces is
    // disconnected first.
    void replaceHostLink(const basalt::base::GRefPtr<prot::base::AProtObj>& link);

    // Records a response code of the operation in the receipt.
    void setRespCode(int32_t code);
    // Weighs what the pin pad answered (the tags, the response codes)
    // against the request: an approval the answer does not plainly give is
    // recorded and reported with the check's code instead.
    void checkAnswer();
    // What the request asked, as the answer check compares it.
    prot::impl::pinpad::PpAnswerRequest answerRequest() const;
    // The answer's fields read since the opening request was sent.
    const prot::impl::pinpad::PpAnswerFields& getAnswerFields() const { return m_answerFields; }
    // True once the transaction of this request has begun: for an
    // operation that charges or pays out money, the balance request and the
    // card reads, with BEGINTR or any command but STORERC, ENDTR and PRINT
    // after the request; for every other operation with the first command
    // after the request.
    bool isRequestTaken() const { return m_bReqTaken; }
    // Whether the operation's transaction begins only with BEGINTR or a
    // command other than STORERC, ENDTR and PRINT.
    static bool beginsWithTransaction(int32_t oper);
    // The PRINTs held before the transaction began, handled now in order.
    void replayHeldPrints();
    // Whether a STORERC's code approves, read by the answer table's row.
    bool storeRcApproves(const String& text) const;
    // The quiet the line must keep before the request goes, and the bound
    // of that wait (ms).
    static constexpr int32_t STALE_QUIET_MS = 100;
    static constexpr int32_t STALE_DRAIN_MAX_MS = 2000;
    // The formed-receipt announcement (print count above 0, state below 21,
    // an image): status 21 with the image, state 21.
    void announceReceiptFormed();

    // ---- housekeeping and operator
    // TIMESYNC: the session's start time as DDMMYYYY, ESC, HH:MM.
    CmdRespData doCmdTime(CmdRespData resp);
    // DEVICEOPEN: "OK:" and the host channel number.
    CmdRespData doOpen(CmdRespData resp);
    // PING: "CANCEL" once a cancel is pending for a purchase, refund or
    // pre-authorisation, "OK" otherwise.
    CmdRespData doCmdPing(CmdRespData resp);
    // SPRESULT: the result of a special command.
    CmdRespData doCmdSPResult(CmdRespData resp);
    // MF:START and MF:OK: the end of a contactless memory-card session.
    CmdRespData doCmdMfSession(CmdRespData resp);
    CmdRespData doCmdMfOk(CmdRespData resp);
    // STATUS: the pin pad's display text as a protocol status.
    CmdRespData doCmdStatus(CmdRespData resp);
    // WARNING: the text as a status, then a pause.
    CmdRespData doCmdWarning(CmdRespData resp);
    // MENU and YESNO: the session's dialog; the answer "%d:".
    CmdRespData doCmdMenu(CmdRespData resp);
    CmdRespData doCmdYesNo(CmdRespData resp);
    // DATAENTRY: a yes (1) or no (0) key at the console within the wait.
    CmdRespData doCmdDataEntry(CmdRespData resp);
    // The keys DATAENTRY reads; without one it reads the process console.
    void setKeySource(std::shared_ptr<pv::KeySource> keys);
    static constexpr int32_t WARNING_PAUSE_MS = 3000;
    static constexpr int32_t DATA_ENTRY_WAIT_MS = 5000;

    // ---- accessors
    int32_t getCmdIdPrev() const { return m_nCmdIdPrev; }
    int32_t getCmdIdAct() const { return m_nCmdIdAct; }
    int32_t getPrintCount() const { return m_nPrintCount; }
    int32_t getRecvFailCount() const { return m_nRecvFailCount; }
    int32_t getReadCount() const { return m_nCntRead; }
    int32_t getWriteCount() const { return m_nCntWrite; }
    prot::impl::host::svhyper::ProtHyperHostParams* getHostParams() const { return m_pHostParams; }
    bool isRestartSessTimer() const { return m_bRestartSessTimer != 0; }
    void setRestartSessTimer(bool on) { m_bRestartSessTimer = on ? 1 : 0; }

protected:
    // The params of the last command as text (up to the first zero byte).
    String getParamsText() const;
    // Closes the bridged host link, when there is one.
    void closeHostLink();
    // The request's operation (0 without a request).
    int32_t getOper() const;

    int32_t m_nCmdIdPrev = 0;
    int32_t m_nCmdIdAct = 0;
    int32_t m_nCntRead = 0;
    int32_t m_nCntWrite = 0;
    int32_t m_nPrintCount = 0;
    int32_t m_nRecvFailCount = 0;
    // Why the last receive brought no command, for the request's end.
    String m_sRecvFailCause;
    prot::impl::host::svhyper::ProtHyperHostParams* m_pHostParams = nullptr;
    uint8_t m_bRestartSessTimer = 0;
    String m_sConnParamsPrev;
    String m_sConnParamsAct;
    std::shared_ptr<pv::KeySource> m_pKeySource;
    prot::impl::pinpad::PpAnswerFields m_answerFields;
    bool m_bReqTaken = false;
    // Before the transaction began: a STORERC that approves nothing came,
    // an approving one was dropped, the PRINTs that wait for what follows.
    bool m_bDeclineBeforeBegin = false;
    bool m_bStaleApproval = false;
    std::vector<basalt::base::GRefPtr<MsgIngFromPos>> m_heldPrints;
    // The operation code the opening request sent, and the RRN GETTAGS sent.
    String m_sSentOper;
    String m_sSentRrn;
    // The pin pad's line, and whether anything of this run may have left
    // bytes of its own on it (a failed read, a cancel).
    std::string m_sLineName;
    bool m_bLineFault = false;
};

} // namespace prot::impl::pinpad::ingenico
