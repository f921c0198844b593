// The text frame exchanged with the local pin-pad server NLKSRV:
//   STX, the body length as 8 decimal digits, ':', the message id (the
//   library sends "P"; a received frame carries at most one character),
//   ':', the block number as 4 decimal digits, ';', the body, ETX.
// One request goes out; the answers come back as a series of frames
// (journal blocks, then block 0 with the final answer).
#pragma once

#include <cstdint>

#include "framework/base/GCharBuffer.h"
#include "framework/base/string_new.h"
#include "framework/io/IDevice.h"
#include "framework/logger/ILogger.h"
#include "prot/base/AMsgObj.h"

namespace prot::impl::pinpad::castles {

// Return codes of a frame parse.
enum EnDezoMsgRet : int32_t {
    enDezoMsgRetNotDef = -1,
    enDezoMsgRetOk = 0,
    enDezoMsgRetErrExcept = 1,
    enDezoMsgRetErrSystem = 2,
    enDezoMsgRetErrDataToParse = 3,
    enDezoMsgRetErrParseLen = 4,
    enDezoMsgRetErrChildObj = 5,
    enDezoMsgRetMax = 6,
    // Format failures of the parse.
    enDezoMsgRetNoStx = 6,
    enDezoMsgRetZeroLen = 7,
    enDezoMsgRetNoColon = 8,
    enDezoMsgRetBadId = 9,
    enDezoMsgRetBadTail = 10,  // no ';' or ETX where due, or a body past the bytes
};

// The name of a return code; "NotDef" outside the table.
const char* getDezoMsgRetName(int32_t code);

class KPrDezoMsg : public prot::base::AMsgObj {
public:
    using BufRef = basalt::base::GRefPtr<basalt::base::GCharBuffer>;

    static constexpr const char CLASS_NAME[] = "KPrDezoMsg";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    static constexpr unsigned char STX = 0x02;
    static constexpr unsigned char ETX = 0x03;
    static constexpr int LEN_DIGITS = 8;
    static constexpr int BLK_DIGITS = 4;
    // Frame bytes besides the id and the body.
    static constexpr int FRAME_OVERHEAD = 17;
    // Longest body a received frame may state.
    static constexpr int MAX_BODY_LEN = 1024 * 1024;

    // Message kinds.
    static constexpr int32_t KIND_TO_SEND = 1;
    static constexpr int32_t KIND_RECEIVED = 2;

    explicit KPrDezoMsg(int32_t kind);
    ~KPrDezoMsg() override;

    // Builds the frame, keeps it as the send buffer and returns it.
    BufRef createMsgToSend(const char* id, int32_t block, const char* body);
    // Reads one frame from the device (the head in two steps, then the body
    // and ETX, each read until its count or the time-out) and parses it: a
    // new message of kind 2 (whatever the parse gave), or empty when no
    // whole frame arrived, the stated length is 0 or over MAX_BODY_LEN.
    static basalt::base::GRefPtr<KPrDezoMsg> recevieMsg(basalt::io::IDevice* device, int32_t tmoutMs,
                                                        basalt::logger::ILogger* logger);
    // Parses one frame; the id text on success, null on failure (the return
    // code tells why).
    const char* parseMsgLockal(const unsigned char* bytes, int32_t length);
    // The body length stated by a frame head; 0 without bytes or for fewer
    // than 9.
    static int32_t getMsgLen(const unsigned char* bytes, int32_t count);

    int32_t getMsgBodyLen() const { return static_cast<int32_t>(sMsgBody.size()); }
    basalt::base::GRefPtr<basalt::base::GCharBuffer> getMsgBody() override;
    String getMsgName() override { return String(CLASS_NAME); }
    bool createMsgBufferDop() override { return true; }
    int32_t getMsgKind() const { return m_nKind; }
    int32_t getMsgRetCode() const { return m_nRetCode; }
    // The receive buffer from offset 10 without its last two bytes.
    String getRecvPart() const;
    const BufRef& getSendBuffer() const { return m_pSendBuf; }

    String sMsgId;
    // -1 until a parse reads the block digits.
    int32_t nMsgBlk = -1;
    String sMsgBody;

private:
    int32_t m_nRetCode = enDezoMsgRetNotDef;
    int32_t m_nKind;
    BufRef m_pSendBuf;
    BufRef m_pRecvBuf;
};

} // namespace prot::impl::pinpad::castles
