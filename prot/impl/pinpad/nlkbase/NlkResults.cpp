// What the nlk driver takes from the pin pad's answers into the family
// receipt: the result code through the pin-pad result table, the answer's
// members and the receipt image.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "framework/base/GCardMask.h"
#include "framework/base/GStringUtils.h"
#include "framework/base/StrictNumber.h"
#include "framework/logger/LogHelper.h"
#include "prot/base/ProtCodes.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/pinpad/common/PpAnswerCheck.h"
#include "prot/impl/pinpad/common/PpRequestCheck.h"
#include "prot/impl/pinpad/common/PpRunSteps.h"
#include "prot/impl/pinpad/nlkbase/APrNlkBase.h"
#include "framework/logger/LogLevels.h"

namespace prot::impl::pinpad::nlkbase {

using basalt::logger::LogHelper;
using String = basalt::base::string_new<char>;

namespace {

using namespace basalt::logger::levels;

// The whole text as a decimal integer (an optional '-' and digits only,
// within 32 bits); false for anything else.
bool strictInt(const char* text, int32_t& out) {
    if (text == nullptr)
        return false;
    const std::optional<int32_t> v = basalt::base::readStrictInt(text);
    // A refused text leaves out untouched, so the value the caller put there beforehand survives.
    if (!v)
        return false;
    out = *v;
    return true;
}

using prot::impl::pinpad::PpAnswerField;
using prot::impl::pinpad::PpFieldForm;
using prot::impl::pinpad::PpFieldKind;
using prot::impl::pinpad::PpFieldRole;

// The null pointer ends the list, so a further approving code has to go in before it.
constexpr const char* const RESPONSE_OK[] = {"0", nullptr};

// The members of an operation answer the check reads: the operation and the
// reference number of the original that name the request, the amounts in
// roubles ("101.50"), the response code. A JSON number is read as the text of
// its digits, in the member's unit. Every other member is taken as text (the
// payment's "external_id" too: the answer is not said to repeat it); any
// member given twice makes the answer unreadable.
enum NlkAnswerRow : int32_t { rowOperation, rowAmount, rowOldAmount, rowResponseCode, rowReference };
// The rows stand in the order of NlkAnswerRow, because checkAnswer also indexes the table by
// enumerator (ANSWER_MEMBERS[rowAmount]). A new row needs its enumerator at the same position, or
// the sent amount would be read by another member's form.
constexpr PpAnswerField ANSWER_MEMBERS[] = {
    {rowOperation, "operation", PpFieldKind::NamesRequest, PpFieldRole::Oper, PpFieldForm::Text, 1, 0, nullptr,
     nullptr},
    {rowAmount, "amount", PpFieldKind::Money, PpFieldRole::Amount, PpFieldForm::AmountRoubles, 1, 12, nullptr,
     nullptr},
    {rowOldAmount, "oldAmount", PpFieldKind::Money, PpFieldRole::Balance, PpFieldForm::AmountRoubles, 1, 12, nullptr,
     nullptr},
    {rowResponseCode, "responseCode", PpFieldKind::ApprovalMark, PpFieldRole::Result, PpFieldForm::Digits, 1, 4,
     RESPONSE_OK, nullptr},
    {rowReference, "referenceNumber", PpFieldKind::NamesRequest, PpFieldRole::Rrn, PpFieldForm::Text, 0, 0, nullptr,
     nullptr},
};

// The members of a sent request's JSON body (after its header).
std::map<std::string, std::string> sentMembers(const MsgNlkObj* sent) {
    // Every early return hands back this empty map, so a request that is absent or cannot be
    // parsed looks the same as one without members.
    std::map<std::string, std::string> out;
    if (sent == nullptr)
        return out;
    const basalt::base::GCharBuffer& buf = sent->getMsgBuffer();
    const char* data = reinterpret_cast<const char*>(buf.getData());
    // The text ends at the first zero byte or at the buffer's size, whichever comes first, so the
    // search and the parser below stay inside the buffer.
    const size_t size = data != nullptr ? strnlen(data, static_cast<size_t>(buf.getSize())) : 0;
    // The header "Content-Length:<bytes>" holds no brace, so the first one opens the JSON body.
    const char* brace = static_cast<const char*>(std::memchr(data, '{', size));
    if (brace == nullptr)
        return out;
    rapidjson::Document doc;
    // The length is what remains after the header. With the body {"amount":"1"} the header takes
    // 18 bytes of 32, which leaves 14 to parse.
    doc.Parse(brace, size - static_cast<size_t>(brace - data));
    if (doc.HasParseError() || !doc.IsObject())
        return out;
    for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
        // Numbers, nested objects and other values that are not strings are passed over. The
        // explicit lengths keep text that contains a zero character whole, and of two members with
        // one name the later value stays.
        if (it->value.IsString())
            out[std::string(it->name.GetString(), it->name.GetStringLength())] =
                std::string(it->value.GetString(), it->value.GetStringLength());
    }
    return out;
}

} // namespace

const prot::impl::pinpad::PpAnswerField* getNlkAnswerMembers(size_t& count) {
    // The caller gets the table itself and not a copy. It has static storage, so the pointer stays
    // valid for the whole run.
    count = sizeof(ANSWER_MEMBERS) / sizeof(ANSWER_MEMBERS[0]);
    return ANSWER_MEMBERS;
}

prot::impl::pinpad::PpAnswerFields APrNlkBase::newAnswerFields() {
    // The set is built over the same table whose rows checkAnswer puts into it and whose
    // enumerators assignResParams reads it by.
    return prot::impl::pinpad::PpAnswerFields(ANSWER_MEMBERS);
}

// Compares the received message with the request it should answer. The first half fills found from
// the member store, the second half rebuilds what was asked from the operation code and the sent
// body, and the verdict comes from comparing the two. The caller goes on using found afterwards
// for the values as the check read them.
prot::impl::pinpad::PpAnswerVerdict APrNlkBase::checkAnswer(prot::impl::pinpad::PpAnswerFields& found) {
    namespace pp = prot::impl::pinpad;
    found.clear();
    found.beginMessage();
    MsgNlkObj* in = m_pMsgIn.get();
    // A missing message counts as an unreadable one. The members are still collected below, as far
    // as there is a store.
    if (in == nullptr || in->isUnreadable() || in->hasMemberTwice())
        found.markUnreadable();
    basalt::utils::prop::IProperties* props = in != nullptr ? in->getMsgProps() : nullptr;
    if (props != nullptr) {
        // Passing true starts the walk over the store again and false continues it; an empty key
        // ends it. The position lives in the store, so nothing inside the loop may start another
        // walk over it.
        for (String key = props->getNextKey(true); !key.empty(); key = props->getNextKey(false)) {
            for (const PpAnswerField& row : ANSWER_MEMBERS) {
                if (key == row.pszName) {
                    const String value = props->getProperty(key);
                    found.put(row, reinterpret_cast<const unsigned char*>(value.data()), value.size());
                }
            }
        }
    }
    pp::PpAnswerRequest asked;
    const std::map<std::string, std::string> sent = sentMembers(m_pMsgOut.get());
    const auto member = [&sent](const char* name) {
        auto it = sent.find(name);
        return it != sent.end() ? it->second : std::string();
    };
    // The operation code decides the expected text first. The sent body is asked only for an
    // operation that has no message of its own.
    if (const char* oper = MsgNlkObj::requestOperation(getReqOper()))
        asked.oper = oper;
    else
        asked.oper = member("operation");
    // The sent amount is read through the same table row as the answer's, so both sides are
    // compared in one unit. Each member() call returns a temporary that lives until the end of
    // this initialisation, so the calls have to stay inside the expression that reads them.
    if (const auto amount = pp::PpFieldForms::read(ANSWER_MEMBERS[rowAmount],
                                                   reinterpret_cast<const unsigned char*>(member("amount").data()),
                                                   member("amount").size()))
        asked.amount = pp::PpFieldForms::number(*amount);
    asked.rrn = member("referenceNumber");
    // Without a reference in the sent body, the check is told that none was sent, so that a
    // reference in the answer is not held against an empty one.
    asked.sendsRrn = !asked.rrn.empty();
    asked.amountBounded = pp::PpRequestRules().isBoundedOper(getReqOper());
    // No currency travels either way: the check has none to compare.
    // An answer without a response code keeps the "not defined" result.
    return pp::PpAnswerCheck::check(asked, found, CODE_NOT_DEF, TEXT_NOT_DEF);
}

// Logs the status text, with card data masked, and answers false on every path. The receipt is
// touched only when an exception sets its result.
bool APrNlkBase::doNlkHndlStatus() {
    LogHelper scope(getLoggerPtr(), "PNB::doNlkHndlStatus");
    try {
        const String status = m_pMsgIn.isNull() ? String() : m_pMsgIn->getMember("status");
        scope.trace(LOG_INFO, "status=%s", basalt::base::maskCardData(status).c_str());
    } catch (...) {
        setReceiptResult(CODE_EXCEPTION, TEXT_EXCEPTION);
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
    }
    return false;
}

bool APrNlkBase::doHndlResult() {
    LogHelper scope(getLoggerPtr(), "PNB::doHndlResult");
    try {
        // The result starts as "not defined" and has to be set before assignResParams, which
        // overwrites it with a refusal or with the code the pin pad gave. In the other order it
        // would wipe that outcome.
        setReceiptResult(CODE_NOT_DEF, TEXT_NOT_DEF);
        assignResParams();
        // This member is only logged. The receipt's result comes from "responseCode", handled in
        // assignResParams.
        const String resultCode = m_pMsgIn.isNull() ? String() : m_pMsgIn->getMember("resultCode");
        scope.trace(LOG_INFO, "resultCode=%s", resultCode.c_str());
    } catch (...) {
        setReceiptResult(CODE_EXCEPTION, TEXT_EXCEPTION);
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
    }
    return false;
}

// Turns the pin pad's code into the receipt's code and text. "0" is looked up as the integer 0,
// while a null, an empty text or "5x" never reaches the lookup and takes the end row.
void APrNlkBase::setPpResponseCode(const char* value) {
    int32_t ppCode = 0;
    const prot::base::StNlkPpResCode* row = nullptr;
    if (strictInt(value, ppCode))
        row = prot::base::findPpResCode(ppCode);
    // No integer, or a code the table does not list: the table's end row.
    if (row == nullptr)
        row = prot::base::getPpResCodeEndRow();
    setReceiptResult(row->nRespCode, row->sText);
}

// Moves a received answer into the receipt in fixed steps: check it against the request, set a
// refusal, stop if it is unreadable, then copy the members in sorted order and settle the total
// and the image. It answers true on every path, so callers learn the outcome from the receipt's
// result.
bool APrNlkBase::assignResParams() {
    LogHelper scope(getLoggerPtr(), "PNB::assignResParams");
    try {
        scope.trace(LOG_INFO, "--------OUTPAR START--------");
        // Without a receipt the members are still checked and logged, but nothing is stored.
        PrNlkReceipt* receipt = m_pReceipt;
        if (receipt != nullptr)
            receipt->appendRecImageLine(IMAGE_HEAD, true);
        basalt::utils::prop::IProperties* props = m_pMsgIn.isNull() ? nullptr : m_pMsgIn->getMsgProps();
        // Only an answer that can be read and plainly answers the request
        // sent is taken; of a message that cannot be read (cut, a member
        // given twice) nothing reaches the receipt but its refusal, any other
        // refused answer keeps what the pin pad gave with the refusal's code.
        // The members the check weighs are recorded as it read them.
        prot::impl::pinpad::PpAnswerFields found = newAnswerFields();
        const prot::impl::pinpad::PpAnswerVerdict verdict = checkAnswer(found);
        // The value is empty when the check holds none for that row, so each use below has to test
        // it or supply a default.
        const auto checked = [&found](NlkAnswerRow row) { return found.value(row); };
        const bool refused = verdict.kind == prot::impl::pinpad::PpAnswerVerdict::NotRead ||
                             verdict.kind == prot::impl::pinpad::PpAnswerVerdict::Disagree;
        // Kept apart from refused because the two have different effects: refused protects the
        // result code, unreadable stops the copying altogether.
        const bool unreadable = m_pMsgIn.isNull() || m_pMsgIn->isUnreadable() || m_pMsgIn->hasMemberTwice();
        if (refused) {
            scope.trace(LOG_FATAL, "%s", verdict.pszText);
            setReceiptResult(verdict.nCode, verdict.pszText);
        }
        if (unreadable) {
            scope.trace(LOG_INFO, "--------OUTPAR STOP---------");
            // Leaving here also skips the last step, so the lines collected so far are not set as
            // the image.
            return true;
        }
        std::vector<String> names;
        if (props != nullptr) {
            for (String key = props->getNextKey(true); !key.empty(); key = props->getNextKey(false))
                names.push_back(key);
        }
        // Sorting makes the outcome independent of the order in which the store gives its keys. It
        // fixes the order of the image lines and which member is written last when several share a
        // receipt field. Bytes compare as unsigned, so upper case comes before lower case and
        // bytes above 127 come last.
        std::sort(names.begin(), names.end(), [](const String& a, const String& b) {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            });
        });
        bool slip = false;
        for (const String& name : names) {
            // props cannot be null here: without a store, names is empty and the loop does not
            // run.
            const String value = props->getProperty(name);
            scope.trace(LOG_INFO, "%s = %s", name.c_str(), basalt::base::maskNamedValue(name, value).c_str());
            if (receipt == nullptr)
                continue;
            using namespace prot::base;
            // A name the table does not know falls to the default case and leaves no trace but the
            // log line above.
            switch (findNlkJKeyIdByName(name.data(), name.size())) {
                case enNlkJKeyIdOperation:
                    if (const auto v = checked(rowOperation))
                        receipt->setParam(F_OPER, String(*v));
                    break;
                // The checked amount is what gets stored; the raw text goes along for the error
                // message only.
                case enNlkJKeyIdAmount: setCheckedAmount(scope, F_AMOUNT, checked(rowAmount), value); break;
                case enNlkJKeyIdRef1: receipt->appendRecImageLine(value.c_str(), true); break;
                case enNlkJKeyIdRef2:
                case enNlkJKeyIdRef3:
                case enNlkJKeyIdRef4: receipt->appendRecImageLine(value.c_str(), false); break;
                // Both members go to one field. If an answer carries both, the one whose name
                // sorts later is written last.
                case enNlkJKeyIdCustomerEmail:
                case enNlkJKeyIdMobile: receipt->setParam(F_CRYPTOGRAM, value); break;
                case enNlkJKeyIdExtra: receipt->setParam(F_VISUALHOSTRES, value); break;
                // The first three of these lines serve twice, as a header field and as an image
                // line; the fourth and fifth go to the image only.
                case enNlkJKeyIdCheckRef1:
                    receipt->setParam(F_HDRL1, value);
                    receipt->appendRecImageLine(value.c_str(), false);
                    break;
                case enNlkJKeyIdCheckRef2:
                    receipt->setParam(F_HDRL2, value);
                    receipt->appendRecImageLine(value.c_str(), false);
                    break;
                case enNlkJKeyIdCheckRef3:
                    receipt->setParam(F_HDRL3, value);
                    receipt->appendRecImageLine(value.c_str(), false);
                    break;
                case enNlkJKeyIdCheckRef4:
                case enNlkJKeyIdCheckRef5: receipt->appendRecImageLine(value.c_str(), false); break;
                // Three members share this field, so here too the sort order decides which is
                // written last.
                case enNlkJKeyIdNumberOfTransactions:
                case enNlkJKeyIdOperationType:
                case enNlkJKeyIdTransactionNumber: receipt->setParam(F_INVNMB, value); break;
                case enNlkJKeyIdResponseCode:
                    // A refused answer keeps the refusal's code set before the loop. Otherwise a
                    // code the check holds no value for is passed as an empty text, which ends in
                    // the table's end row.
                    if (!refused)
                        setPpResponseCode(checked(rowResponseCode).value_or(std::string()).c_str());
                    break;
                case enNlkJKeyIdTransactionTime: receipt->setParam(F_DTTMLOCALTRANS, value); break;
                case enNlkJKeyIdAid: receipt->setParam(F_APPID, value); break;
                case enNlkJKeyIdAuthCode: receipt->setParam(F_AUTHID, value); break;
                case enNlkJKeyIdMaskedNumber: receipt->setParam(F_PAN, value); break;
                case enNlkJKeyIdMid: receipt->setParam(F_MID, value); break;
                case enNlkJKeyIdOldAmount: setCheckedAmount(scope, F_ECAMOUNT, checked(rowOldAmount), value); break;
                case enNlkJKeyIdReferenceNumber:
                    if (const auto v = checked(rowReference))
                        receipt->setParam(F_RRN, String(*v));
                    break;
                case enNlkJKeyIdSlip:
                    parseResRec(value.c_str());
                    // Remembers that the pin pad's receipt text has set the image, so that the
                    // step after the loop leaves it alone.
                    slip = true;
                    break;
                case enNlkJKeyIdTid: receipt->setParam(F_TID, value); break;
                case enNlkJKeyIdTsi: receipt->setParam(F_TC, value); break;
                case enNlkJKeyIdCardholderName: receipt->setParam(F_ISNAME, value); break;
                default: break;
            }
        }
        // The answer gives no total: an approved purchase-type operation's
        // total is the amount it approved.
        if (receipt != nullptr && verdict.approved() &&
            prot::impl::pinpad::PpRequestRules().isBoundedOper(getReqOper()))
            receipt->setParam(prot::base::F_TOTAL, receipt->getParam(prot::base::F_AMOUNT));
        // The lines collected from the members become the image, unless the
        // pin pad's own receipt text replaced them.
        if (receipt != nullptr && !slip)
            receipt->setPpImage(String(receipt->getPpImage()).c_str(), false);
        scope.trace(LOG_INFO, "--------OUTPAR STOP---------");
    } catch (...) {
        // The fields copied before the exception stay in the receipt; only its result is replaced.
        setReceiptResult(CODE_EXCEPTION, TEXT_EXCEPTION);
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
    }
    return true;
}

// Stores an amount in the form the check produced: "101.50" roubles arrive here as 10150 kopecks.
// An empty kopecks means the text was not accepted, and the field then keeps what it had.
void APrNlkBase::setCheckedAmount(LogHelper& scope, int32_t param, const std::optional<std::string>& kopecks,
                                  const String& roubles) {
    if (!kopecks) {
        scope.trace(LOG_ERROR, "Error,the amount \"%s\" is no amount: not taken!", roubles.c_str());
        return;
    }
    if (m_pReceipt != nullptr)
        m_pReceipt->setParam(param, String(*kopecks));
}

// Makes the pin pad's receipt text the receipt's image. It answers false even on success, and
// assignResParams does not look at the answer.
bool APrNlkBase::parseResRec(const char* text) {
    LogHelper scope(getLoggerPtr(), "PNB::parseResRec");
    try {
        const String image = PpRunSteps::slipImage(scope, text);
        if (m_pReceipt != nullptr)
            m_pReceipt->setPpImage(image.c_str(), false);
        scope.trace(LOG_INFO, "--------RECEIPT STOP---------");
    } catch (...) {
        setReceiptResult(CODE_EXCEPTION, TEXT_EXCEPTION);
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
    }
    return false;
}

} // namespace prot::impl::pinpad::nlkbase
