/*
 * Turns a cash-register request into one framed JSON message and turns received bytes back into
 * named text members. A request goes from createEcrRequest through the operation table to one
 * builder, whose name and value pairs pass through writeRequest and addJsonMsgHeader into
 * m_buffer. An answer goes from assignMsgPpEcr through the parser and a choice of message kind to
 * copyMembers, which fills m_pProps. Both directions use the same m_buffer, so an object holds
 * either a request or an answer. After a read, m_bUnreadable and m_bMemberTwice qualify the
 * members.
 */
#include "prot/impl/pinpad/nlkbase/MsgNlkObj.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <set>

#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "framework/base/GCardMask.h"
#include "framework/base/LogCodePage.h"
#include "framework/logger/LogHelper.h"
#include "framework/logger/LogManager.h"
#include "prot/base/ProtCodes.h"
#include "prot/base/ProtOptTable.h"
#include "prot/impl/pinpad/nlkbase/APrNlkBase.h"
#include "framework/logger/LogLevels.h"

namespace prot::impl::pinpad::nlkbase {

using basalt::base::GRefPtr;
using basalt::logger::LogHelper;
using String = MsgNlkObj::String;

namespace {

using namespace basalt::logger::levels;


// Pin-pad operations of the operation map.
enum EnNlkPpOper : int32_t {
    // These numbers are matched against nPpOper of the operation table, so one changed here alone
    // sends its operation to another branch. Only 1, 5, 9, 26, 29 and 59 lead to a builder that
    // writes a message.
    PP_PURCHASE = 1,
    PP_PURCH_QR = 2,
    PP_STAT_PURCH_SBP = 3,
    PP_PURCH_EC = 4,
    PP_VOID = 5,
    PP_REFUND_SBP = 6,
    PP_REFUND_EC = 7,
    PP_STAT_REFUND_SBP = 8,
    PP_LOGON = 9,
    PP_PREAUTH = 15,
    PP_COMPL = 16,
    PP_TEST_CONN = 26,
    PP_REFUND = 29,
    PP_LOAD_PARAMS = 32,
    PP_TECH_VOID = 53,
    PP_READ_CARD = 57,
    PP_SETTLEMENT = 59,
    PP_LOAD_WRKKEY = 76,
    PP_JOURNAL = 80,
    PP_REPORT_BRIEF = 81,
    PP_REPORT_FULL = 82,
    PP_GET_RECEIPT = 83,
};

// Fixed request values of the purchase.
constexpr const char REQ_REF[] = "ReqRef1";
constexpr const char REQ_SOURCE[] = "jkeyReqSource";
constexpr const char REQ_EXTRA[] = "jkeyReqExtra";

const char* key(int32_t id) {
    return getNlkJKeyName(id);
}

// Pads the receipt id with zeros to twelve digits: 345 becomes 000000000345. The request is
// dereferenced at once, so callers test it for null first.
String receiptNumber(const prot::impl::ecr::EcrDataRequest* request) {
    return String::format("%012d", static_cast<int>(request->getReceiptId()));
}

// The number as its decimal text: a 32-bit integer as such, wider integers
// and fractions as written by the serialiser.
String numberText(const rapidjson::Value& value) {
    char buf[32];
    // The parser marks a small integer as fitting the wider types too, so the narrowest test comes
    // first. The unsigned branch is left with values above 9223372036854775807.
    if (value.IsInt()) {
        std::snprintf(buf, sizeof buf, "%d", value.GetInt());
        return String(buf);
    }
    if (value.IsInt64()) {
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value.GetInt64()));
        return String(buf);
    }
    if (value.IsUint64()) {
        std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(value.GetUint64()));
        return String(buf);
    }
    // Only fractions get this far. The writer does not keep trailing zeros, so 12.50 comes out as
    // 12.5 and the text need not have two decimals.
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    value.Accept(writer);
    return String(out.GetString(), out.GetSize());
}

} // namespace

String nlkUtf8ToCp1251(basalt::logger::ILogger*, const char* text, size_t length) {
    return String(basalt::base::utf8ToCp1251(text, length));
}

MsgNlkObj::MsgNlkObj(int32_t kind)
    : m_nMsgKind(kind), m_pProps(basalt::utils::prop::createProperties()), m_pLogger(basalt::logger::getLogger()) {
    ensureNlkTablesRegistered();
}

MsgNlkObj::~MsgNlkObj() = default;

// A null name or a foreign one answers null; no base class is asked, unlike in the status event.
basalt::base::IGUnk* MsgNlkObj::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return this;
    return nullptr;
}

basalt::base::IGUnk* MsgNlkEcrPp::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return this;
    return nullptr;
}

basalt::base::IGUnk* MsgNlkPpEcr::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return this;
    return nullptr;
}

String MsgNlkObj::toString() {
    return String();
}

void MsgNlkObj::trace(ILogger*) {}

GRefPtr<basalt::base::GBaseObj> MsgNlkObj::getObj() {
    return GRefPtr<basalt::base::GBaseObj>();
}

// Resets the kind and the bytes only. The members in m_pProps and the two read flags stay, so
// getMember goes on answering from the earlier read.
void MsgNlkObj::clearMsg() {
    m_nMsgKind = enNlkMsgIdNotDef;
    m_buffer.assign(nullptr, 0);
}

String MsgNlkObj::getMember(const char* name) const {
    if (name == nullptr || m_pProps.isNull())
        return String();
    return m_pProps->getProperty(String(name));
}

// Takes the bytes by count and not up to a zero byte, so the text is as long as the buffer.
String MsgNlkObj::getMsgBufferText() const {
    return String(reinterpret_cast<const char*>(m_buffer.getData()), static_cast<size_t>(m_buffer.getSize()));
}

// ---- requests ------------------------------------------------------------------

bool MsgNlkObj::hasEcrRequestMessage(int32_t ecrOper) {
    return requestOperation(ecrOper) != nullptr;
}

const char* MsgNlkObj::requestOperation(int32_t ecrOper) {
    const prot::base::StNlkOperDescr* row = prot::base::findNlkOperDescr(ecrOper);
    // The lookup answers with a row even for an operation it does not know, so the row counts only
    // if it carries the number asked for. 0 is refused whatever row comes back.
    if (ecrOper == 0 || row->nEcrOper != ecrOper)
        return nullptr;
    // These six cases are the ones whose builders write a message. An operation whose builder only
    // logs falls to the default, which makes hasEcrRequestMessage false for it; keep this switch
    // in step with the one in createEcrRequest.
    switch (row->nPpOper) {
        case PP_PURCHASE: return findNlkOperIdDescr(enNlkOperIdPayment)->sValue;
        case PP_VOID: return findNlkOperIdDescr(enNlkOperIdReversal)->sValue;
        case PP_REFUND: return findNlkOperIdDescr(enNlkOperIdRefund)->sValue;
        case PP_TEST_CONN: return findNlkOperIdDescr(enNlkOperIdSignon)->sValue;
        case PP_LOGON: return findNlkOperIdDescr(enNlkOperIdCutover)->sValue;
        case PP_SETTLEMENT: return findNlkOperIdDescr(enNlkOperIdReconciliation)->sValue;
        default: return nullptr;
    }
}

// True means that a builder was chosen and run; the builder's own result is not passed on. The
// scope's error tells the failures apart: -2 for no request, -3 for an operation without a case,
// -1 for an exception.
bool MsgNlkObj::createEcrRequest(EcrDataRequest* request, ProtOptions* options) {
    LogHelper scope(m_pLogger.get(), "MNO::createEcrRequest");
    try {
        if (request == nullptr) {
            scope.setError(-2);
            return false;
        }
        const int32_t ecrOper = request->getReqType();
        const prot::base::StNlkOperDescr* row = prot::base::findNlkOperDescr(ecrOper);
        scope.trace(LOG_INFO, "ECR_OPID=%d(%s)UNI_OPID=%d", static_cast<int>(ecrOper), row->sName,
                    static_cast<int>(row->nPpOper));
        switch (row->nPpOper) {
            case PP_PURCHASE:
                createNlkMsgCmdEcrPpPurchConsQR01(request, options);
                return true;
            case PP_VOID:
                createMsgCmdEcrPpVoid(request);
                return true;
            case PP_REFUND:
                createMsgCmdEcrPpRefund(request);
                return true;
            case PP_TEST_CONN:
                createNlkMsgCmdEcrPpTestConn(request);
                return true;
            case PP_LOGON:
                createNlkMsgEcrLogOn(request);
                return true;
            case PP_SETTLEMENT:
                createNlkMsgCmdEcrPpSettlement(request);
                return true;
            case PP_PURCH_QR:
                createMsgCmdEcrPpPurchQR(request);
                return true;
            case PP_STAT_PURCH_SBP:
                createMsgCmdEcrPpStatPurchSpb(request);
                return true;
            case PP_PURCH_EC:
                createMsgCmdEcrPpPurchEc(request);
                return true;
            // The option decides between two builders: exactly "pp" takes the first, and any other
            // text, an empty one included, takes the QR one.
            case PP_REFUND_SBP: {
                const String sbpVoid =
                    prot::base::optionText(options, &ProtOptions::m_sOpParSbpVoid, prot::base::OPT_VANTOR_PINPAD_OP_SBP_VOID);
                scope.trace(LOG_INFO, "sOpParSbpVoid=%s", sbpVoid.c_str());
                if (sbpVoid == "pp") {
                    scope.trace(LOG_INFO, "enNlkOpId29RefundSbp,1.1");
                    createMsgCmdEcrPpRefundPpSbp(request);
                } else {
                    scope.trace(LOG_INFO, "enNlkOpId29RefundSbp,1.2");
                    createMsgCmdEcrPpRefundQR(request);
                }
                return true;
            }
            case PP_REFUND_EC:
                createMsgCmdEcrPpRefundEc(request);
                return true;
            case PP_STAT_REFUND_SBP:
                createMsgCmdEcrPpStatRefundSpb(request);
                return true;
            case PP_PREAUTH:
                createMsgCmdEcrPpPreauth(request);
                return true;
            case PP_COMPL:
                createMsgCmdEcrPpCompl(request);
                return true;
            case PP_LOAD_PARAMS:
                createMsgCmdEcrPpLoadParams(request);
                return true;
            case PP_TECH_VOID:
                createMsgCmdEcrPpTechVoid(request);
                return true;
            case PP_READ_CARD:
                createMsgCmdEcrPpReadcard(request);
                return true;
            case PP_LOAD_WRKKEY:
                createMsgCmdEcrPpLoadWrkKey(request);
                return true;
            case PP_JOURNAL:
            case PP_REPORT_BRIEF:
            case PP_REPORT_FULL:
            case PP_GET_RECEIPT:
                createMsgEcrPpJournal(request);
                return true;
            default:
                scope.setError(-3);
                return false;
        }
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return false;
    }
}

// pairs is a flat list of name, value, name, value, and pairCount counts the pairs, not the
// entries. Each value goes out as a JSON string, amounts included, and an empty value still sends
// its key.
bool MsgNlkObj::writeRequest(LogHelper& scope, const char* const* pairs, int pairCount) {
    try {
        rapidjson::StringBuffer out;
        rapidjson::Writer<rapidjson::StringBuffer> writer(out);
        writer.StartObject();
        for (int i = 0; i < pairCount; ++i) {
            const char* k = pairs[2 * i];
            const char* v = pairs[2 * i + 1];
            // Both lengths come from strlen, so neither a name nor a value may be null. The writer
            // escapes quotes and backslashes, so values are passed in raw.
            writer.Key(k, static_cast<rapidjson::SizeType>(std::strlen(k)));
            writer.String(v, static_cast<rapidjson::SizeType>(std::strlen(v)));
        }
        writer.EndObject();
        const String body(out.GetString(), out.GetSize());
        scope.trace(LOG_INFO, "sJsonMsgLock = %s", body.c_str());
        const String framed = addJsonMsgHeader(body);
        // The dump takes one byte more than the text to show the closing zero; the buffer filled
        // below does not include that byte.
        if (scope.writes(LOG_DEBUG))
            scope.dumpLevel(LOG_DEBUG, "sReq:", framed.c_str(), static_cast<int>(framed.size()) + 1, 0);
        m_buffer.assign(framed.data(), static_cast<int>(framed.size()));
        return true;
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return false;
    }
}

bool MsgNlkObj::createNlkMsgCmdEcrPpPurchConsQR01(EcrDataRequest* request, ProtOptions* options) {
    LogHelper scope(m_pLogger.get(), "MNO::createNlkMsgCmdEcrPpPurchConsQR01");
    try {
        if (request == nullptr) {
            scope.setError(-2);
            return false;
        }
        const String amount = request->getAmountStr(2);
        const String extId = receiptNumber(request);
        const String email =
            prot::base::optionText(options, &ProtOptions::m_sNlkEmail, prot::base::OPT_VANTOR_PINPAD_NLK_EMAIL);
        const String mobile =
            prot::base::optionText(options, &ProtOptions::m_sNlkMobile, prot::base::OPT_VANTOR_PINPAD_NLK_MOBILE);
        // The list borrows the characters of amount, extId, email and mobile. They must stay named
        // locals until writeRequest returns; a temporary's c_str() placed here would dangle before
        // the call.
        const char* const pairs[] = {
            key(enNlkJKeyIdOperation), findNlkOperIdDescr(enNlkOperIdPayment)->sValue,
            key(enNlkJKeyIdAmount), amount.c_str(),
            key(enNlkJKeyIdExternalId), extId.c_str(),
            key(enNlkJKeyIdRef1), REQ_REF,
            key(enNlkJKeyIdRef2), REQ_REF,
            key(enNlkJKeyIdRef3), REQ_REF,
            key(enNlkJKeyIdRef4), REQ_REF,
            key(enNlkJKeyIdCustomerEmail), email.c_str(),
            key(enNlkJKeyIdMobile), mobile.c_str(),
            key(enNlkJKeyIdSource), REQ_SOURCE,
            key(enNlkJKeyIdExtra), REQ_EXTRA,
        };
        // The 22 entries make 11 pairs. The count is written by hand, so a key added above needs
        // it raised, and a count too high would read past the array.
        return writeRequest(scope, pairs, 11);
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return false;
    }
}

// The reversal sends the receipt id, padded as in the purchase but under the transaction number
// key, together with the reference number. No amount goes with it.
bool MsgNlkObj::createMsgCmdEcrPpVoid(EcrDataRequest* request) {
    LogHelper scope(m_pLogger.get(), "MNO::createMsgCmdEcrPpVoid");
    try {
        if (request == nullptr) {
            scope.setError(-2);
            return false;
        }
        const String number = receiptNumber(request);
        const String rrn = request->getRrn();
        const char* const pairs[] = {
            key(enNlkJKeyIdOperation), findNlkOperIdDescr(enNlkOperIdReversal)->sValue,
            key(enNlkJKeyIdTransactionNumber), number.c_str(),
            key(enNlkJKeyIdReferenceNumber), rrn.c_str(),
        };
        return writeRequest(scope, pairs, 3);
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return false;
    }
}

// The refund carries the amount alone; unlike the reversal it sends neither the receipt id nor the
// reference number of the request.
bool MsgNlkObj::createMsgCmdEcrPpRefund(EcrDataRequest* request) {
    LogHelper scope(m_pLogger.get(), "MNO::createMsgCmdEcrPpRefund");
    try {
        if (request == nullptr) {
            scope.setError(-2);
            return false;
        }
        const String amount = request->getAmountStr(2);
        const char* const pairs[] = {
            key(enNlkJKeyIdOperation), findNlkOperIdDescr(enNlkOperIdRefund)->sValue,
            key(enNlkJKeyIdAmount), amount.c_str(),
        };
        return writeRequest(scope, pairs, 2);
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return false;
    }
}

// The operation name is the whole message here and in the next two builders, so the request is not
// read. They need no try block around the writing, as writeRequest catches its own exceptions.
bool MsgNlkObj::createNlkMsgCmdEcrPpTestConn(EcrDataRequest*) {
    LogHelper scope(m_pLogger.get(), "MNO::createNlkMsgCmdEcrPpTestConn");
    const char* const pairs[] = {key(enNlkJKeyIdOperation), findNlkOperIdDescr(enNlkOperIdSignon)->sValue};
    return writeRequest(scope, pairs, 1);
}

bool MsgNlkObj::createNlkMsgEcrLogOn(EcrDataRequest*) {
    LogHelper scope(m_pLogger.get(), "MNO::createNlkMsgEcrLogOn");
    const char* const pairs[] = {key(enNlkJKeyIdOperation), findNlkOperIdDescr(enNlkOperIdCutover)->sValue};
    return writeRequest(scope, pairs, 1);
}

bool MsgNlkObj::createNlkMsgCmdEcrPpSettlement(EcrDataRequest*) {
    LogHelper scope(m_pLogger.get(), "MNO::createNlkMsgCmdEcrPpSettlement");
    const char* const pairs[] = {key(enNlkJKeyIdOperation), findNlkOperIdDescr(enNlkOperIdReconciliation)->sValue};
    return writeRequest(scope, pairs, 1);
}

// Builders without a message: the scope's enter and exit lines are all they write.
#define NLK_NO_MESSAGE_BUILDER(name)                                   \
    bool MsgNlkObj::name(EcrDataRequest*) {                            \
        LogHelper scope(m_pLogger.get(), "MNO::" #name);               \
        return true;                                                   \
    }

// Each of these answers true without touching m_buffer, so whatever the object held before is
// still there. Ask hasEcrRequestMessage first: it is false for the operations that lead here.
NLK_NO_MESSAGE_BUILDER(createMsgCmdEcrPpPurchQR)
NLK_NO_MESSAGE_BUILDER(createMsgCmdEcrPpStatPurchSpb)
NLK_NO_MESSAGE_BUILDER(createMsgCmdEcrPpPurchEc)
NLK_NO_MESSAGE_BUILDER(createMsgCmdEcrPpRefundPpSbp)
NLK_NO_MESSAGE_BUILDER(createMsgCmdEcrPpRefundQR)
NLK_NO_MESSAGE_BUILDER(createMsgCmdEcrPpRefundEc)
NLK_NO_MESSAGE_BUILDER(createMsgCmdEcrPpStatRefundSpb)
NLK_NO_MESSAGE_BUILDER(createMsgCmdEcrPpPreauth)
NLK_NO_MESSAGE_BUILDER(createMsgCmdEcrPpCompl)
NLK_NO_MESSAGE_BUILDER(createMsgCmdEcrPpLoadParams)
NLK_NO_MESSAGE_BUILDER(createMsgCmdEcrPpTechVoid)
NLK_NO_MESSAGE_BUILDER(createMsgCmdEcrPpReadcard)
NLK_NO_MESSAGE_BUILDER(createMsgCmdEcrPpLoadWrkKey)
NLK_NO_MESSAGE_BUILDER(createMsgEcrPpJournal)

#undef NLK_NO_MESSAGE_BUILDER

String MsgNlkObj::addJsonMsgHeader(const String& body) {
    // Puts the header name, the separator, the body length and the line end in front of the body.
    // The length counts bytes of the body alone: {"a":"b"} gives 9, however long the header is.
    LogHelper scope(m_pLogger.get(), "MNO::addJsonMsgHeader", false, false);
    try {
        // An empty body gets no header, so the result is empty and not a frame of length 0.
        if (body.empty())
            return String();
        scope.trace(LOG_DEBUG, "sJsonBody = %s", body.c_str());
        rapidjson::Document doc;
        // This parse serves the log only: a body that fails it is reported and framed all the
        // same.
        doc.Parse(body.c_str(), body.size());
        if (doc.HasParseError())
            scope.trace(LOG_ERROR, "Error parsing json msg header!");
        char len[16];
        std::snprintf(len, sizeof len, "%zu", body.size());
        String framed;
        // The 24 extra bytes are room for the header to spare a second allocation, not a limit; a
        // longer header makes the string grow.
        framed.reserve(body.size() + 24);
        framed.append(NLK_HDR_NAME).append(NLK_HDR_SEP).append(len).append(NLK_HDR_EOL).append(body);
        scope.trace(LOG_DEBUG, "sRet = %s", framed.c_str());
        return framed;
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return String();
    }
}

// ---- received messages -------------------------------------------------------------

namespace {

// The received bytes as the parser reads them: a C text, up to its first
// zero byte.
size_t jsonTextLength(const unsigned char* data, int32_t count) {
    // The search is bounded by count because received bytes need not hold a zero byte at all.
    return strnlen(reinterpret_cast<const char*>(data), static_cast<size_t>(count));
}

} // namespace

// The parser accepts one complete value with nothing but white space after it: {"a":1} passes,
// while {"a":1 and {"a":1}{ fail. Any kind of value counts, so a bare 12 is whole here although
// assignMsgPpEcr takes objects only.
bool MsgNlkObj::isWholeJsonText(const unsigned char* data, int32_t count) {
    if (data == nullptr || count <= 0)
        return false;
    rapidjson::Document doc;
    doc.Parse(reinterpret_cast<const char*>(data), jsonTextLength(data, count));
    return !doc.HasParseError();
}

// The result is false on every path, a well-read message included, so callers look at the message
// kind, the members and the two flags. Without data only the buffer is emptied; kind, members and
// flags keep their earlier state.
bool MsgNlkObj::assignMsgPpEcr(const unsigned char* data, int32_t count) {
    LogHelper scope(m_pLogger.get(), "MNO::assignMsgPpEcr", false, false);
    try {
        if (data == nullptr || count <= 0) {
            m_buffer.assign(nullptr, 0);
            scope.trace(LOG_ERROR, "Error 1");
            return false;
        }
        scope.trace(LOG_INFO, "nSize = %d", static_cast<int>(count));
        // Both flags speak of this read alone, so they are cleared before the parse and the member
        // copy can set them.
        m_bMemberTwice = false;
        m_bUnreadable = false;
        m_buffer.assign(data, count);
        // The text ends at its first zero byte, as a C text does.
        const char* text = reinterpret_cast<const char*>(m_buffer.getData());
        const size_t length = jsonTextLength(m_buffer.getData(), count);
        // The in-place parse rewrites the text it works on, so it gets a copy and m_buffer keeps
        // the bytes as received. It takes no length, hence the zero byte added at the end. The
        // document's strings may point into this area, so it must not change while doc is in use.
        m_parseArea.assign(text, text + length);
        m_parseArea.push_back('\0');
        rapidjson::Document doc;
        doc.ParseInsitu(m_parseArea.data());
        // The kind and the members of an earlier read are still in place here; m_bUnreadable is
        // what tells that they do not belong to these bytes.
        if (doc.HasParseError()) {
            scope.trace(LOG_ERROR, "Error parsing json message!");
            m_bUnreadable = true;
            return false;
        }
        // Writing the document out again and masking it costs time, so it is done only when the
        // line will be logged. Masking concerns the log text alone; the members are stored as
        // received.
        if (scope.writes(LOG_INFO)) {
            rapidjson::StringBuffer out;
            rapidjson::Writer<rapidjson::StringBuffer> writer(out);
            doc.Accept(writer);
            const String text = nlkUtf8ToCp1251(scope.getLogger(), out.GetString(), out.GetSize());
            scope.trace(LOG_INFO, "Received Json Msg = %s", basalt::base::maskCardDataInJson(text).c_str());
        }
        // A bare number or an array parses without error but has no members. The test must precede
        // HasMember, which requires an object.
        if (!doc.IsObject()) {
            scope.trace(LOG_ERROR, "Error, doc.IsObject()!");
            m_bUnreadable = true;
            return false;
        }
        // The status key is looked for first, so a message with both keys is a status. With
        // neither key no member is copied and m_pProps stays as it was.
        if (doc.HasMember(key(enNlkJKeyIdStatus))) {
            m_nMsgKind = enNlkMsgIdStatus;
            assignMsgStatus(doc);
        } else if (doc.HasMember(key(enNlkJKeyIdOperation))) {
            m_nMsgKind = enNlkMsgIdOperation;
            assignMsgOperation(doc);
        } else {
            m_nMsgKind = enNlkMsgIdNotDef;
        }
        return false;
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return false;
    }
}

void MsgNlkObj::assignMsgStatus(const rapidjson::Value& object) {
    LogHelper scope(m_pLogger.get(), "MNO::assignMsgStatus", false, false);
    try {
        // Each status message starts from an empty store, so no member of the one before shows
        // through.
        m_pProps->clear();
        copyMembers(object, "Msg->Status:");
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
    }
}

// Unlike the status path this one does not clear m_pProps: the members are added to what the store
// already holds.
void MsgNlkObj::assignMsgOperation(const rapidjson::Value& object) {
    LogHelper scope(m_pLogger.get(), "MNO::assignMsgOperation", false, false);
    try {
        copyMembers(object, "Msg->Operation:");
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
    }
}

// Decides how strictly copyMembers treats control bytes in a member's text. Names of the answer
// check come first, so a member that check reads is a code whatever the key list below says of it.
MsgNlkObj::EnMemberText MsgNlkObj::memberTextKind(const String& name) {
    size_t count = 0;
    const prot::impl::pinpad::PpAnswerField* rows = getNlkAnswerMembers(count);
    for (size_t i = 0; i < count; ++i) {
        if (name == rows[i].pszName)
            return enMemberCode;
    }
    switch (findNlkJKeyIdByName(name.data(), name.size())) {
        // Members the record writes as a number, a code or a reference.
        case enNlkJKeyIdOperation:
        case enNlkJKeyIdAmount:
        case enNlkJKeyIdExternalId:
        case enNlkJKeyIdNumberOfTransactions:
        case enNlkJKeyIdOperationType:
        case enNlkJKeyIdResponseCode:
        case enNlkJKeyIdTransactionTime:
        case enNlkJKeyIdAid:
        case enNlkJKeyIdAuthCode:
        case enNlkJKeyIdMaskedNumber:
        case enNlkJKeyIdMid:
        case enNlkJKeyIdOldAmount:
        case enNlkJKeyIdReferenceNumber:
        case enNlkJKeyIdTid:
        case enNlkJKeyIdTransactionNumber:
        case enNlkJKeyIdTsi:
            return enMemberCode;
        // Texts the receipt shows as the pin pad wrote them.
        case enNlkJKeyIdRef1:
        case enNlkJKeyIdRef2:
        case enNlkJKeyIdRef3:
        case enNlkJKeyIdRef4:
        case enNlkJKeyIdCustomerEmail:
        case enNlkJKeyIdMobile:
        case enNlkJKeyIdExtra:
        case enNlkJKeyIdCheckRef1:
        case enNlkJKeyIdCheckRef2:
        case enNlkJKeyIdCheckRef3:
        case enNlkJKeyIdCheckRef4:
        case enNlkJKeyIdCheckRef5:
        case enNlkJKeyIdSlip:
        case enNlkJKeyIdCardholderName:
            return enMemberFreeText;
        // copyMembers singles out codes only, so an unknown member is treated like free text: tabs
        // and line ends are kept.
        default:
            return enMemberOther;
    }
}

// Stores one level of members as text. A repeated name sets m_bMemberTwice but does not stop the
// copy, and an object or array leaves only a placeholder word, not its contents.
void MsgNlkObj::copyMembers(const rapidjson::Value& object, const char* title) {
    if (!object.IsObject())
        return;
    ILogger* log = m_pLogger.get();
    LogHelper scope(log, "MNO::copyMembers", false, false);
    // Where char is signed, a Cyrillic byte such as 0xC0 is -64 and would count as below 0x20; the
    // cast makes it 192.
    const auto isControl = [](char c) {
        const unsigned char b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    };
    std::set<String> seen;
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
        // The length comes from the parser because an escaped zero character puts a zero byte
        // inside the name. Read as a C text, the name would be cut there and the control-byte test
        // would miss it.
        const String name(it->name.GetString(), it->name.GetStringLength());
        if (!seen.insert(name).second)
            m_bMemberTwice = true;
        // One rule for names and values: a control byte (a zero byte among
        // them) in a name, or in a member read as a number, a code or a
        // reference, leaves the answer unreadable; which text the pin pad
        // meant cannot be told.
        if (std::any_of(name.begin(), name.end(), isControl))
            m_bUnreadable = true;
        const rapidjson::Value& v = it->value;
        String text;
        if (v.IsString()) {
            // The conversion comes first, so the tests below look at the very text that is stored.
            text = nlkUtf8ToCp1251(log, v.GetString(), v.GetStringLength());
            const EnMemberText kind = memberTextKind(name);
            // The code test precedes the zero-byte repair: a zero byte in "responseCode" makes the
            // answer unreadable, while one in "slip" becomes a blank and the line ends around it
            // stay.
            if (kind == enMemberCode && std::any_of(text.begin(), text.end(), isControl)) {
                scope.trace(LOG_ERROR, "Error,the member \"%s\" holds a control byte!",
                            basalt::base::maskCardData(name).c_str());
                m_bUnreadable = true;
            } else if (text.find('\0') != std::string::npos) {
                // A text keeps its tabs and line ends; a zero byte would end
                // it where the pin pad did not.
                std::replace(text.begin(), text.end(), '\0', ' ');
                scope.trace(LOG_WARN, "The member \"%s\" holds a zero byte: a blank in its place!",
                            basalt::base::maskCardData(name).c_str());
            }
        } else if (v.IsNumber()) {
            // A number needs no control-byte test, as its text is made here. The number 100 and
            // the string "100" end up as the same text.
            text = numberText(v);
        } else if (v.IsObject()) {
            text = "Object";
        } else if (v.IsArray()) {
            text = "Array";
        } else {
            // true, false and null all come here, so the stored text does not tell them apart.
            text = "Unknown";
        }
        // The member is stored even when it has just made the answer unreadable, so a reader must
        // look at the flags before using the values.
        m_pProps->setProperty(name, text);
    }
    // The store's trace masks every value: build it only when its lines are written.
    if (!m_pLogger.isNull() && m_pLogger->isWritten(LOG_INFO))
        m_pProps->trace(log, String(title));
}

} // namespace prot::impl::pinpad::nlkbase
