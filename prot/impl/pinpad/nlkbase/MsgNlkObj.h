// A message of the nlk pin-pad link. Outgoing: the request of a cash-register
// operation, built as a compact JSON object and framed with its one-line
// length header in the byte buffer. Incoming: a received JSON body taken apart
// into the message kind and a store of top-level member names and texts.
// This class neither sends nor receives.
#pragma once

#include <cstdint>
#include <vector>

#include <rapidjson/document.h>

#include "framework/base/GBaseObj.h"
#include "framework/base/GCharBuffer.h"
#include "framework/base/string_new.h"
#include "framework/config/AProperties.h"
#include "framework/logger/ALogger.h"
#include "prot/base/ProtOptions.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/pinpad/nlkbase/NlkTables.h"

namespace prot::impl::pinpad::nlkbase {

class MsgNlkObj : public basalt::base::GBaseObj, public basalt::base::IGUnk {
public:
    using String = basalt::base::string_new<char>;
    using EcrDataRequest = prot::impl::ecr::EcrDataRequest;
    using ProtOptions = prot::base::ProtOptions;
    using ILogger = basalt::logger::ILogger;

    static constexpr const char CLASS_NAME[] = "MsgNlkObj";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    // Announced body lengths outside 1..MAX_BODY_LEN are refused by the reader.
    static constexpr int32_t BODY_BUF_SIZE = 2048;
    static constexpr int32_t MAX_BODY_LEN = BODY_BUF_SIZE - 1;

    explicit MsgNlkObj(int32_t kind = enNlkMsgIdNotDef);
    ~MsgNlkObj() override;
    MsgNlkObj(const MsgNlkObj&) = delete;
    MsgNlkObj& operator=(const MsgNlkObj&) = delete;

    // ---- slots after those of the counted object (empty here)
    virtual String toString();
    virtual void trace(ILogger* logger);
    virtual basalt::base::GRefPtr<basalt::base::GBaseObj> getObj();

    // ---- requests
    // Builds the request of the request's operation; true when the operation
    // has a builder (whether or not that writes a message). Null options
    // read the defaults of the option table.
    bool createEcrRequest(EcrDataRequest* request, ProtOptions* options);
    // True for an operation code createEcrRequest writes a message for: the
    // purchase, cancel, refund, test of the link, log-on and settlement.
    static bool hasEcrRequestMessage(int32_t ecrOper);
    // The "operation" value of the message written for the operation code,
    // which an answer to it carries too; null where no message is written.
    static const char* requestOperation(int32_t ecrOper);

    bool createNlkMsgCmdEcrPpPurchConsQR01(EcrDataRequest* request, ProtOptions* options);
    bool createMsgCmdEcrPpVoid(EcrDataRequest* request);
    bool createMsgCmdEcrPpRefund(EcrDataRequest* request);
    bool createNlkMsgCmdEcrPpTestConn(EcrDataRequest* request);
    bool createNlkMsgEcrLogOn(EcrDataRequest* request);
    bool createNlkMsgCmdEcrPpSettlement(EcrDataRequest* request);
    // Operations of the map that send nothing: each logs its name, answers
    // true and leaves the byte buffer as it was.
    bool createMsgCmdEcrPpPurchQR(EcrDataRequest* request);
    bool createMsgCmdEcrPpStatPurchSpb(EcrDataRequest* request);
    bool createMsgCmdEcrPpPurchEc(EcrDataRequest* request);
    bool createMsgCmdEcrPpRefundPpSbp(EcrDataRequest* request);
    bool createMsgCmdEcrPpRefundQR(EcrDataRequest* request);
    bool createMsgCmdEcrPpRefundEc(EcrDataRequest* request);
    bool createMsgCmdEcrPpStatRefundSpb(EcrDataRequest* request);
    bool createMsgCmdEcrPpPreauth(EcrDataRequest* request);
    bool createMsgCmdEcrPpCompl(EcrDataRequest* request);
    bool createMsgCmdEcrPpLoadParams(EcrDataRequest* request);
    bool createMsgCmdEcrPpTechVoid(EcrDataRequest* request);
    bool createMsgCmdEcrPpReadcard(EcrDataRequest* request);
    bool createMsgCmdEcrPpLoadWrkKey(EcrDataRequest* request);
    bool createMsgEcrPpJournal(EcrDataRequest* request);

    // "Content-Length:<bytes>\n" and the body; "" for an empty body. A body
    // that is no valid JSON is logged and framed all the same.
    String addJsonMsgHeader(const String& body);

    // ---- received messages
    // Parses one received body into the kind and the member store. Answers
    // false in every case: callers read the kind and the store.
    bool assignMsgPpEcr(const unsigned char* data, int32_t count);
    // The bytes hold one whole JSON text as assignMsgPpEcr reads it (up to
    // a first zero byte, only white space after the root value).
    static bool isWholeJsonText(const unsigned char* data, int32_t count);
    // Copy the object's top-level members into the store; the status form
    // empties the store first.
    void assignMsgStatus(const rapidjson::Value& object);
    void assignMsgOperation(const rapidjson::Value& object);

    // Kind 0 and an empty byte buffer.
    void clearMsg();

    int32_t getMsgKind() const { return m_nMsgKind; }
    basalt::utils::prop::IProperties* getMsgProps() const { return m_pProps.get(); }
    // The member's text; empty when absent.
    String getMember(const char* name) const;
    const basalt::base::GCharBuffer& getMsgBuffer() const { return m_buffer; }
    String getMsgBufferText() const;
    // The last message parsed named one member twice: which of its values
    // the pin pad meant cannot be told.
    bool hasMemberTwice() const { return m_bMemberTwice; }
    // The body received is no single JSON object (cut, garbage after it,
    // two objects): an answer that cannot be read.
    bool isUnreadable() const { return m_bUnreadable; }

    // How a member's text is read: as a number, a code or a reference (the
    // answer check's members and what the record writes so), as free text
    // the receipt shows, or as neither.
    enum EnMemberText { enMemberCode, enMemberFreeText, enMemberOther };
    static EnMemberText memberTextKind(const String& name);

private:
    // Serialises the request members (pairs of key and value), frames and
    // stores the body; false after an exception.
    bool writeRequest(basalt::logger::LogHelper& scope, const char* const* pairs, int pairCount);
    void copyMembers(const rapidjson::Value& object, const char* title);

    int32_t m_nMsgKind;
    basalt::base::GRefPtr<basalt::utils::prop::AProperties> m_pProps;
    basalt::base::GRefPtr<basalt::logger::ALogger> m_pLogger;
    basalt::base::GCharBuffer m_buffer;
    // A copy of the received bytes the parser works in (its strings are
    // unescaped in place, none copied); kept for its room.
    std::vector<char> m_parseArea;
    bool m_bMemberTwice = false;
    bool m_bUnreadable = false;
};

// The library-to-pin-pad and pin-pad-to-library forms; they differ from the
// base only in their class names.
class MsgNlkEcrPp : public MsgNlkObj {
public:
    static constexpr const char CLASS_NAME[] = "MsgNlkEcrPp";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;
    explicit MsgNlkEcrPp(int32_t kind) : MsgNlkObj(kind) {}
};

class MsgNlkPpEcr : public MsgNlkObj {
public:
    static constexpr const char CLASS_NAME[] = "MsgNlkPpEcr";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;
    MsgNlkPpEcr() : MsgNlkObj(enNlkMsgIdNotDef) {}
};

// The text of a UTF-8 string in code page 1251; a character that code page
// 1251 cannot hold (or a malformed sequence) becomes "?".
basalt::base::string_new<char> nlkUtf8ToCp1251(basalt::logger::ILogger* logger, const char* text, size_t length);

} // namespace prot::impl::pinpad::nlkbase
