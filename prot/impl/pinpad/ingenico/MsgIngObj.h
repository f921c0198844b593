// Base of the Ingenico messages: one frame each (SOH, the body length as two
// bytes high byte first, the body). Holds the params (the bytes after the
// command word of a received command, or the whole body of an answer), the
// frame built last and a copy of the bytes a received message came from.
#pragma once

#include <cstdint>

#include "framework/base/GCharBuffer.h"
#include "framework/logger/ALogger.h"
#include "prot/base/APrData.h"

namespace prot::impl::pinpad::ingenico {

class MsgIngVisitor;

class MsgIngObj : public prot::base::APrData {
public:
    static constexpr const char CLASS_NAME[] = "MsgIngObj";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    static constexpr unsigned char SOH = 0x01;
    static constexpr unsigned char ESC = 0x1B;
    static constexpr int HEADER_LEN = 3;
    // A body must be shorter than this to be framed.
    static constexpr int BODY_LIMIT = 65536;

    // Message kinds.
    enum EnMsgIngKind : int32_t {
        enMsgIngKindNotDef = 0,
        enMsgIngKindEcrReq = 1,   // opening request to the pin pad
        enMsgIngKindFromPos = 2,  // command from the pin pad
        enMsgIngKindToPos = 3,    // answer to the pin pad
    };

    // A message to fill and send (fresh) of the kind; a null logger means
    // the default logger.
    MsgIngObj(const basalt::base::GRefPtr<basalt::logger::ALogger>& logger, int32_t kind);
    // A message built from received bytes (not fresh); the bytes are kept.
    MsgIngObj(const basalt::base::GRefPtr<basalt::logger::ALogger>& logger, const void* bytes, int length);
    ~MsgIngObj() override;

    String toString() override;
    void trace(basalt::logger::ILogger* logger) override;

    // Left empty by the Ingenico messages.
    virtual int32_t reservedSlot1() { return 0; }
    virtual basalt::base::GRefPtr<basalt::base::GCharBuffer> reservedSlot2() { return {}; }
    virtual void reservedSlot3() {}
    virtual void accept(MsgIngVisitor& visitor);
    virtual bool parseMsg(const unsigned char* bytes, int length);
    // The body to send.
    virtual basalt::base::GCharBuffer createBody();

    // Builds the frame of the body from createBody and keeps it; false (and
    // logged) when the body has 65536 bytes or more, leaving the frame empty.
    bool createBufferToSend();
    const basalt::base::GCharBuffer& getFrame() const { return m_frame; }
    const basalt::base::GCharBuffer& getRawFrame() const { return m_rawFrame; }
    const basalt::base::GCharBuffer& getParams() const { return m_params; }
    void setParams(const void* data, int length) { m_params.assign(data, length); }
    bool isFresh() const { return m_bFresh != 0; }
    int32_t getKind() const { return m_nKind; }
    int32_t getParseError() const { return m_nParseError; }
    bool isParseError() const { return m_nParseError != 0; }
    basalt::logger::ALogger* log() const { return getLogger(); }

protected:
    basalt::base::GCharBuffer m_params;
    uint8_t m_bFresh = 1;
    int32_t m_nKind = enMsgIngKindNotDef;
    basalt::base::GCharBuffer m_frame;
    basalt::base::GCharBuffer m_rawFrame;
    int32_t m_nParseError = 0;
};

} // namespace prot::impl::pinpad::ingenico
