// A Unipos message: its kind and its ordered field list. The driver's
// outgoing message is filled by the request builders and the answers to the
// pin pad's commands and framed for sending; a message received from the pin
// pad takes over the body of its frame and is read field by field.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/base/GBaseObj.h"
#include "framework/base/GCharBuffer.h"
#include "framework/base/GParseBuffer.h"
#include "prot/base/APrData.h"
#include "prot/base/ProtOptions.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/pinpad/common/PpFieldMsg.h"
#include "prot/impl/pinpad/unipos/KPrListUniFlds.h"
#include "prot/impl/pinpad/unipos/UniposTables.h"

namespace prot::impl::pinpad::unipos {

// Bytes of the frame around a body.
constexpr unsigned char UNI_STX = 0x02;
constexpr unsigned char UNI_SOH = 0x01;
constexpr unsigned char UNI_ACK = 0x06;
constexpr unsigned char UNI_NAK = 0x15;
constexpr unsigned char UNI_EOT = 0x04;
// Frames shorter than this many data bytes are refused.
constexpr int UNI_MIN_MSG_LEN = 4;
// The fixed value of field 89 of the settlement and the full report.
inline constexpr const char UNI_FLD89_SETTL[] = "EFT:SW:;;;SA:;2;";

class MsgUniObj : public prot::impl::pinpad::common::APpFieldMsg {
public:
    using EcrDataRequest = prot::impl::ecr::EcrDataRequest;
    using ProtOptions = prot::base::ProtOptions;

    static constexpr const char CLASS_NAME[] = "MsgUniObj";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    explicit MsgUniObj(int32_t kind = enMsgIdFData);
    ~MsgUniObj() override;

    // The text form is empty and the trace writes nothing.
    String toString() override;
    void trace(basalt::logger::ILogger* logger) override;
    // Both parse slots set the status code to -1 and answer false.
    bool parse(const char* data, int length, int extra) override;
    bool parseDop(const char* data, int length, int extra) override;
    // An empty reference.
    virtual basalt::base::GRefPtr<MsgUniObj> getMsgDop();

    // Kind 0 and a zeroed raw buffer.
    void clear();

    KPrListUniFlds& getFields() { return m_fields; }
    const KPrListUniFlds& getFields() const { return m_fields; }
    const basalt::base::GCharBuffer& getRawBuffer() const { return m_raw; }

    bool isFld(int32_t id) const;
    // The field's text as a number; -1 when the field is absent.
    int32_t getFldInt(int32_t id) const;
    // The field's text; empty when the field is absent.
    String getFldStr(int32_t id) const;

    // Takes over the body of a received frame and reads its fields.
    void assignMsgPpEcr(const char* data, int length, bool mask);
    // The same with the body handed over: the field list keeps it.
    void assignMsgPpEcr(std::vector<unsigned char>&& body, bool mask);

    // Fills the message with the request that starts the transaction; false
    // for an operation without a request. Null options read the defaults.
    bool createEcrRequest(const EcrDataRequest* request, const ProtOptions* options);

    // Request builders: each clears the list, adds its fields and answers true.
    bool createMsgCmdEcrPpPurchConsQR01(const EcrDataRequest* request, int32_t ppOpCode);
    bool createMsgCmdEcrPpPurchQR(const EcrDataRequest* request, int32_t ppOpCode);
    bool createMsgCmdEcrPpStatPurchSpb(const EcrDataRequest* request, int32_t ppOpCode);
    bool createMsgCmdEcrPpPurchEc(const EcrDataRequest* request, int32_t ppOpCode);
    bool createMsgCmdEcrPpVoid(const EcrDataRequest* request, int32_t ppOpCode);
    bool createMsgCmdEcrPpRefundPpSbp(const EcrDataRequest* request, int32_t ppOpCode);
    bool createMsgCmdEcrPpRefundQR(const EcrDataRequest* request, int32_t ppOpCode);
    bool createMsgCmdEcrPpRefundEc(const EcrDataRequest* request, int32_t ppOpCode);
    bool createMsgCmdEcrPpStatRefundSpb(const EcrDataRequest* request, int32_t ppOpCode);
    bool createMsgCmdEcrPpCashCredit(const EcrDataRequest* request, int32_t ppOpCode);
    bool createMsgCmdEcrPpBalance(const EcrDataRequest* request, int32_t ppOpCode);
    bool createMsgCmdEcrPpPreauth(const EcrDataRequest* request, int32_t ppOpCode);
    bool createMsgCmdEcrPpCompl(const EcrDataRequest* request, int32_t ppOpCode);
    bool createMsgCmdEcrPpTestConn(const EcrDataRequest* request, int32_t ppOpCode);
    bool createMsgCmdEcrPpRefund(const EcrDataRequest* request, int32_t ppOpCode);
    bool createMsgCmdEcrPpLoadParams(const EcrDataRequest* request, int32_t ppOpCode);
    bool createMsgCmdEcrPpTermInfo(const EcrDataRequest* request, int32_t ppOpCode);
    bool createMsgCmdEcrPpTelNmb(const EcrDataRequest* request, int32_t ppOpCode);
    bool createMsgCmdEcrPpReqDatFromCash(const EcrDataRequest* request, int32_t ppOpCode);
    bool createMsgCmdEcrPpTechVoid(const EcrDataRequest* request, int32_t ppOpCode);
    // withMode53: field 53 "6" goes first.
    bool createMsgCmdEcrPpReadcard(const EcrDataRequest* request, int32_t ppOpCode, bool withMode53);
    bool createMsgCmdEcrPpSettlement(const EcrDataRequest* request, int32_t ppOpCode);
    bool createMsgCmdEcrPpLoadWrkKey(const EcrDataRequest* request, int32_t ppOpCode);
    // Report mode in field 65 ("20", "21", "22"); withFld89 appends field 89.
    bool createMsgEcrPpJournal(const EcrDataRequest* request, int32_t ppOpCode, const char* reportMode,
                               bool withFld89);

    // Field 70 from the card-data text (its first character is a marker);
    // nothing for an empty text. Always true.
    bool add70FieldToMsg(const EcrDataRequest* request, KPrListUniFlds& fields);
    // Field 86 (F6 { D1 QR }) from a QR text after its marker character,
    // padded with '=' to a multiple of four; nothing for no QR character.
    bool addQrFieldToMsg(KPrListUniFlds& fields, const char* text);

    // Answers to the pin pad's commands, built from its last message: fields
    // 25, 64 and 65 where it has them, then 67 (the result's first digit).
    bool createMsgEcrPpResult(const MsgUniObj* received, int32_t result);
    // Fields 25 and 65 where the pin pad's message has them, 67, and 70 with
    // the data when data is given.
    bool createMsgEcrPpCryptEcr(const MsgUniObj* received, int32_t result, const char* data, int length);
    // Fields 25 and 65 where present; false without a host block; a block of
    // at least one byte adds 70 with its bytes and 67.
    bool createMsgEcrPpCryptHost(const MsgUniObj* received, int32_t result,
                                 const basalt::base::GCharBuffer* hostBlock);

protected:
    BufRef fieldBytes() override { return m_fields.createAllFldsBuf(); }
    std::string maskedBody(const unsigned char* body, int length) const override;

private:
    bool buildRequest(const char* scope, const EcrDataRequest* request, const std::function<void()>& body);
    void addOpCode(int32_t ppOpCode);
    void addText(int32_t id, const String& text);
    void addTid(const EcrDataRequest* request);
    void addQr(const EcrDataRequest* request);
    // Copies the field from the received message when it has it.
    void copyFld(const MsgUniObj* received, int32_t id);
    void addResultFld(int32_t result);

    KPrListUniFlds m_fields;
};

// Library to pin pad.
class MsgUniEcrPp : public MsgUniObj {
public:
    static constexpr const char CLASS_NAME[] = "MsgUniEcrPp";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;
    explicit MsgUniEcrPp(int32_t kind) : MsgUniObj(kind) {}
};

// Pin pad to library.
class MsgUniPpEcr : public MsgUniObj {
public:
    static constexpr const char CLASS_NAME[] = "MsgUniPpEcr";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;
    MsgUniPpEcr() : MsgUniObj(enMsgIdFData) {}
};

// A data object of its own class name only; its data operation does nothing.
class PrUniTlvData : public prot::base::APrData {
public:
    static constexpr const char CLASS_NAME[] = "PrUniTlvData";
    const char* getClassName() const override { return CLASS_NAME; }
    virtual void setTlvData(const char* data, int length);
};

// Copy of the field with the id from a message's field list; id -1 when the
// message has none (or for no message).
KPrUniFld getUniMsgFld(const MsgUniObj* message, int32_t id);

} // namespace prot::impl::pinpad::unipos
