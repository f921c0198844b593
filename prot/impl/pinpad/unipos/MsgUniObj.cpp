/*
 * Builds the field lists of Unipos messages and reads received bodies back into fields. For a cash
 * register request, createEcrRequest finds the operation's table row and picks a builder, which
 * fills m_fields through buildRequest. A received body enters through assignMsgPpEcr, which keeps
 * the raw bytes and parses them into the same list for the getters. Answers to the pin pad start
 * from fields copied out of its message, with a result and perhaps data added. Building clears the
 * list first, so one object holds one message at a time.
 */
#include "prot/impl/pinpad/unipos/MsgUniObj.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/base/GNumUtils.h"
#include "framework/logger/LogHelper.h"
#include "prot/base/ProtOptTable.h"
#include "prot/impl/pinpad/unipos/UniFldMask.h"

namespace prot::impl::pinpad::unipos {

using basalt::base::GCharBuffer;
using basalt::base::GParseBuffer;
using basalt::base::GRefPtr;
using basalt::base::IGUnk;
using basalt::logger::ILogger;
using basalt::logger::LogHelper;
using prot::impl::ecr::EcrDataRequest;
using String = basalt::base::string_new<char>;

namespace {

const prot::impl::pinpad::common::PpFrameTexts kUniFrameTexts = {"MUObj::createMsgBufToSend", "MUO::getMsgBlock",
                                                                   "MUObj::parseMsg", "nMsgLength4==%d"};

// Options as the request builder reads them: from the session's options, or
// the defaults of the option table when there are none.
struct ReqOptions {
    // The number 1 makes createEcrRequest treat request type 2 as type 3.
    String voidAsRefund;
    // The text "pp" selects createMsgCmdEcrPpRefundPpSbp for operation 6; other texts select
    // createMsgCmdEcrPpRefundQR.
    String sbpVoid;
    // The text "es" adds field 53 to the card reading request.
    String cardRdMode;
};

ReqOptions readReqOptions(const prot::base::ProtOptions* options) {
    ReqOptions o;
    if (options != nullptr) {
        o.voidAsRefund = options->m_sVoidAsRefund;
        o.sbpVoid = options->m_sOpParSbpVoid;
        o.cardRdMode = options->m_sCardReaddMode;
    } else {
        o.voidAsRefund = prot::base::readOption(nullptr, prot::base::OPT_VANTOR_PINPAD_OP_VOID_AS_REFUND);
        o.sbpVoid = prot::base::readOption(nullptr, prot::base::OPT_VANTOR_PINPAD_OP_SBP_VOID);
        o.cardRdMode = prot::base::readOption(nullptr, prot::base::OPT_VANTOR_CARD_RD_MODE);
    }
    return o;
}

} // namespace

// ---------------------------------------------------------------- object

MsgUniObj::MsgUniObj(int32_t kind) : APpFieldMsg(kind, kUniFrameTexts), m_fields(getLogger()) {}

MsgUniObj::~MsgUniObj() = default;

// Names are compared by content, not by pointer. A null or foreign name goes on to the base class.
IGUnk* MsgUniObj::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<IGUnk*>(this);
    return APpFieldMsg::getInterface(name);
}

String MsgUniObj::toString() {
    return String();
}

void MsgUniObj::trace(ILogger*) {}

bool MsgUniObj::parse(const char*, int, int) {
    m_nRetCode = -1;
    return false;
}

bool MsgUniObj::parseDop(const char*, int, int) {
    m_nRetCode = -1;
    return false;
}

GRefPtr<MsgUniObj> MsgUniObj::getMsgDop() {
    return GRefPtr<MsgUniObj>();
}

void MsgUniObj::clear() {
    m_nKind = enMsgIdNotDef;
    m_raw.fill();
}

bool MsgUniObj::isFld(int32_t id) const {
    return m_fields.hasFld(id);
}

// Reads the value in place through a view, where findFld would make a copy. An absent field
// answers -1.
int32_t MsgUniObj::getFldInt(int32_t id) const {
    const unsigned char* bytes = nullptr;
    int length = 0;
    if (!m_fields.viewFld(id, bytes, length))
        return -1;
    return KPrUniFld::valueInt(bytes, length);
}

// An absent field answers an empty text; use isFld where absent and empty must be told apart.
String MsgUniObj::getFldStr(int32_t id) const {
    const unsigned char* bytes = nullptr;
    int length = 0;
    if (!m_fields.viewFld(id, bytes, length))
        return String();
    return KPrUniFld::valueText(bytes, length);
}

// A null message and a missing field give the same answer, a field of id -1, so callers need one
// check only.
KPrUniFld getUniMsgFld(const MsgUniObj* message, int32_t id) {
    if (message == nullptr)
        return KPrUniFld();
    return message->getFields().findFld(id);
}

// ---------------------------------------------------------------- frames

void MsgUniObj::assignMsgPpEcr(const char* data, int length, bool mask) {
    // Tested before the vector is built, because a null pointer or a negative length gives no
    // valid range to copy.
    if (data == nullptr || length <= 0) {
        m_raw.fill();
        return;
    }
    try {
        // The field list keeps its own copy of the body.
        assignMsgPpEcr(std::vector<unsigned char>(data, data + length), mask);
    } catch (...) {
        LogHelper lh(getLogger(), "MUObj::assignMsgPpEcr", false, false);
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
    }
}

void MsgUniObj::assignMsgPpEcr(std::vector<unsigned char>&& body, bool mask) {
    LogHelper lh(getLogger(), "MUObj::assignMsgPpEcr", false, false);
    try {
        // Lengths are int from here on. A body of 3000000000 bytes would not fit, so it becomes -1
        // and is handled like an empty one.
        const int length = body.size() <= static_cast<size_t>(INT32_MAX) ? static_cast<int>(body.size()) : -1;
        if (length <= 0) {
            m_raw.fill();
            return;
        }
        const char* data = reinterpret_cast<const char*>(body.data());
        // The raw copy and the dump must come before parseUniBuf: data points into body, which is
        // moved into the list there.
        m_raw.assign(data, length);
        // The masked copy of the body is made only when the log writes this level. The dump reads
        // length characters from it, so the mask has to keep the body's length.
        if (lh.writes(4)) {
            const std::string shown = maskUniBody(data, length);
            lh.dumpMaskedLevel(4, "AssMsgPpEcr:", shown.data(), length, 0);
        }
        m_fields.parseUniBuf(std::move(body), mask);
        m_fields.traceList();
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
    }
}

std::string MsgUniObj::maskedBody(const unsigned char* body, int length) const {
    return maskUniBody(body, length);
}

// ---------------------------------------------------------------- request

void MsgUniObj::addText(int32_t id, const String& text) {
    // An empty text is still handed to the list. A builder that wants no field in that case tests
    // for it first, as addTid does.
    m_fields.addNewUniFld(id, text.data(), static_cast<int>(text.size()));
}

// A request without a terminal id yields a message without field 27, not one with an empty field.
void MsgUniObj::addTid(const EcrDataRequest* request) {
    const String tid = request->getTrmId();
    if (!tid.empty())
        addText(enUniFldId27Tid, tid);
}

// One character is not enough, since addQrFieldToMsg drops the first. Its answer is not used: when
// no field 86 can be made, the builder carries on without it.
void MsgUniObj::addQr(const EcrDataRequest* request) {
    const String track = request->getTrack2();
    if (track.size() > 1)
        addQrFieldToMsg(m_fields, track.c_str());
}

// Maps the request type to a table row, whose nUniOpId picks the builder and whose nPpOpCode ends
// up in field 25. Answers false for a null request, for an operation without a builder and after
// an exception, logged as -1, -2 and -3. Null options mean the defaults of the option table.
bool MsgUniObj::createEcrRequest(const EcrDataRequest* request, const ProtOptions* options) {
    LogHelper lh(getLogger(), "MUObj::createEcrRequest");
    try {
        if (request == nullptr) {
            lh.setError(-1);
            return false;
        }
        const ReqOptions opt = readReqOptions(options);
        int32_t code = request->getReqType();
        // The swap comes before the table lookup, so the builder and the code in field 25 both
        // follow type 3. Type 2 with the option "1" becomes 3; with "0" or an empty option it
        // stays 2.
        if (code == 2 && !opt.voidAsRefund.empty() && String::toInt(opt.voidAsRefund) == 1)
            code = 3;
        const UniOpDescr* row = findUniOpDescr(code);
        lh.trace(4, "ECR_OPID=%d(%s)UNI_OPID=%d", code, row->pszName, row->nUniOpId);
        const int32_t pp = row->nPpOpCode;
        // The switch goes by the operation id of the table, not by the cash register's code. A new
        // table row needs a case here, or its requests end in the default branch.
        switch (row->nUniOpId) {
        case 1:
            return createMsgCmdEcrPpPurchConsQR01(request, pp);
        case 2:
            return createMsgCmdEcrPpPurchQR(request, pp);
        case 3:
            return createMsgCmdEcrPpStatPurchSpb(request, pp);
        case 4:
            return createMsgCmdEcrPpPurchEc(request, pp);
        case 5:
            return createMsgCmdEcrPpVoid(request, pp);
        case 6:
            lh.trace(4, "sOpParSbpVoid=%s", opt.sbpVoid.c_str());
            // The comparison is exact, so "PP" or an empty option takes the second way.
            if (opt.sbpVoid == "pp") {
                lh.trace(4, "enUniOpId29RefundSbp,1.1");
                return createMsgCmdEcrPpRefundPpSbp(request, pp);
            }
            lh.trace(4, "enUniOpId29RefundSbp,1.2");
            return createMsgCmdEcrPpRefundQR(request, pp);
        case 7:
            return createMsgCmdEcrPpRefundEc(request, pp);
        case 8:
            return createMsgCmdEcrPpStatRefundSpb(request, pp);
        // Both operations share one builder, so only the operation code passed in can tell their
        // messages apart.
        case 11:
        case 12:
            return createMsgCmdEcrPpCashCredit(request, pp);
        case 13:
            return createMsgCmdEcrPpBalance(request, pp);
        case 15:
            return createMsgCmdEcrPpPreauth(request, pp);
        case 16:
            return createMsgCmdEcrPpCompl(request, pp);
        case 26:
            return createMsgCmdEcrPpTestConn(request, pp);
        case 29:
            return createMsgCmdEcrPpRefund(request, pp);
        case 32:
            return createMsgCmdEcrPpLoadParams(request, pp);
        case 33:
            return createMsgCmdEcrPpTermInfo(request, pp);
        case 41:
            return createMsgCmdEcrPpTelNmb(request, pp);
        case 52:
            return createMsgCmdEcrPpReqDatFromCash(request, pp);
        case 53:
            return createMsgCmdEcrPpTechVoid(request, pp);
        case 57:
            return createMsgCmdEcrPpReadcard(request, pp, opt.cardRdMode == "es");
        case 59:
            return createMsgCmdEcrPpSettlement(request, pp);
        case 76:
            return createMsgCmdEcrPpLoadWrkKey(request, pp);
        // The journal operations differ in the text for field 65 and in whether field 89 follows:
        // 80 and 82 send "21" with it, 81 sends "20" and 83 sends "22" without it.
        case 80:
        case 82:
            return createMsgEcrPpJournal(request, pp, "21", true);
        case 81:
            return createMsgEcrPpJournal(request, pp, "20", false);
        case 83:
            return createMsgEcrPpJournal(request, pp, "22", false);
        default:
            lh.setError(-2);
            return false;
        }
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
        return false;
    }
}

// The builders share one frame: clear the list, add the fields (ending with
// field 25, or with field 89 in two of them), answer true; a failure answers false.
bool MsgUniObj::buildRequest(const char* scope, const EcrDataRequest* request, const std::function<void()>& body) {
    LogHelper lh(getLogger(), scope, false, false);
    try {
        // The builders' bodies use the request without a test of their own and rely on this one.
        if (request == nullptr) {
            lh.setError(-1);
            return false;
        }
        // Fields of an earlier message must go first, as the list holds each id at most once.
        m_fields.clear();
        // The body runs before this call returns, so the builders may capture their arguments by
        // reference. If it throws, the list can hold part of the fields; go by the false answer
        // and do not send it.
        body();
        return true;
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
        return false;
    }
}

// The code comes from the table row, not from the request, and is sent as text like the amounts.
void MsgUniObj::addOpCode(int32_t ppOpCode) {
    addText(enUniFldId25OpCode, String::setInt(ppOpCode));
}

bool MsgUniObj::createMsgCmdEcrPpPurchConsQR01(const EcrDataRequest* request, int32_t ppOpCode) {
    return buildRequest("MUObj:createMsgCmdEcrPpPurchConsQR01", request, [&] {
        // The list keeps the order of adding, so the order of these calls is the order of the
        // fields in the message. This holds for all builders.
        addTid(request);
        // Without track data in the request no field 70 is added, and the rest of the message
        // stays the same.
        add70FieldToMsg(request, m_fields);
        addText(enUniFldId00Amount, request->getAmount());
        addText(enUniFldId26TrIdExt, request->getReceiptIdStr());
        addText(enUniFldId04Currency, request->getCurrency());
        addOpCode(ppOpCode);
    });
}

bool MsgUniObj::createMsgCmdEcrPpPurchQR(const EcrDataRequest* request, int32_t ppOpCode) {
    return buildRequest("MUObj:createMsgCmdEcrPpPurchQR", request, [&] {
        addTid(request);
        addText(enUniFldId00Amount, request->getAmount());
        addText(enUniFldId04Currency, request->getCurrency());
        // Field 14 takes the receipt id here, not the RRN of the request; void and completion put
        // the RRN there.
        addText(enUniFldId14RRN, request->getReceiptIdStr());
        addText(enUniFldId53TrFlagQROper, "115");
        addOpCode(ppOpCode);
    });
}

bool MsgUniObj::createMsgCmdEcrPpStatPurchSpb(const EcrDataRequest* request, int32_t ppOpCode) {
    return buildRequest("MUObj:createMsgCmdEcrPpStatPurchSpb", request, [&] {
        addTid(request);
        addText(enUniFldId00Amount, request->getAmount());
        addText(enUniFldId04Currency, request->getCurrency());
        // The receipt id goes into field 13 here, while the status request for a refund puts it
        // into field 14.
        addText(enUniFldId13AuthCode, request->getReceiptIdStr());
        // Field 53 is fixed per builder: "115" for the QR purchase, "117" here, "118" in both SBP
        // refunds and "119" for the refund status. Change it when one builder is copied to make
        // another.
        addText(enUniFldId53TrFlagQROper, "117");
        addOpCode(ppOpCode);
    });
}

bool MsgUniObj::createMsgCmdEcrPpPurchEc(const EcrDataRequest* request, int32_t ppOpCode) {
    return buildRequest("MUObj:createMsgCmdEcrPpPurchEc", request, [&] {
        addTid(request);
        addText(enUniFldId00Amount, request->getAmount());
        addText(enUniFldId01DopAmount, request->getEcAmount());
        addText(enUniFldId04Currency, request->getCurrency());
        addText(enUniFldId53TrFlagQROper, "104");
        // The basket id is sent as the text it is, unlike the track data, which add70FieldToMsg
        // turns from hex into bytes.
        addText(enUniFldId70DataCryptogram, request->getEcBasketID());
        addOpCode(ppOpCode);
    });
}

bool MsgUniObj::createMsgCmdEcrPpVoid(const EcrDataRequest* request, int32_t ppOpCode) {
    return buildRequest("MUObj:createMsgCmdEcrPpVoid", request, [&] {
        addTid(request);
        // Fields 86 and 70 both come from track 2: here the text is wrapped as QR data, and
        // add70FieldToMsg below decodes it from hex.
        addQr(request);
        const String amount = request->getAmount();
        const String orig = request->getOrigAmount();
        addText(enUniFldId00Amount, amount);
        // Field 01 is sent only when the original amount differs from the amount to void. Voiding
        // "500" of "1000" adds field 01 with "1000"; "1000" of "1000" adds none. The amounts are
        // compared as text, so both must be written the same way.
        if (orig != "0" && orig != amount)
            addText(enUniFldId01DopAmount, orig);
        addText(enUniFldId04Currency, request->getCurrency());
        addText(enUniFldId14RRN, request->getRrn());
        add70FieldToMsg(request, m_fields);
        addOpCode(ppOpCode);
    });
}

bool MsgUniObj::createMsgCmdEcrPpRefundPpSbp(const EcrDataRequest* request, int32_t ppOpCode) {
    return buildRequest("MUObj:createMsgCmdEcrPpRefundPpSbp", request, [&] {
        addTid(request);
        addText(enUniFldId00Amount, request->getAmount());
        addText(enUniFldId04Currency, request->getCurrency());
        addText(enUniFldId14RRN, request->getReceiptIdStr());
        // The RRN goes into field 13, because field 14 already holds the receipt id.
        addText(enUniFldId13AuthCode, request->getRrn());
        addText(enUniFldId53TrFlagQROper, "118");
        addOpCode(ppOpCode);
    });
}

// Sends the same fields and values as createMsgCmdEcrPpRefundPpSbp; only the order differs, with
// field 13 before field 14 here.
bool MsgUniObj::createMsgCmdEcrPpRefundQR(const EcrDataRequest* request, int32_t ppOpCode) {
    return buildRequest("MUObj:createMsgCmdEcrPpRefundQR", request, [&] {
        addTid(request);
        addText(enUniFldId00Amount, request->getAmount());
        addText(enUniFldId04Currency, request->getCurrency());
        addText(enUniFldId13AuthCode, request->getRrn());
        addText(enUniFldId14RRN, request->getReceiptIdStr());
        addText(enUniFldId53TrFlagQROper, "118");
        addOpCode(ppOpCode);
    });
}

// Differs from createMsgCmdEcrPpPurchEc by field 14 with the RRN, and by field 53 standing after
// field 70.
bool MsgUniObj::createMsgCmdEcrPpRefundEc(const EcrDataRequest* request, int32_t ppOpCode) {
    return buildRequest("MUObj:createMsgCmdEcrPpRefundEc", request, [&] {
        addTid(request);
        addText(enUniFldId00Amount, request->getAmount());
        addText(enUniFldId01DopAmount, request->getEcAmount());
        addText(enUniFldId04Currency, request->getCurrency());
        addText(enUniFldId14RRN, request->getRrn());
        addText(enUniFldId70DataCryptogram, request->getEcBasketID());
        addText(enUniFldId53TrFlagQROper, "104");
        addOpCode(ppOpCode);
    });
}

bool MsgUniObj::createMsgCmdEcrPpStatRefundSpb(const EcrDataRequest* request, int32_t ppOpCode) {
    return buildRequest("MUObj:createMsgCmdEcrPpStatRefundSpb", request, [&] {
        addTid(request);
        addText(enUniFldId00Amount, request->getAmount());
        addText(enUniFldId04Currency, request->getCurrency());
        addText(enUniFldId14RRN, request->getReceiptIdStr());
        addText(enUniFldId53TrFlagQROper, "119");
        addOpCode(ppOpCode);
    });
}

// The request's transaction date-time (set by the driver at the first
// exchange) travels in field 21.
bool MsgUniObj::createMsgCmdEcrPpCashCredit(const EcrDataRequest* request, int32_t ppOpCode) {
    // The same list without the amount makes the balance request, so a change to the shared fields
    // probably concerns createMsgCmdEcrPpBalance too.
    return buildRequest("MUObj:createMsgCmdEcrPpCashCredit", request, [&] {
        addTid(request);
        addText(enUniFldId00Amount, request->getAmount());
        addText(enUniFldId04Currency, request->getCurrency());
        addText(enUniFldId08CardEntry, "3");
        addText(enUniFldId21DtTmOrig, request->getDtTmOrig());
        addText(enUniFldId26TrIdExt, request->getReceiptIdStr());
        addOpCode(ppOpCode);
    });
}

bool MsgUniObj::createMsgCmdEcrPpBalance(const EcrDataRequest* request, int32_t ppOpCode) {
    return buildRequest("MUObj:createMsgCmdEcrPpBalance", request, [&] {
        addTid(request);
        addText(enUniFldId04Currency, request->getCurrency());
        addText(enUniFldId08CardEntry, "3");
        addText(enUniFldId21DtTmOrig, request->getDtTmOrig());
        addText(enUniFldId26TrIdExt, request->getReceiptIdStr());
        addOpCode(ppOpCode);
    });
}

// Has the fields of createMsgCmdEcrPpPurchConsQR01 except field 26, so the receipt id is not sent.
bool MsgUniObj::createMsgCmdEcrPpPreauth(const EcrDataRequest* request, int32_t ppOpCode) {
    return buildRequest("MUObj:createMsgCmdEcrPpPreauth", request, [&] {
        addTid(request);
        add70FieldToMsg(request, m_fields);
        addText(enUniFldId00Amount, request->getAmount());
        addText(enUniFldId04Currency, request->getCurrency());
        addOpCode(ppOpCode);
    });
}

// Follows createMsgCmdEcrPpVoid field by field, but has no place for an original amount.
bool MsgUniObj::createMsgCmdEcrPpCompl(const EcrDataRequest* request, int32_t ppOpCode) {
    return buildRequest("MUObj:createMsgCmdEcrPpCompl", request, [&] {
        addTid(request);
        addQr(request);
        addText(enUniFldId00Amount, request->getAmount());
        addText(enUniFldId04Currency, request->getCurrency());
        addText(enUniFldId14RRN, request->getRrn());
        add70FieldToMsg(request, m_fields);
        addOpCode(ppOpCode);
    });
}

bool MsgUniObj::createMsgCmdEcrPpTestConn(const EcrDataRequest* request, int32_t ppOpCode) {
    return buildRequest("MUObj:createMsgCmdEcrPpTestConn", request, [&] {
        addTid(request);
        addOpCode(ppOpCode);
    });
}

bool MsgUniObj::createMsgCmdEcrPpRefund(const EcrDataRequest* request, int32_t ppOpCode) {
    return buildRequest("MUObj:createMsgCmdEcrPpRefund", request, [&] {
        addTid(request);
        addText(enUniFldId00Amount, request->getAmount());
        addText(enUniFldId04Currency, request->getCurrency());
        const String rrn = request->getRrn();
        // A refund may come without an RRN, and then field 14 is left out. Void and completion add
        // the field without this test.
        if (!rrn.empty())
            addText(enUniFldId14RRN, rrn);
        add70FieldToMsg(request, m_fields);
        addOpCode(ppOpCode);
    });
}

bool MsgUniObj::createMsgCmdEcrPpLoadParams(const EcrDataRequest* request, int32_t ppOpCode) {
    // Nothing is taken from the request, not even the terminal id, yet buildRequest still refuses
    // a null one. The same holds for the terminal info and phone number requests.
    return buildRequest("MUObj:createMsgCmdEcrPpLoadParams", request, [&] {
        addText(enUniFldId65UserCmdMode2, "32");
        addOpCode(ppOpCode);
    });
}

bool MsgUniObj::createMsgCmdEcrPpTermInfo(const EcrDataRequest* request, int32_t ppOpCode) {
    return buildRequest("MUObj:createMsgCmdEcrPpTermInfo", request, [&] {
        addText(enUniFldId65UserCmdMode2, "30");
        addOpCode(ppOpCode);
    });
}

bool MsgUniObj::createMsgCmdEcrPpTelNmb(const EcrDataRequest* request, int32_t ppOpCode) {
    return buildRequest("MUObj:createMsgCmdEcrPpTelNmb", request, [&] {
        addText(enUniFldId57TmOutCashResp, "70");
        addText(enUniFldId64UserCmdMode1, "6");
        addOpCode(ppOpCode);
    });
}

bool MsgUniObj::createMsgCmdEcrPpReqDatFromCash(const EcrDataRequest* request, int32_t ppOpCode) {
    // createMsgCmdEcrPpTechVoid sends the same fields, so only the code in field 25 can separate
    // the two.
    return buildRequest("MUObj:createMsgCmdEcrPpReqDatFromCash", request, [&] {
        addTid(request);
        addText(enUniFldId00Amount, request->getAmount());
        addText(enUniFldId04Currency, request->getCurrency());
        addOpCode(ppOpCode);
    });
}

bool MsgUniObj::createMsgCmdEcrPpTechVoid(const EcrDataRequest* request, int32_t ppOpCode) {
    return buildRequest("MUObj:createMsgCmdEcrPpTechVoid", request, [&] {
        addTid(request);
        addText(enUniFldId00Amount, request->getAmount());
        addText(enUniFldId04Currency, request->getCurrency());
        addOpCode(ppOpCode);
    });
}

bool MsgUniObj::createMsgCmdEcrPpSettlement(const EcrDataRequest* request, int32_t ppOpCode) {
    return buildRequest("MUObj:createMsgCmdEcrPpSettlement", request, [&] {
        addTid(request);
        // Here the operation code is not the last field: field 89 has to be added after it to keep
        // the order.
        addOpCode(ppOpCode);
        addText(enUniFldId89, UNI_FLD89_SETTL);
    });
}

bool MsgUniObj::createMsgCmdEcrPpLoadWrkKey(const EcrDataRequest* request, int32_t ppOpCode) {
    return buildRequest("MUObj:createMsgCmdEcrPpLoadWrkKey", request, [&] {
        addTid(request);
        addText(enUniFldId64UserCmdMode1, "3");
        addOpCode(ppOpCode);
    });
}


bool MsgUniObj::createMsgCmdEcrPpReadcard(const EcrDataRequest* request, int32_t ppOpCode, bool withMode53) {
    return buildRequest("MUObj:createMsgCmdEcrPpReadcard", request, [&] {
        // Field 53 goes in front of the terminal id, so this test cannot move below addTid without
        // changing the message.
        if (withMode53)
            addText(enUniFldId53TrFlagQROper, "6");
        addTid(request);
        addOpCode(ppOpCode);
    });
}

bool MsgUniObj::createMsgEcrPpJournal(const EcrDataRequest* request, int32_t ppOpCode, const char* reportMode,
                                      bool withFld89) {
    return buildRequest("MUObj:createMsgEcrPpJournal", request, [&] {
        // A null mode is replaced by an empty text, since a String should not be made from a null
        // pointer. Field 65 stands ahead of the terminal id in this message.
        addText(enUniFldId65UserCmdMode2, reportMode != nullptr ? reportMode : "");
        addTid(request);
        addOpCode(ppOpCode);
        if (withFld89)
            addText(enUniFldId89, UNI_FLD89_SETTL);
    });
}

// Adds track 2 as bytes in field 70. The answer is true on each path, also without a request,
// without a track or after an exception, so it does not tell whether the field was added.
bool MsgUniObj::add70FieldToMsg(const EcrDataRequest* request, KPrListUniFlds& fields) {
    LogHelper lh(getLogger(), "MUObj:add70FieldToMsg", false, false);
    try {
        if (request == nullptr)
            return true;
        const String track = request->getTrack2();
        if (track.empty())
            return true;
        // The first character is not part of the hex text. A track of one leading character and
        // "0A1F" leaves "0A1F", which decodes to the two bytes 0A 1F.
        const String rest(track.substr(1));
        lh.trace(4, "Hash:%s", maskUniHexText(rest).c_str());
        // Two hex digits make one byte, so this is more room than the decoder needs. The extra
        // element keeps data() pointing at real memory when the track had one character and rest
        // is empty.
        std::vector<unsigned char> bytes(rest.size() + 1, 0);
        int limit = static_cast<int>(rest.size());
        int count = basalt::utils::hexStringToBytes(rest, bytes.data(), &limit);
        // Text that is not hex does not stop the request: the count becomes 0 and field 70 is
        // handed to the list without bytes.
        if (count < 0) {
            lh.trace(6, "Error,the card data is not hex text (%d)!", count);
            count = 0;
        }
        fields.addNewUniFld(enUniFldId70DataCryptogram, reinterpret_cast<const char*>(bytes.data()), count);
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
    }
    return true;
}

// Puts the QR text into field 86 as two nested records: tag F6 with a length, holding tag D1 with
// a length and the text. The first character of the input is dropped and the rest filled up to a
// multiple of four. Answers true only when the list took the field; a null or too short text
// answers false.
bool MsgUniObj::addQrFieldToMsg(KPrListUniFlds& fields, const char* text) {
    LogHelper lh(getLogger(), "MUObj:addQrFieldToMsg", false, false);
    try {
        if (text == nullptr)
            return false;
        const size_t textLen = std::strlen(text);
        if (textLen < 2)
            return false;
        std::string qr(text + 1, textLen - 1);
        lh.trace(4, "nLenQR=%d,pszQR=%s", static_cast<int>(qr.size()), maskUniText(qr).c_str());
        static const char* const kPad[4] = {"", "===", "==", "="};
        // The table is indexed by the remainder: 1 adds three "=", 2 adds two and 3 adds one, as
        // in Base64. A text of 10 characters has remainder 2 and grows to 12.
        if (qr.size() % 4 != 0) {
            qr += kPad[qr.size() % 4];
            lh.trace(4, "nLenQR(New)=%d,pszQR(New)=%s", static_cast<int>(qr.size()), maskUniText(qr).c_str());
        }
        const size_t n = qr.size();
        lh.trace(2, "------------------------------");
        // The dump gets asterisks of the same length, so the log shows the size of the QR text but
        // not its characters.
        const std::string hiddenQr(n, '*');
        lh.dumpLevel(2, "--pszQR:", hiddenQr.data(), static_cast<int>(n), 0);
        lh.trace(2, "------------------------------");
        // Writes a length in the long form of BER: 81 and one byte up to 255, else 82 and two
        // bytes, high byte first. So 12 becomes 81 0C and 300 becomes 82 01 2C. Lengths below 128
        // use 81 as well, not the one-byte short form, and the head sizes computed below count on
        // that.
        auto lenBytes = [](size_t len) {
            std::string b;
            if (len <= 255) {
                b += static_cast<char>(0x81);
                b += static_cast<char>(len);
            } else {
                b += static_cast<char>(0x82);
                b += static_cast<char>((len >> 8) & 0xFF);
                b += static_cast<char>(len & 0xFF);
            }
            return b;
        };
        // Both lengths must fit the two-byte long form, the whole the field.
        const size_t innerHead = 1 + (n <= 255 ? 2 : 3);
        // The outer length covers the inner tag, its length bytes and the text. For 252 characters
        // it is 255 and the outer head still takes 3 bytes; for 256 it is 260 and the head takes
        // 4.
        const size_t outerLen = n + innerHead;
        const size_t outerHead = 1 + (outerLen <= 255 ? 2 : 3);
        // Checked before writing, because lenBytes keeps only the low two bytes of a length. With
        // heads of 4 bytes each, the longest padded text that fits is 65524 characters, 65532
        // bytes in all; the next, 65528, would need 65536.
        if (outerLen > 0xFFFF || outerLen + outerHead > static_cast<size_t>(KPrUniFld::MAX_VALUE_LEN)) {
            lh.trace(6, "Error,QR text of %d characters does not fit field 86!", static_cast<int>(n));
            lh.setError(-1);
            return false;
        }
        std::string value;
        value.reserve(outerLen + outerHead);
        // A padded text of 12 characters gives F6 81 0F D1 81 0C and then the text, 18 bytes in
        // all: 0F is 15, the 3 bytes of the inner head plus 12.
        value += static_cast<char>(0xF6);
        value += lenBytes(outerLen);
        value += static_cast<char>(0xD1);
        value += lenBytes(n);
        value += qr;
        lh.trace(4, "nNewLenQrData=%d", static_cast<int>(value.size()));
        const std::string hidden(value.size(), '*');
        lh.dumpLevel(2, "chQRData:", hidden.data(), static_cast<int>(hidden.size()), 0);
        lh.trace(2, "******************************");
        lh.trace(2, "len=%d", static_cast<int>(value.size()));
        // Two asterisks stand for each byte, the width its hex digits would take.
        lh.trace(2, "sQRHex=%s", std::string(value.size() * 2, '*').c_str());
        lh.trace(2, "******************************");
        return fields.addNewUniFld(enUniFldId86DopTrData, value.data(), static_cast<int>(value.size())) ==
               KPrListUniFlds::ADD_OK;
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
        return false;
    }
}

// ---------------------------------------------------------------- answers

void MsgUniObj::copyFld(const MsgUniObj* received, int32_t id) {
    // What the pin pad did not send is left out of the answer. Without this test findFld would
    // hand a field of id -1 to the list.
    if (received == nullptr || !received->getFields().hasFld(id))
        return;
    m_fields.addUniFld(received->getFields().findFld(id));
}

void MsgUniObj::addResultFld(int32_t result) {
    const String text = String::setInt(result);
    // The first digit of the result: "0" success, "1" failure.
    char digit[2] = {'1', '\0'};
    // Signs are skipped and only the first digit counts: 0 gives "0", -3 gives "3" and 15 gives
    // "1". The preset '1' stays only if the text has no digit.
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digit[0] = c;
            break;
        }
    }
    addText(enUniFldId67UserCmdResult, digit);
}

bool MsgUniObj::createMsgEcrPpResult(const MsgUniObj* received, int32_t result) {
    LogHelper lh(getLogger(), "MUObj:createMsgEcrPpResult", false, false);
    try {
        // The list is cleared before anything is copied, so received must be another object than
        // this one, or its fields would be gone. With a null received the answer holds field 67
        // alone.
        m_fields.clear();
        copyFld(received, enUniFldId25OpCode);
        copyFld(received, enUniFldId64UserCmdMode1);
        copyFld(received, enUniFldId65UserCmdMode2);
        addResultFld(result);
        return true;
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
        return false;
    }
}

// Unlike createMsgEcrPpResult this does not send field 64 back; the data takes its place in the
// answer as field 70, after the result.
bool MsgUniObj::createMsgEcrPpCryptEcr(const MsgUniObj* received, int32_t result, const char* data, int length) {
    LogHelper lh(getLogger(), "MUObj:createMsgEcrPpCryptEcr", false, false);
    try {
        m_fields.clear();
        copyFld(received, enUniFldId25OpCode);
        copyFld(received, enUniFldId65UserCmdMode2);
        addResultFld(result);
        // Null data means no field 70 at all, while a pointer with a length of 0 or less asks for
        // an empty one.
        if (data != nullptr)
            m_fields.addNewUniFld(enUniFldId70DataCryptogram, data, length > 0 ? length : 0);
        return true;
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
        return false;
    }
}

bool MsgUniObj::createMsgEcrPpCryptHost(const MsgUniObj* received, int32_t result, const GCharBuffer* hostBlock) {
    LogHelper lh(getLogger(), "MUObj:createMsgEcrPpCryptHost", false, false);
    try {
        m_fields.clear();
        copyFld(received, enUniFldId25OpCode);
        copyFld(received, enUniFldId65UserCmdMode2);
        // The list already holds the copied fields at this point, so on false it must not be sent.
        if (hostBlock == nullptr) {
            lh.setError(-1);
            return false;
        }
        // An empty block is no failure: the answer is true, with neither field 70 nor the result
        // in field 67.
        if (hostBlock->getSize() > 0) {
            // The add is checked here, so a block longer than 65535 bytes fails the whole message
            // and no result goes out without its data. Field 70 stands before the result, the
            // other way round than in createMsgEcrPpCryptEcr.
            if (m_fields.addNewUniFld(enUniFldId70DataCryptogram, reinterpret_cast<const char*>(hostBlock->getData()),
                                      hostBlock->getSize()) != KPrListUniFlds::ADD_OK) {
                lh.setError(-2);
                return false;
            }
            addResultFld(result);
        }
        return true;
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
        return false;
    }
}

// ---------------------------------------------------------------- subclasses

IGUnk* MsgUniEcrPp::getInterface(const char* name) {
    // Each class answers to its own name and passes other names up, so the object can also be
    // asked for as MsgUniObj or by a name of its bases.
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<IGUnk*>(this);
    return MsgUniObj::getInterface(name);
}

IGUnk* MsgUniPpEcr::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<IGUnk*>(this);
    return MsgUniObj::getInterface(name);
}

void PrUniTlvData::setTlvData(const char*, int) {}

} // namespace prot::impl::pinpad::unipos
