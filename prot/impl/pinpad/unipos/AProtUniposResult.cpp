// Result handling of the Unipos driver base: the pin pad's result message
// turned into the request's result, the receipt parameters and the receipt
// text, and the warning shown when the pin pad does not answer.
#include <cstring>
#include <optional>

#include "framework/base/GStringUtils.h"
#include "framework/base/GThread.h"
#include "framework/base/StrictNumber.h"
#include "framework/base/GTlv.h"
#include "framework/logger/LogHelper.h"
#include "prot/base/ProtCodes.h"
#include "prot/base/ProtOptTable.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/pinpad/common/PpAnswerCheck.h"
#include "prot/impl/pinpad/common/PpRequestCheck.h"
#include "prot/impl/pinpad/common/ProtPpConnHelper.h"
#include "prot/impl/pinpad/unipos/AProtUniposBase.h"
#include "prot/impl/pinpad/unipos/UniAnswerFields.h"
#include "prot/impl/pinpad/unipos/UniFldMask.h"
#include "prot/sess/ASessObj.h"

namespace prot::impl::pinpad::unipos {

using basalt::logger::LogHelper;
using namespace prot::base;

namespace {

// Judges the pin pad's answer against the request that was sent and records the outcome in the
// session and the receipt. setSentRequest must run first, because doResultHndl compares the answer
// with the fields it keeps. An answer that passes goes from status to result code, then its print
// data goes to setTrReceipt and its fields to setTrResult. For an approval getTrRetCode has to run
// before setTrResult, which relies on the refusal flag it leaves behind. Apart from this path,
// devRestart warns the user and restarts the port when the pin pad is silent.
constexpr const char RESTART_WARNING[] =
    "ВНИМАНИЕ!\r\nПинпад не отвечает!\r\nПерегрузите пинпад!\r\nПовторите операцию!\r\n";
constexpr int RESTART_SHOW_MS = 1000;
constexpr int RESTART_WAIT_MS = 5000;

// Serves the statuses doResultHndl does not treat itself, that is, other than success, 0 and 16.
// Status 34 gives 900, and 42 and 43 share 222. Anything unlisted gives 981, including the -1 that
// stands for a missing status.
int32_t statusResultCode(int32_t status) {
    switch (status) {
        case 34: return 900;
        case 35: return 232;
        case 36: return 206;
        case 37: return 957;
        case 38: return 241;
        case 39: return 411;
        case 40: return 104;
        case 41: return 305;
        case 42:
        case 43: return 222;
        case 53: return 212;
        default: return 981;
    }
}

// The receipt text without the pin pad's formatting codes: every "Z" goes
// with the two characters after it.
AProtObj::String stripFormatCodes(const AProtObj::String& text) {
    AProtObj::String out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == 'Z') {
            // Together with the loop's own step this passes three characters: "ABZ01C" becomes
            // "ABC". A "Z" with fewer than two characters after it moves the index past the end,
            // which simply ends the loop.
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

} // namespace

// Keeps what the answer will be compared with. An operation code of -1 means the request named
// none, and doResultHndl then leaves out its comparison of operations.
void AProtUniposBase::setSentRequest(const MsgUniObj& sent) {
    m_nSentOpCode = sent.isFld(enUniFldId25OpCode) ? sent.getFldInt(enUniFldId25OpCode) : -1;
    // Without this, a field sent in an earlier request but absent from this one would still be
    // compared with the new answer.
    m_sentFlds.clear();
    for (int32_t id : {enUniFldId00Amount, enUniFldId04Currency, enUniFldId14RRN, enUniFldId25OpCode}) {
        if (sent.isFld(id))
            m_sentFlds[id] = sent.getFldStr(id);
    }
}

// Turns the kept fields into the form PpAnswerCheck expects. A field that was not sent comes out
// as an empty string.
prot::impl::pinpad::PpAnswerRequest AProtUniposBase::getUniAnswerRequest() const {
    prot::impl::pinpad::PpAnswerRequest asked;
    const auto sent = [&](int32_t id) -> std::string {
        auto it = m_sentFlds.find(id);
        return it != m_sentFlds.end() ? std::string(it->second) : std::string();
    };
    asked.oper = sent(enUniFldId25OpCode);
    // The RRN of the original, where the request names one (a cancel): the
    // others send the receipt's number in that field or none.
    const std::string rrn = sent(enUniFldId14RRN);
    // The sent field counts as an RRN only if it equals the RRN of the current request. A receipt
    // number in the same field differs from it, so the answer is not held to that number.
    asked.sendsRrn = !rrn.empty() && m_pRequest.get() != nullptr && rrn == std::string(m_pRequest->getRrn());
    if (asked.sendsRrn)
        asked.rrn = rrn;
    asked.amount = prot::impl::pinpad::PpFieldForms::number(sent(enUniFldId00Amount));
    asked.currency = sent(enUniFldId04Currency);
    // A request sent without a currency is compared as if it had named the default one.
    if (asked.currency.empty())
        asked.currency = prot::base::getCurrCode(prot::base::CURR_INDEX_DEFAULT);
    asked.amountBounded = prot::impl::pinpad::PpRequestRules().isBoundedOper(getOper());
    return asked;
}

// A missing status, or one that is not a number, does not approve. Status 0 approves for
// OPER_TERMINFO only; for other operations doResultHndl turns it into 965.
bool AProtUniposBase::statusApproves(const prot::impl::pinpad::PpAnswerFields& found) const {
    const auto number = [&found](int32_t id) -> std::optional<int32_t> {
        const auto v = found.value(id);
        return v ? basalt::base::readStrictCount(*v) : std::nullopt;
    };
    const std::optional<int32_t> status = number(enUniFldId39TrStatus);
    if (!status)
        return false;
    // Status 1 approves whatever number the host code holds.
    return *status == enFldStVal01Ok || (*status == 0 && getOper() == OPER_TERMINFO);
}

// Works like setErrCode but carries a text. A null text reaches the session as null, while the
// receipt gets an empty string.
void AProtUniposBase::setRetCode(int32_t code, const char* text) {
    prot::sess::ASessObj* sess = getSess();
    if (sess != nullptr)
        sess->sessErrHandler(ERR_GROUP, code, text);
    if (m_pReceipt != nullptr)
        m_pReceipt->setResultCode(code, text != nullptr ? text : "");
}

// Reads the host's code and text into members that doResultHndl and setTrResult use afterwards.
// Without a host code the result is 950 and the code does not count as refused; a code that cannot
// be read gives 957 and sets m_bHostCodeRefused.
int32_t AProtUniposBase::getTrRetCode(MsgUniObj* msg) {
    // All three members are reset before the message is looked at, so nothing from an earlier
    // answer survives an early return.
    m_nHostRetCode = 950;
    m_sHostRetText = String();
    m_bHostCodeRefused = false;
    if (msg == nullptr || !msg->isFld(enUniFldId15HostRespCode))
        return m_nHostRetCode;
    const String rc = msg->getFldStr(enUniFldId15HostRespCode);
    const std::optional<int32_t> read = basalt::base::readStrictCount(std::string_view(rc.data(), rc.size()));
    m_bHostCodeRefused = !read;
    m_nHostRetCode = read.value_or(957);
    if (msg->isFld(enUniFldId19RetDataDop))
        m_sHostRetText = msg->getFldStr(enUniFldId19RetDataDop);
    return m_nHostRetCode;
}

// The return value does not say whether the transaction was approved: a decline that was read and
// recorded also returns true. The outcome is in the result code. False covers a missing,
// unreadable or foreign answer, an exception, and operation 78.
bool AProtUniposBase::doResultHndl(MsgUniObj* msg) {
    LogHelper lh(getLoggerPtr(), "APUBase::doResultHndl");
    try {
        if (msg == nullptr)
            return false;
        // A receipt that already holds 241, the code status 38 maps to, keeps it, and the message
        // is not examined.
        if (m_pReceipt != nullptr && m_pReceipt->getResultCode() == 241)
            return false;
        // A failing code is in place before anything is read, so an exception or a branch that
        // sets no code of its own cannot leave an earlier success standing.
        setRetCode(950, "Error not def!");
        // A result that cannot be read, or that is not plainly this
        // request's, approves nothing; one that can be read is still
        // recorded as the pin pad gave it, with the refusal's code.
        prot::impl::pinpad::PpAnswerFields found = newUniAnswerFields();
        if (!readUniAnswer(*msg, found) || found.unreadable()) {
            lh.trace(7, "Error,the result cannot be read!");
            setRetCode(prot::impl::pinpad::RC_ANSWER_NOT_READ, prot::impl::pinpad::TEXT_ANSWER_NOT_READ);
            return false;
        }
        // A result without field 25 naming the operation (a multi-block
        // message, or 25 = 41) that does not approve ends with the code its
        // status maps to; an approval must name the operation.
        const auto opField = found.value(enUniFldId25OpCode);
        // A missing field 25 counts as another operation, but only if the request named one. With
        // 1 sent, an answer holding 41 or no field 25 is marked here.
        const bool otherOper =
            m_nSentOpCode >= 0 &&
            (!opField || !prot::impl::pinpad::PpFieldForms::sameValue(*opField, std::to_string(m_nSentOpCode)));
        prot::impl::pinpad::PpAnswerVerdict verdict =
            otherOper ? prot::impl::pinpad::PpAnswerVerdict{prot::impl::pinpad::PpAnswerVerdict::NotRead,
                                                            prot::impl::pinpad::RC_ANSWER_NOT_READ,
                                                            prot::impl::pinpad::TEXT_ANSWER_OTHER_OPER}
                      : prot::impl::pinpad::PpAnswerCheck::check(getUniAnswerRequest(), found, -1);
        // Softens the verdict for an answer that does not approve, so it goes on to the status
        // handling below. With operation 1 sent, an answer of 41 with status 34 ends with 900,
        // while the same answer with status 1 stays refused.
        if (otherOper && getOper() != 78 && !statusApproves(found))
            verdict = {prot::impl::pinpad::PpAnswerVerdict::NoApproval, -1, ""};
        if (verdict.kind == prot::impl::pinpad::PpAnswerVerdict::NotRead ||
            verdict.kind == prot::impl::pinpad::PpAnswerVerdict::Disagree) {
            lh.trace(7, "Error,the result is not this request's: %s", verdict.pszText);
            setRetCode(verdict.nCode, verdict.pszText);
            // The fields are still copied to the receipt, but under the undefined status, so
            // setTrResult does not replace the refusal's code with 0.
            setTrResult(enFldStValNotDef, msg);
            return false;
        }
        if (getOper() == 78) {
            // A missing field 67 reads as -1. That value, like any other than 0, 1 and 3, leaves
            // the 950 set at the start.
            const int32_t r = msg->isFld(enUniFldId67UserCmdResult) ? msg->getFldInt(enUniFldId67UserCmdResult) : -1;
            if (r == 0) {
                if (m_pReceipt != nullptr && msg->isFld(enUniFldId76ReqToCash))
                    m_pReceipt->setParam(F_CRYPTOGRAM, msg->getFldStr(enUniFldId76ReqToCash));
                setRetCode(0, "Успешно!");
            } else if (r == 1) {
                setRetCode(411, "Истек таймаут!");
            } else if (r == 3) {
                setRetCode(220, "Отказ от ввода номера телефона!");
            }
            // Operation 78 ends here for every result. Its outcome is in the result code and, on
            // success, in F_CRYPTOGRAM; the status and receipt steps below do not apply to it.
            return false;
        }
        const int32_t status = msg->isFld(enUniFldId39TrStatus) ? msg->getFldInt(enUniFldId39TrStatus) : -1;
        m_nTrStatus = status;
        lh.trace(4, "sTidInPp=%s", msg->getFldStr(enUniFldId27Tid).c_str());
        if (status == enFldStVal01Ok) {
            getTrRetCode(msg);
            // The host's code is the result only for the moment. With status 1 and host code 5, 5
            // is set and pushed to the receipt, and setTrResult then makes the result 0, unless
            // the host code was refused.
            setRetCode(m_nHostRetCode, m_sHostRetText.c_str());
            // The code the pin pad gave, until the transaction's end is sent.
            if (m_pReceipt != nullptr)
                m_pReceipt->pushRetCode(m_nHostRetCode);
        } else {
            const String text =
                String::format("%d %s", static_cast<int>(status), findUniFldStValDescr(status)->pszName);
            if (status == 0) {
                // Mirrors statusApproves: status 0 is a success for OPER_TERMINFO and an error for
                // the rest.
                setRetCode(getOper() == OPER_TERMINFO ? 0 : 965, text.c_str());
            } else if (status == 16) {
                int32_t code = getTrRetCode(msg);
                // Status 16 is a failure whatever the host code says. A host code of 0 would read
                // as success, so it becomes 966.
                if (code == 0)
                    code = 966;
                setRetCode(code, getRespCodeText(code));
            } else {
                setRetCode(statusResultCode(status), text.c_str());
            }
            lh.trace(7, "Error,Transaction failed=%s!", text.c_str());
        }
        // The result of setTrReceipt is not used, so trouble with the print data does not change
        // the transaction's result.
        if (msg->isFld(enUniFldId90PrintData))
            setTrReceipt(status, getUniMsgFld(msg, enUniFldId90PrintData));
        return setTrResult(status, msg);
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

// Copies the answer's fields to the receipt and, for the success status, settles the final code.
// Returns false only for a null message or an exception.
bool AProtUniposBase::setTrResult(int32_t status, MsgUniObj* msg) {
    LogHelper lh(getLoggerPtr(), "APUBase::setTrResult", false, false);
    try {
        if (msg == nullptr)
            return false;
        if (status == enFldStVal01Ok) {
            // A host code that is no number (or does not fit) is an answer
            // error, not an approval: the 957 of getTrRetCode stands.
            if (m_bHostCodeRefused)
                lh.trace(6, "Error,the host code is not a number, nRc=%d!", static_cast<int>(m_nHostRetCode));
            else
                setRetCode(0, nullptr);
        }
        // The result code is already settled at this point; without a receipt there is just
        // nowhere to copy the fields.
        if (m_pReceipt == nullptr)
            return true;
        ProtUniposReceipt* r = m_pReceipt;
        EcrDataRequest* req = m_pRequest.get();
        const int32_t op = getOper();
        // A field missing from the message leaves the receipt parameter untouched instead of
        // clearing it.
        const auto copy = [&](int32_t param, int32_t fld) {
            if (msg->isFld(fld))
                r->setParam(param, msg->getFldStr(fld));
        };
        r->setParam(F_OPER, String(prot::impl::ecr::getEcrOperName(op)));
        copy(F_TID, enUniFldId27Tid);
        copy(F_MID, enUniFldId28Merchant);
        if (req != nullptr) {
            // Both numbers are padded with zeros to a fixed width: 7 becomes "007" here, and
            // receipt 123 becomes "000000000123" below.
            r->setParam(F_ECRID, String::format("%03d", static_cast<int>(req->getReqEcrId())));
            r->setParam(F_ECRRNMB, String::format("%012d", static_cast<int>(req->getReceiptId())));
        }
        copy(F_PAN, enUniFldId10Pan);
        copy(F_AMOUNT, enUniFldId00Amount);
        copy(F_TOTAL, enUniFldId00Amount);
        if (msg->isFld(enUniFldId06DataTime)) {
            const String dt = msg->getFldStr(enUniFldId06DataTime);
            // Picks the parts by position. From YYYYMMDDHHMMSS the day at 6 and the month at 4
            // give DDMM, and the two year digits at 2 are added for DDMMYY. A shorter value sets
            // no date.
            if (dt.size() >= 8) {
                const String ddmm = String(dt.substr(6, 2) + dt.substr(4, 2));
                r->setParam(F_DATE, ddmm);
                r->setParam(F_DDDMMYY, String(ddmm + dt.substr(2, 2)));
            }
            // HHMM goes to F_TIME and everything from position 8 on to F_DHHMMSS. A value of
            // exactly eight characters has a date only.
            if (dt.size() > 8) {
                r->setParam(F_TIME, String(dt.substr(8, 4)));
                r->setParam(F_DHHMMSS, String(dt.substr(8)));
            }
        }
        copy(F_CURR, enUniFldId04Currency);
        copy(F_AUTHID, enUniFldId13AuthCode);
        copy(F_RRN, enUniFldId14RRN);
        // Here the field's raw bytes are converted to text first, while operation 70 stores the
        // same field as it came.
        if (op == 9) {
            if (msg->isFld(enUniFldId70DataCryptogram)) {
                const String v = msg->getFldStr(enUniFldId70DataCryptogram);
                r->setParam(F_CRYPTOGRAM, basalt::base::GStringUtils::bytesToString(v.data(), static_cast<int>(v.size())));
            }
        } else if (op == 70) {
            if (msg->isFld(enUniFldId70DataCryptogram)) {
                const String v = msg->getFldStr(enUniFldId70DataCryptogram);
                r->setParam(F_CRYPTOGRAM, v);
                // Replaces the RRN copied from field 14 above, so this has to stay after that
                // copy.
                r->setParam(F_RRN, v);
            }
            r->setQrOperation(true);
        } else if (op == 1 || op == 2 || op == 3 || op == 27 || op == 20) {
            ProtOptions* opts = getProtOptions();
            // The session's option wins, and the table's default serves when there are no options.
            // Mode "es" takes the card value from field 10; in other modes it is looked for inside
            // field 86.
            const String mode = opts != nullptr ? String(opts->m_sCardReaddMode)
                                                : String(getOptDefault(OPT_VANTOR_CARD_RD_MODE));
            if (mode == "es")
                copy(F_CRYPTOGRAM, enUniFldId10Pan);
            else
                doParseFied86(getUniMsgFld(msg, enUniFldId86DopTrData));
        }
        return true;
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

// Reads TLV items nested in tag EE of field 86 and builds a masked card number from them. Returns
// true only if such a number was built; setTrResult ignores the answer, so a field that cannot be
// parsed does not fail the transaction.
bool AProtUniposBase::doParseFied86(const KPrUniFld& fld86) {
    LogHelper lh(getLoggerPtr(), "PUV::doParseFied86", false, false);
    try {
        if (fld86.getId() == -1)
            return false;
        // The field can carry card data: only its length reaches the log.
        lh.trace(4, "Field86(main):[%d bytes]", fld86.getLength());
        basalt::utils::GTlv tlv;
        const int rc = tlv.parse(fld86.getBytes(), fld86.getLength());
        if (rc != basalt::utils::GTlv::enOk) {
            lh.trace(6, "Error TLV parse field 86 = %d", rc);
            return false;
        }
        lh.trace(6, "TLV parse field 86 is OK!");
        bool ok = false;
        for (const basalt::utils::GTlvItNew& item : tlv.getItems()) {
            if (item.getValueSize() <= 0)
                continue;
            lh.trace(4, "TagID=%s", item.getTag().c_str());
            lh.trace(4, "FieldEE      :[%d bytes]", item.getValueSize());
            if (item.getTag() != "EE")
                continue;
            basalt::utils::GTlv sub;
            if (sub.parse(item.getValueData(), item.getValueSize()) != basalt::utils::GTlv::enOk)
                continue;
            lh.trace(4, "TLV parse subfield EE is OK!");
            // D1 goes behind the stars and D3 in front, so their order in the message does not
            // matter: D3 "123456" and D1 "7890" give "123456******7890".
            String card("******");
            for (const basalt::utils::GTlvItNew& s : sub.getItems()) {
                lh.trace(4, "TagIDEE=%s", s.getTag().c_str());
                if (s.getValueSize() <= 0)
                    continue;
                // Built with an explicit length, because a TLV value is not ended by a zero byte.
                const String text(reinterpret_cast<const char*>(s.getValueData()), static_cast<size_t>(s.getValueSize()));
                if (s.getTag() == "D1")
                    card += text;
                else if (s.getTag() == "D3")
                    card = String(text + card);
                else if (s.getTag() == "D2" && m_pReceipt != nullptr)
                    m_pReceipt->setParam(F_CRYPTOGRAM, text);
            }
            // Longer than the six stars means that D1 or D3 added something. Only then is F_PAN
            // replaced, so bare stars do not overwrite the value setTrResult took from field 10.
            if (card.size() > 6) {
                if (m_pReceipt != nullptr)
                    m_pReceipt->setParam(F_PAN, card);
                ok = true;
            }
        }
        return ok;
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

// Splits the print data at "~" into tokens, each a six-character tag followed by its value, and
// passes over unknown tags. "0x4F^^A0~0xDE^^CARD" sets F_APPID to "A0" and both F_ISNAME and
// F_APPLAB to "CARD".
bool AProtUniposBase::setTrReceipt(int32_t, const KPrUniFld& fld90) {
    LogHelper lh(getLoggerPtr(), "APUBase::setTrReceipt", false, false);
    try {
        if (fld90.getId() == -1) {
            lh.setError(-1);
            return false;
        }
        const String text = fld90.getValueStr();
        lh.trace(4, "sPrnDt.length=%d", static_cast<int>(text.size()));
        lh.traceLines(2, "%s", text.c_str());
        size_t pos = 0;
        // When the text is empty or ends with "~", one last empty token is read and skipped. The
        // position then moves beyond the size, which ends the loop.
        while (pos <= text.size()) {
            size_t end = text.find('~', pos);
            if (end == String::npos)
                end = text.size();
            const String token(text.substr(pos, end - pos));
            pos = end + 1;
            // Too short to hold a tag. The check also keeps the substr(6) below within the token,
            // as it would throw on a shorter one.
            if (token.size() < 6)
                continue;
            const std::string tag = token.substr(0, 6);
            const String rest(token.substr(6));
            // Only this tag's text loses its formatting codes; the 0xDA text below is passed on
            // with every "Z" in place.
            if (tag == "0xDF^^") {
                if (m_pReceipt != nullptr)
                    m_pReceipt->setPpImage(stripFormatCodes(String(rest + "\r\n")).c_str(), false);
            } else if (tag == "0xDA^^") {
                if (m_pReceipt != nullptr)
                    m_pReceipt->setPpImage(String(rest + "\r\n").c_str(), true);
            } else if (tag == "0x4F^^") {
                if (m_pReceipt != nullptr)
                    m_pReceipt->setParam(F_APPID, rest);
            } else if (tag == "0xDE^^") {
                if (m_pReceipt != nullptr) {
                    m_pReceipt->setParam(F_ISNAME, rest);
                    m_pReceipt->setParam(F_APPLAB, rest);
                }
            }
        }
        return true;
    } catch (...) {
        lh.setError(-2);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

// Restarts the port and returns true only if restartPort gives a nonzero result. The warning is
// optional and does not decide whether the restart takes place.
bool AProtUniposBase::devRestart() {
    LogHelper lh(getLoggerPtr(), "APUBase::devRestart", false, false);
    try {
        prot::sess::ASessObj* sess = getSess();
        if (sess != nullptr)
            sess->sessUiShow(true);
        ProtOptions* opts = getProtOptions();
        const String dlg = opts != nullptr ? String(opts->m_sUiDlgPinpad) : String(getOptDefault(OPT_UI_DLG_PINPAD));
        // The dialog option, or its default, switches both the warning and the pause. At 0 the
        // restart follows at once.
        if (String::toInt(dlg) != 0) {
            String text(RESTART_WARNING);
            if (sess != nullptr)
                sess->sessUiShowState(text, RESTART_SHOW_MS);
            // The pause ends at the session's total, where the total bounds the operation.
            const int32_t pause = sessWait(RESTART_WAIT_MS);
            // sessWait may leave no time at all, in which case the pause is skipped. The check
            // also keeps a negative value from turning into a huge unsigned sleep.
            if (pause > 0)
                basalt::base::sleepMs(static_cast<uint32_t>(pause));
        }
        // The driver's own system object is preferred, with the global one as the fallback. If
        // neither exists, the method returns false.
        basalt::sys::AGSystem* sys = getSystem() != nullptr ? getSystem() : basalt::sys::getSystem();
        return sys != nullptr && sys->restartPort("") != 0;
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

} // namespace prot::impl::pinpad::unipos
