// Base of the Unipos pin-pad driver: the link layer to the pin pad (single
// STX frames, multi-block SOH messages, the ACK/NAK/EOT control bytes, the
// sender and the receiver), the members the driver, the host relay and the
// result handling share, and the result handling itself (the pin pad's
// result message turned into the request's result, receipt parameters and
// receipt text).
#pragma once

#include <cstdint>
#include <map>

#include "framework/base/GCharBuffer.h"
#include "prot/base/AProtObj.h"
#include "prot/base/KPrObjHelper.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/pinpad/unipos/MsgUniObj.h"
#include "prot/impl/pinpad/unipos/ProtUniposReceipt.h"
#include "prot/impl/pinpad/unipos/ProtUniposState.h"
#include "prot/impl/pinpad/unipos/UniAnswerFields.h"
#include "prot/impl/pinpad/unipos/UniposTables.h"
#include "prot/io/APrAddr.h"

namespace prot::impl::host::svhyper {
class ProtHyperHostParams;
}

namespace prot::impl::pinpad::unipos {

// Steps of one receive.
enum EnUniMpStep : int32_t {
    enMpStepWaitStart = 0,
    enMpStepSTX = 1,
    enMpStepSOH = 2,
    enMpStepOneBlockModeWaitEnd = 3,
    enMpStepBlkHeader = 4,
    enMpStepFirstBlkBody = 5,
    enMpStepBlkNextDataBody = 6,
    enMpStepErrCrc = 7,
    enMpStepAckBack = 8,
    enMpStepEnd = 9,
    enMpStepErrTmOut = 10,
    enMpStepErrDevice = 11,
};

// The two entries of a block header; -1 until parsed.
struct UniBlkHeader {
    int32_t nFld01Data = -1;
    int32_t nFld02Data = -1;
};

// Bookkeeping of the blocks of one receive.
struct UniMpBlkInfo {
    int32_t nOffsetBlkHeaderLen = 3;
    int32_t nBlkHeaderLen = 0;
    int32_t nOffsetBlkData = 0;
    int32_t nBlkCount = 0;
};

// A message with its companion buffer.
struct UniposMsgPair {
    basalt::base::GRefPtr<MsgUniObj> msg;
    basalt::base::GRefPtr<basalt::base::GCharBuffer> buf;
};

class AProtUniposBase : public prot::base::AProtObj {
public:
    using MsgRef = basalt::base::GRefPtr<MsgUniObj>;
    using EcrDataParams = prot::impl::ecr::EcrDataParams;
    using EcrDataRequest = prot::impl::ecr::EcrDataRequest;

    static constexpr const char CLASS_NAME[] = "AProtUniposBase";
    const char* getClassName() const override { return CLASS_NAME; }

    // Error group of the session's error handler.
    static constexpr int ERR_GROUP = 901;
    // Write time-out of frames and control bytes.
    static constexpr int32_t SEND_TMOUT = 5000;
    // Operation 51 (terminal information) reads each byte this long.
    static constexpr int32_t OPER_TERMINFO = 51;
    static constexpr int32_t TERMINFO_BYTE_TMOUT = 10000;
    // More ACKs than this since the last other control byte make a bad
    // frame end the receive as silent.
    static constexpr int32_t ACK_SILENT_LIMIT = 3;
    // A frame whose CRC is wrong gets a NAK and is awaited again, at most
    // this many times in one receive; one more ends the receive without a NAK.
    static constexpr int32_t BAD_FRAME_LIMIT = 3;

    explicit AProtUniposBase(int32_t protId);
    ~AProtUniposBase() override;

    bool initInstance(prot::sess::ASessObj* sess) override;
    // Opens nothing: false (scope error -2 with an address, -1 without).
    bool connect(prot::base::APrAddr* addr, int32_t nTimeOut) override;
    bool disconnect() override;

    // ---- link layer
    // One control byte; the device's answer, -1 without a device.
    int sendAckNak(unsigned char byte);
    // The message's frame; the count sent, 0 when nothing went.
    int snd(int32_t step, MsgUniObj* msg, int32_t tmOut);
    // One received item (control byte, single frame or multi-block
    // message); empty when nothing started before the receive ended.
    MsgRef recvMPack(int32_t step, int32_t tmOut);
    // The block header of a block whose data starts at data (frame offset 3).
    UniBlkHeader parseBlkHeader(prot::base::KPrObjHelper& helper, const unsigned char* data, int32_t length);
    // What a byte time-out means: 1 device broken, 2 time is over, 3 pin-pad
    // timer out, 4 byte timer out, 0 go on.
    int handleRecvError(prot::base::KPrObjHelper& helper, UniMpBlkInfo& blk, basalt::io::IDevice* device);
    bool isRecvTimeOver(int32_t step);
    // The receive may take another byte: the session goes on and, while
    // hunting for a start byte, the receive limit (once started) has time
    // left.
    bool recvMayGoOn(bool hunting);
    void setMpStep(int32_t step);
    int32_t getMpStep() const { return m_enMpStepAct; }
    int32_t getMpStepPrev() const { return m_enMpStepPrev; }
    // A single-frame receiver (blocks come as frames of their own).
    MsgRef rcv(int32_t step, int32_t tmOut);
    // One byte read with the time-out; the byte or the device's answer.
    int recvAckNak(int32_t tmOut);
    // A wait of waitMs no longer than the session has left where its total
    // bounds the operation (0 once it has run out): every read of the pin
    // pad and of its host waits so long.
    int32_t sessWait(int32_t waitMs);

    // ---- link parameters
    // The pin-pad address of the session's link parameters; empty on failure.
    basalt::base::GRefPtr<prot::base::APrAddr> getDevParams();

    // ---- result handling
    bool doResultHndl(MsgUniObj* msg);
    // The operation code (field 25) of the request sent to the pin pad: a
    // result counts only when it carries the same one.
    void setSentOpCode(int32_t code) { m_nSentOpCode = code; }
    // Keeps the fields of the request sent that its result is weighed
    // against (operation, amount, currency, RRN) and its operation code.
    void setSentRequest(const MsgUniObj& sent);
    // What the request sent asks of its result, for the answer check.
    prot::impl::pinpad::PpAnswerRequest getUniAnswerRequest() const;
    // Whether the result's status (field 39) is one the result handling
    // turns into an approval.
    bool statusApproves(const prot::impl::pinpad::PpAnswerFields& found) const;
    int32_t getTrRetCode(MsgUniObj* msg);
    bool setTrResult(int32_t status, MsgUniObj* msg);
    bool setTrReceipt(int32_t status, const KPrUniFld& fld90);
    bool doParseFied86(const KPrUniFld& fld86);
    // The request's result through the session, then on the receipt.
    void setRetCode(int32_t code, const char* text);
    // The pin-pad-silent warning; the device restart's answer.
    bool devRestart();
    // Closes the pin pad's host connection of the relay at the end of the
    // operation: false without a host link, else the link's answer.
    bool disconHost();

    // ---- host relay
    // A new host link bound to the session: the terminal-management link
    // for the operations 28, 29 and 36, the ISO 8583 link otherwise.
    basalt::base::GRefPtr<prot::base::AProtObj> createHostProt();
    bool isConnectedToHost();
    // A fresh host link connected to the host parameters' address (three
    // attempts); a failure reports 999.
    bool connectToHost();
    // The pin pad's connect command with its address texts.
    bool doCmdConnectToHost(const String& ip, const String& port);
    // Disconnects the host link when there is one; true.
    bool doCmdDisconnectHost();
    // One receive from the host, at most HOST_BLOCK_MAX bytes; empty without
    // a connected link, 0 bytes (and 968 reported) when the receive failed.
    basalt::base::GRefPtr<basalt::base::GCharBuffer> doCmdRead(int32_t tmOut);
    // One send of the whole buffer to the host; false when it did not go.
    bool doCmdWriteToHost(const basalt::base::GCharBuffer& data);
    // A relay failure: the session's error handler, then the receipt.
    void setErrCode(int32_t code);
    static constexpr int32_t HOST_BLOCK_MAX = 4048;
    static constexpr int32_t HOST_CONNECT_TRIES = 3;

    // ---- accessors
    ProtUniposState* getState() const { return m_pState.get(); }
    ProtUniposReceipt* getReceipt() const { return m_pReceipt; }
    EcrDataRequest* getRequest() const { return m_pRequest.get(); }
    EcrDataParams* getEcrParams() const { return m_pEcrParams.get(); }
    int32_t getAckCnt() const { return m_nAckCnt; }
    void setAckCnt(int32_t n) { m_nAckCnt = n; }
    int32_t getHostRetCode() const { return m_nHostRetCode; }
    const String& getHostRetText() const { return m_sHostRetText; }
    int32_t getTrStatus() const { return m_nTrStatus; }
    const basalt::base::GRefPtr<prot::base::AProtObj>& getPrepHostLink() const { return m_pPrepHost; }
    const basalt::base::GRefPtr<prot::base::AProtObj>& getRelayHostLink() const { return m_pRelayHost; }
    int32_t getUniCntRead() const { return m_nUniCntRead; }
    basalt::sys::ATimer* getRecvLimitTimer() const { return pTmRecvLimit.get(); }
    const UniposMsgPair& getOutPair() const { return m_out; }
    const UniposMsgPair& getInPair() const { return m_in; }
    // The request's operation (0 without a request).
    int32_t getOper() const;

protected:
    // Fresh outgoing and received pairs.
    void resetPairs();
    // Makes the link the relay's host link; a previous one is disconnected.
    void replaceHostLink(const basalt::base::GRefPtr<prot::base::AProtObj>& link);

    basalt::base::GRefPtr<prot::base::AProtObj> m_pPrepHost;
    basalt::base::GRefPtr<EcrDataParams> m_pEcrParams;
    std::map<int32_t, const UniFldDescr*> m_fldIndex;
    int32_t m_nHostRetCode = 950;
    String m_sHostRetText;
    // Field 15 was there but no number that fits.
    bool m_bHostCodeRefused = false;
    int32_t m_nTrStatus = -1;
    // -1 until a request has been built for the pin pad.
    int32_t m_nSentOpCode = -1;
    // The texts of the request's fields a result is checked against.
    std::map<int32_t, String> m_sentFlds;
    int32_t m_nUniCntRead = 0;
    int32_t m_nAckCnt = 0;
    basalt::base::GRefPtr<basalt::sys::ATimer> pTmRecvLimit;
    int32_t m_enMpStepPrev = enMpStepWaitStart;
    int32_t m_enMpStepAct = enMpStepWaitStart;
    basalt::base::GRefPtr<EcrDataRequest> m_pRequest;
    ProtUniposReceipt* m_pReceipt = nullptr;
    basalt::base::GRefPtr<ProtUniposState> m_pState;
    prot::impl::host::svhyper::ProtHyperHostParams* m_pHostParams = nullptr;
    basalt::base::GRefPtr<prot::base::AProtObj> m_pRelayHost;
    UniposMsgPair m_out;
    UniposMsgPair m_in;
};

} // namespace prot::impl::pinpad::unipos
