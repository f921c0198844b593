// Link layer of the nlk pin-pad driver: the session binding with its state
// object and family receipt, the choice of the pin-pad address, the sending of
// one framed message, the reading of one message with its deadlines, and the
// device restart with its operator warning. The concrete driver (PrNlkMain)
// opens and closes the device and runs the exchange.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framework/base/GBaseObj.h"
#include "prot/base/AProtObj.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/pinpad/common/PpAnswerCheck.h"
#include "prot/io/APrAddr.h"
#include "prot/impl/pinpad/nlkbase/MsgNlkObj.h"
#include "prot/impl/pinpad/nlkbase/PrNlkReceipt.h"
#include "prot/impl/pinpad/nlkbase/ProtNlkState.h"

namespace basalt::logger {
class LogHelper;
}

namespace prot::impl::pinpad::nlkbase {

class APrNlkBase : public prot::base::AProtObj {
public:
    using EcrDataRequest = prot::impl::ecr::EcrDataRequest;
    using MsgRef = basalt::base::GRefPtr<MsgNlkObj>;
    using AddrRef = basalt::base::GRefPtr<prot::base::APrAddr>;

    static constexpr const char CLASS_NAME[] = "APrNlkBase";
    const char* getClassName() const override { return CLASS_NAME; }

    // Receive buffers of one message.
    static constexpr int32_t HDR_BUF_SIZE = 256;
    static constexpr int32_t HDR_VAL_BUF_SIZE = 64;
    static constexpr int32_t BODY_BUF_SIZE = MsgNlkObj::BODY_BUF_SIZE;
    // Send time-out of every message.
    static constexpr int32_t SEND_TMOUT = 5000;
    // What the pin pad sent before a request is read off until the line has
    // been quiet this long, for at most STALE_DRAIN_MAX_MS.
    static constexpr int32_t STALE_QUIET_MS = 100;
    static constexpr int32_t STALE_DRAIN_MAX_MS = 2000;
    // The operator warning of a device restart and its timing.
    static constexpr const char RESTART_WARNING[] =
        "ВНИМАНИЕ!\r\nПинпад не отвечает!\r\nПерегрузите пинпад!\r\nПовторите операцию!\r\n";
    static constexpr int RESTART_SHOW_MS = 1000;
    static constexpr int RESTART_WAIT_MS = 5000;
    // Result codes and texts of this layer.
    static constexpr int32_t CODE_NO_PARAMS = 981;
    static constexpr int32_t CODE_NO_ADDRESS = 956;
    static constexpr const char TEXT_NO_ADDRESS[] = "Error,getPpNlkAddress!";
    static constexpr int32_t CODE_RESP_TMOUT = 912;
    static constexpr const char TEXT_RESP_TMOUT[] = "Error1,recvMsgFromPpNlk, THE RESPONSE TIME HAS EXPIRED!";
    static constexpr int32_t CODE_LINE_LOST = 996;
    static constexpr const char TEXT_LINE_LOST[] = "The line to the pin pad is lost";
    static constexpr int32_t CODE_NOT_DEF = 950;
    static constexpr const char TEXT_NOT_DEF[] = "Error not def!";
    static constexpr int32_t CODE_EXCEPTION = 981;
    static constexpr const char TEXT_EXCEPTION[] = "Unhandled exception!";
    // First line of the image built from the answer's members.
    static constexpr const char IMAGE_HEAD[] = "===================";

    // Reader end states.
    enum EnRecvState : int32_t {
        enRecvStart = 0,
        enRecvHdrName = 1,
        enRecvHdrValue = 2,
        enRecvBody = 3,
        enRecvEndOperation = 4,
        enRecvEndDevError = 5,
        enRecvEndOverflow = 6,
        enRecvEndFailed = 7,
    };

    explicit APrNlkBase(int32_t protId);
    ~APrNlkBase() override;

    // Binds the session, makes the state object and finds the family
    // receipt; false without a session.
    bool initInstance(prot::sess::ASessObj* sess) override;
    // Both only log and answer false; the concrete driver opens and closes.
    bool connect(prot::base::APrAddr* addr, int32_t nTimeOut) override;
    bool disconnect() override;

    // The pin-pad address of the session's link parameters; empty on failure
    // (981 without link parameters, 956 without an address of the kind).
    AddrRef getPpNlkAddress();
    // Sends the message's framed bytes (5000 ms); the count sent, 0 without a
    // device or when nothing went, a negative device code on failure.
    int32_t sendNlkMsgToPp(int32_t step, MsgNlkObj* message, int32_t tmout);
    // Reads one message: the operation message, or what the reader holds when
    // it stops; empty after a give-up (912) or without a device.
    MsgRef recvNlkMsgFromPp(int32_t step, int32_t byteTmOut);
    // Warns the operator (unless "ui.dlg.pinpad" is 0) and restarts the
    // serial port; answers the restart's result (false).
    bool devRestart();

    // ---- results (everything goes to the family receipt)
    // A status message: logged only; false.
    bool doNlkHndlStatus();
    // An operation message: 950 "Error not def!" first, then the members;
    // false.
    bool doHndlResult();
    // Takes the members of the incoming message into the receipt; true.
    bool assignResParams();
    // The receipt image from the text of "slip" (lines split at the escaped
    // "\r\n", each ended by CR LF); false.
    bool parseResRec(const char* text);
    // The receipt result of a "responseCode" text: the pin-pad result table's
    // row for a strict integer, else the table's end row (996).
    void setPpResponseCode(const char* value);
    // The answer received weighed against the request sent (the answer
    // check of every family); found holds the members as the check read
    // them, which are the ones recorded.
    prot::impl::pinpad::PpAnswerVerdict checkAnswer(prot::impl::pinpad::PpAnswerFields& found);
    // An empty reading of the operation answer's members.
    static prot::impl::pinpad::PpAnswerFields newAnswerFields();
    // Reads off and drops whatever the pin pad sent before this request
    // goes out (a late answer to an earlier one is no answer to it); the
    // count of bytes dropped.
    int32_t dropStaleInput();

    // The operation deadline of a cash-register operation (ms).
    static int32_t getOperDeadline(int32_t ecrOper);

    // ---- accessors
    ProtNlkState* getState() const { return m_pState.get(); }
    PrNlkReceipt* getReceipt() const { return m_pReceipt; }
    EcrDataRequest* getRequest() const { return m_pRequest.get(); }
    void setRequest(EcrDataRequest* request) { m_pRequest = request; }
    MsgNlkObj* getMsgOut() const { return m_pMsgOut.get(); }
    MsgNlkObj* getMsgIn() const { return m_pMsgIn.get(); }
    // The end state of the last read.
    int32_t getLastRecvState() const { return m_nLastRecvState; }

protected:
    // The cash-register operation of the request (taken from the session when
    // no request was set); 0 without one.
    int32_t getReqOper();
    // Records a result in the family receipt (nothing without one).
    void setReceiptResult(int32_t code, const char* text);
    // An amount as the answer check read it (kopecks) into the receipt
    // parameter; one it could not read is logged with its text and not taken.
    void setCheckedAmount(basalt::logger::LogHelper& scope, int32_t param, const std::optional<std::string>& kopecks,
                          const String& roubles);

    basalt::base::GRefPtr<ProtNlkState> m_pState;
    basalt::base::GRefPtr<EcrDataRequest> m_pRequest;
    PrNlkReceipt* m_pReceipt = nullptr;
    MsgRef m_pMsgOut;
    MsgRef m_pMsgIn;
    int32_t m_nLastRecvState = enRecvStart;
};

// The members of an operation answer the check reads, and their count.
const prot::impl::pinpad::PpAnswerField* getNlkAnswerMembers(size_t& count);

} // namespace prot::impl::pinpad::nlkbase
