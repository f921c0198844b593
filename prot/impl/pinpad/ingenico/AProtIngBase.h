// Base of the Ingenico pin-pad driver: the byte link to the pin pad and its
// frame (SOH, the body length high byte first, the body), the reading of the
// pin pad's commands and the writing of the library's messages, the driver's
// progress level, the state object that outlives a transaction, and the
// objects the main loop and the command handlers share. The pin pad is the
// master: after the opening request every command gets exactly one answer.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/base/GCharBuffer.h"
#include "prot/base/AProtObj.h"
#include "prot/base/ProtIngState.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/pinpad/ingenico/IngBerTags.h"
#include "prot/impl/pinpad/ingenico/MsgIngFromPos.h"
#include "prot/impl/pinpad/ingenico/MsgIngToPos.h"
#include "prot/impl/pinpad/ingenico/ProtIngReceipt.h"

namespace prot::impl::pinpad::ingenico {

class AProtIngBase : public prot::base::AProtObj {
public:
    static constexpr const char CLASS_NAME[] = "AProtIngBase";
    const char* getClassName() const override { return CLASS_NAME; }

    // Stray bytes skipped before a frame at most.
    static constexpr int STRAY_BYTES_MAX = 2500;
    // Operation 51 (terminal information) reads with this time-out.
    static constexpr int32_t OPER_TERMINFO = 51;
    static constexpr int32_t TERMINFO_TMOUT = 3000;
    static constexpr int32_t HOST_CHANNEL_DEFAULT = 3;
    static constexpr int32_t HOST_CHANNEL_SIMPLE = 4;
    static constexpr int32_t SEND_DELAY_DEFAULT = 30;
    static constexpr int32_t SERIAL_CONNECT_TMOUT = 5000;

    // Builds the tag dictionaries, an empty last command and an OK answer.
    explicit AProtIngBase(int32_t protId);
    ~AProtIngBase() override;

    // Binds the session, creates the state object, reads the host channel,
    // takes the link parameters and sets the session's time-outs.
    bool initInstance(prot::sess::ASessObj* sess) override;
    // A serial link to the address (the generic connect; the main loop opens
    // its link through the connection helper).
    bool connect(prot::base::APrAddr* addr, int32_t nTimeOut) override;
    // Closes the link; answers false.
    bool disconnect() override;
    virtual const char* getBaseName() { return "AProtIngBase"; }

    // Moves the progress level forward; an equal or lower level changes
    // nothing.
    void setState(int32_t level);
    // Frames and sends the message; true when the device took it.
    bool sendMsg(MsgIngObj* msg, int32_t tmOutMs, bool logFrame);
    // One frame read within the time-out and parsed; empty when nothing
    // whole arrived, the link failed or the body names no command.
    basalt::base::GRefPtr<MsgIngFromPos> receiveMsg(int32_t tmOutMs);
    // How the last receiveMsg ended.
    enum class RecvEnd { Command, TimedOut, LineLost, Unreadable };
    RecvEnd lastRecvEnd() const { return m_eRecvEnd; }
    // The last command's id (0 when none).
    int32_t getCmdId();
    // True when the last command ends the transaction (ENDTR, MF:START,
    // MF:OK); ENDTR also resets the protocol level and stores state 30.
    bool isCmdEndTr();

    // The row of a tag text; null for no text or an absent one.
    static const BerTagRow* findTag(const BerTagDict& dict, const char* tag);
    // The first row with the id in ascending order of tag text; null if none.
    static const BerTagRow* findTagById(const BerTagDict& dict, int32_t id);

    // ---- shared objects
    const BerTagDict& getTagDict() const { return m_mapTags; }
    const BerTagDict& getTagDictExt() const { return m_mapTagsExt; }
    int32_t getHostChannel() const { return m_nHostChannel; }
    int32_t getSendDelay() const { return m_nSendDelay; }
    void setSendDelay(int32_t ms) { m_nSendDelay = ms; }
    prot::base::ProtIngState* getState() const { return m_pState.get(); }
    const basalt::base::GRefPtr<MsgIngFromPos>& getLastCmd() const { return m_pLastCmd; }
    void setLastCmd(const basalt::base::GRefPtr<MsgIngFromPos>& cmd);
    MsgIngToPos* getAnswer() const { return m_pAnswer.get(); }
    prot::impl::ecr::EcrDataParams* getEcrParams() const { return m_pEcrParams.get(); }
    prot::impl::ecr::EcrDataRequest* getRequest() const { return m_pRequest.get(); }
    void setRequest(prot::impl::ecr::EcrDataRequest* request) { m_pRequest = request; }
    ProtIngReceipt* getIngReceipt() const { return m_pReceipt; }
    void setIngReceipt(ProtIngReceipt* receipt) { m_pReceipt = receipt; }
    int32_t getProgLevel() const { return m_nProgLevelAct; }
    int32_t getProgLevelPrev() const { return m_nProgLevelPrev; }
    int32_t getOperReqCount() const { return m_nOperReqCount; }
    // The receive time-out logged last (one value for the process).
    static int32_t getLastLoggedRecvTmOut() { return s_nLastRecvTmOut.load(); }

protected:
    // Reads exactly n bytes into buf before the timer runs out; false on a
    // link failure or when the time ran out first.
    bool recvExact(basalt::io::IDevice* dev, unsigned char* buf, int n, basalt::sys::ATimer* timer,
                   int32_t tmOutMs);

    BerTagDict m_mapTags;
    BerTagDict m_mapTagsExt;
    int32_t m_nHostChannel = HOST_CHANNEL_DEFAULT;
    int32_t m_nSendDelay = SEND_DELAY_DEFAULT;
    basalt::base::GRefPtr<prot::base::ProtIngState> m_pState;
    basalt::base::GRefPtr<prot::base::AProtObj> m_pHostLink;
    basalt::base::GRefPtr<basalt::base::GCharBuffer> m_pHostWrite;
    basalt::base::GRefPtr<basalt::base::GCharBuffer> m_pHostRead;
    basalt::base::GRefPtr<MsgIngFromPos> m_pLastCmd;
    basalt::base::GRefPtr<MsgIngToPos> m_pAnswer;
    basalt::base::GRefPtr<prot::impl::ecr::EcrDataParams> m_pEcrParams;
    basalt::base::GRefPtr<prot::impl::ecr::EcrDataRequest> m_pRequest;
    ProtIngReceipt* m_pReceipt = nullptr;
    int32_t m_nOperReqCount = 0;
    RecvEnd m_eRecvEnd = RecvEnd::Command;

    static std::atomic<int32_t> s_nLastRecvTmOut;
};

} // namespace prot::impl::pinpad::ingenico
