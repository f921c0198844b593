// The field-structured message of the Castles family, framed as a single
// STX frame (STX, the length as two bytes low byte first, the field bytes,
// the CRC-16 high byte first). The driver uses it as the holder of the
// cash-register request text; its two subclasses only carry their names.
// PrUniTlvData is the family's empty TLV data object.
#pragma once

#include <cstdint>
#include <string>

#include "framework/base/GCharBuffer.h"
#include "framework/base/GParseBuffer.h"
#include "prot/base/APrData.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/pinpad/castles/KPrListDezoFlds.h"
#include "prot/impl/pinpad/common/PpFieldMsg.h"

namespace prot::impl::pinpad::castles {

class KPrDezoMsgNew : public prot::impl::pinpad::common::APpFieldMsg {
public:
    static constexpr const char CLASS_NAME[] = "KPrDezoMsgNew";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    explicit KPrDezoMsgNew(int32_t kind);
    ~KPrDezoMsgNew() override;

    String toString() override { return String(); }
    void trace(basalt::logger::ILogger* logger) override;
    // A framed message: the frame is found and its CRC checked; nothing is
    // stored.
    bool parse(const char* data, int length, int) override { return parseMsg(data, length); }

    // Kind 0 and an empty raw buffer.
    void clear();
    // Copies the bytes into the raw buffer; empties it when either is missing.
    void setMsgBuf(const void* bytes, int length);
    basalt::base::GCharBuffer& getMsgBuf() { return m_raw; }

    bool isFld(int32_t id) const { return m_fields->hasFld(id); }
    // The field's value as a number; -1 when absent.
    int32_t getFldInt(int32_t id) const;
    KPrListDezoFlds& getFields() { return *m_fields; }
    // Copies the request's line into the raw buffer.
    bool createEcrRequest(const prot::impl::ecr::EcrDataRequest* request);
    // An answer to a pin-pad command: fields 25 and 65 of the received
    // message and field 67 with the first digit of the result.
    bool createMsgEcrPpResult(KPrDezoMsgNew& received, int32_t result);

    int32_t getMsgKind() const { return m_nKind; }

protected:
    BufRef fieldBytes() override { return m_fields->createAllFldsBuf(); }
    std::string maskedBody(const unsigned char* body, int length) const override {
        return maskDezoBody(body, length);
    }
    // "BF:" with the head, "FLD+LEN+FBODY:" with the whole frame.
    void traceFrameHead(basalt::logger::LogHelper& lh, const unsigned char* head) override;
    void traceFrame(basalt::logger::LogHelper& lh, const unsigned char* frame, int size) override;

private:
    basalt::base::GRefPtr<KPrListDezoFlds> m_fields;
};

// Server to library.
class MsgNlkSrvToEcr : public KPrDezoMsgNew {
public:
    static constexpr const char CLASS_NAME[] = "MsgNlkSrvToEcr";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;
    explicit MsgNlkSrvToEcr(int32_t kind) : KPrDezoMsgNew(kind) {}
};

// Library to server.
class MsgEcrToNlkSrv : public KPrDezoMsgNew {
public:
    static constexpr const char CLASS_NAME[] = "MsgEcrToNlkSrv";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;
    MsgEcrToNlkSrv() : KPrDezoMsgNew(KIND_TO_SEND) {}
};

// A TLV data object without data; its parse does nothing.
class PrUniTlvData : public prot::base::APrData {
public:
    static constexpr const char CLASS_NAME[] = "PrUniTlvData";
    const char* getClassName() const override { return CLASS_NAME; }
    String toString() override { return String(); }
    void trace(basalt::logger::ILogger*) override {}
    bool parse(const char*, int, int) override { return true; }
};

} // namespace prot::impl::pinpad::castles
