#include "prot/impl/pinpad/orvena/PrOrvenaDll.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/StrictNumber.h"
#include "framework/base/GCardMask.h"
#include "framework/base/GStringUtils.h"
#include "framework/config/AProperties.h"
#include "framework/config/GPropertiesSimple.h"
#include "framework/config/PropertiesParser.h"
#include "framework/logger/LogHelper.h"
#include "prot/base/ProtCodes.h"
#include "prot/base/ProtOptTable.h"
#include "prot/impl/pinpad/common/PpAnswerCheck.h"
#include "prot/impl/pinpad/common/PpRequestCheck.h"
#include "prot/impl/pinpad/common/PpSessTimeOuts.h"
#include "prot/impl/pinpad/orvena/OrvenaParTable.h"
#include "prot/sess/ASessObj.h"
#include "framework/logger/LogLevels.h"

namespace prot::impl::pinpad::orvena {

using basalt::base::GRefPtr;
using basalt::logger::LogHelper;
using prot::base::ProtOptions;
using prot::sess::ASessObj;
using namespace prot::base;

namespace {

using namespace basalt::logger::levels;

constexpr const char PP_TYPE_ORVENA[] = "orvena";

constexpr int32_t OPER_PURCHASE = 1;
constexpr int32_t OPER_CANCEL = 2;
constexpr int32_t OPER_REFUND = 3;
constexpr int32_t OPER_SETTLEMENT = 4;
// Zero bytes kept behind each answer buffer.
constexpr int SPARE_BYTES = 16;

using String = PrOrvenaDll::String;

using prot::impl::pinpad::PpAnswerField;
using prot::impl::pinpad::PpFieldForm;
using prot::impl::pinpad::PpFieldKind;
using prot::impl::pinpad::PpFieldRole;

constexpr const char* const RESPONSE_OK[] = {"0", nullptr};
constexpr const char* const APPROVE_OK[] = {"Y", nullptr};

// The keys of an answer the check weighs: the request's message id and
// numbers, the amount in kopecks and the currency, the response code and
// the terminal's own approval marks (an answer without Approve or Success
// leaves them to the response code). The key "Success" has no row of the
// parameter table; its id here is beyond that table's. It says "not
// completed" only when it reads as the number 0; any other Success leaves
// the approval to the other keys.
constexpr int32_t KEY_SUCCESS = 100;
constexpr PpAnswerField ANSWER_KEYS[] = {
    {enParOrvenaReqResMessageid, "MessageID", PpFieldKind::NamesRequest, PpFieldRole::MsgId, PpFieldForm::Text, 0, 0,
     nullptr, nullptr},
    {enParOrvenaReqResEcrnumber, "ECRnumber", PpFieldKind::NamesRequest, PpFieldRole::Register, PpFieldForm::Digits, 1,
     3, nullptr, nullptr},
    {enParOrvenaReqResEcrReceiptNumber, "ECRReceiptNumber", PpFieldKind::NamesRequest, PpFieldRole::Receipt,
     PpFieldForm::Digits, 1, 12, nullptr, nullptr},
    {enParOrvenaReqResAmount, "TransactionAmount", PpFieldKind::Money, PpFieldRole::Amount, PpFieldForm::AmountKopecks,
     1, 12, nullptr, nullptr},
    {enParOrvenaReqResCurrency, "Currency", PpFieldKind::Money, PpFieldRole::Currency, PpFieldForm::Currency, 3, 3,
     nullptr, nullptr},
    {enParOrvenaResRrn, "RRN", PpFieldKind::NamesRequest, PpFieldRole::Rrn, PpFieldForm::Text, 0, 0, nullptr, nullptr},
    {enParOrvenaResResponsecode, "ResponseCode", PpFieldKind::ApprovalMark, PpFieldRole::Result, PpFieldForm::Digits,
     1, 3, RESPONSE_OK, nullptr},
    {enParOrvenaResApprove, "Approve", PpFieldKind::ApprovalMark, PpFieldRole::Mark, PpFieldForm::Text, 0, 0,
     APPROVE_OK, nullptr},
    {KEY_SUCCESS, "Success", PpFieldKind::ApprovalMark, PpFieldRole::Mark, PpFieldForm::Text, 0, 0, nullptr,
     nullptr},
};

// A Success that reads as the number 0 ("0", "00", "-0"): the terminal did
// not complete the operation.
bool successSaysNotCompleted(const std::optional<std::string>& success) {
    if (!success)
        return false;
    std::string_view t(*success);
    if (!t.empty() && t.front() == '-')
        t.remove_prefix(1);
    return !t.empty() && t.find_first_not_of('0') == std::string_view::npos;
}

// The value of a text made only of decimal digits (an optional '-' first)
// within 32 bits; false for anything else, an empty text included.
bool strictInt(const String& text, int32_t* value) {
    const std::optional<int32_t> v = basalt::base::readStrictInt(std::string_view(text.data(), text.size()));
    if (!v)
        return false;
    *value = *v;
    return true;
}

// False once the session's total has run out or the session may not go on.
bool sessMayWait(ASessObj* sess) {
    if (sess == nullptr)
        return true;
    basalt::sys::ATimer* timer = sess->getSessTimer();
    if (timer != nullptr && timer->isStarted() && timer->getTimeLeft() == 0)
        return false;
    return sess->isContinue();
}

void addLine(String& text, const char* key, const String& value) {
    text.append(key);
    text.push_back('=');
    text.append(value);
    text.push_back('\n');
}

} // namespace

PrOrvenaDll::PrOrvenaDll(int32_t protId) : APrOrvenaBase(protId) {}

PrOrvenaDll::~PrOrvenaDll() = default;

bool PrOrvenaDll::initInstance(ASessObj* sess) {
    LogHelper scope(getLoggerPtr(), "PrOrvenaDll::initInstance");
    try {
        APrOrvenaBase::initInstance(sess);
        scope.setError(-3);
    } catch (...) {
        scope.setError(-2);
        scope.trace(LOG_FATAL, "Unhandled exception!");
    }
    return false;
}

void PrOrvenaDll::setRunState(int32_t state) {
    m_nRunState = state;
    if (!m_pState.isNull())
        m_pState->setState(state);
}

int32_t PrOrvenaDll::getRunState() const {
    return m_nRunState;
}

int32_t PrOrvenaDll::getReqOper() const {
    return m_pRequest.isNull() ? 0 : m_pRequest->getReqType();
}

bool PrOrvenaDll::execProtocol() {
    LogHelper scope(getLoggerPtr(), "PrOrvenaDll::execProtocol");
    ASessObj* sess = getSess();
    if (sess == nullptr) {
        scope.trace(LOG_ERROR, "No session bound!");
        scope.setError(-2);
        return false;
    }
    try {
        ProtOptions* opts = sess->getProtOptions();
        if (opts != nullptr)
            m_pOptions.store(opts);
        // Status events reach the session, the cancel event reaches this
        // object; both links are dropped however the run ends.
        prot::base::ProtSessBinding binding(this, sess);
        runSteps(scope, *this, sess, opts);
    } catch (...) {
        doOrvenaUnLoadDll();
        scope.setError(-2);
        scope.trace(LOG_FATAL, "Unhandled exception!");
    }
    return false;
}

bool PrOrvenaDll::runOpenLine() {
    // The library is not loaded again while a call of an earlier request
    // is still inside it: this request ends at once, the library untouched.
    if (PrOrvenaTerm::isEarlierCallRunning()) {
        LogHelper scope(getLoggerPtr(), "PrOrvenaDll::runOpenLine", false, false);
        scope.trace(LOG_ERROR, "%s", TEXT_BUSY);
        setTrRetCode(CODE_BUSY, TEXT_BUSY);
        return false;
    }
    if (doOrvenaLoadDll())
        return true;
    if (!recordGivenUpCall())
        setTrRetCode(CODE_LOAD_DLL, TEXT_LOAD_DLL);
    return false;
}

bool PrOrvenaDll::recordGivenUpCall() {
    if (!m_term.isGivenUp())
        return false;
    const String text = String::format("Error,%s,TmOut!", m_term.getGivenUpCall().c_str());
    setTrRetCode(CODE_TMOUT, text.c_str());
    return true;
}

void PrOrvenaDll::runCloseLine(LogHelper& scope) {
    doOrvenaUnLoadDll();
    scope.trace(LOG_INFO, "");
}

bool PrOrvenaDll::runOtherStep(LogHelper& scope, int32_t step) {
    scope.trace(LOG_ERROR, "Unexpected run state %d!", static_cast<int>(step));
    return true;
}

bool PrOrvenaDll::doOrvenaDllGetParams() {
    LogHelper scope(getLoggerPtr(), "PrOrvenaDll::doOrvenaDllGetParams");
    try {
        ASessObj* sess = getSess();
        basalt::utils::prop::IProperties* props = prot::sess::rtPropertiesOf(sess);
        const String type = readOption(props, OPT_VANTOR_PINPAD_TYPE);
        scope.trace(LOG_INFO, "sPinpadType=%s", type.c_str());
        if (type != PP_TYPE_ORVENA) {
            setTrRetCode(985, TEXT_PP_TYPE);
            scope.setError(-2);
            return false;
        }
        m_pEcrParams.reset();
        if (sess != nullptr)
            m_pEcrParams = dynamic_cast<EcrDataParams*>(sess->getSessData(EcrDataParams::CLASS_NAME).get());
        if (m_pEcrParams.isNull()) {
            setTrRetCode(956, TEXT_NO_ECR_PARAMS);
            scope.setError(-4);
            return false;
        }
        m_pRequest = dynamic_cast<EcrDataRequest*>(sess->getSessData(EcrDataRequest::CLASS_NAME).get());
        if (m_pRequest.isNull()) {
            setTrRetCode(985, TEXT_NO_REQUEST);
            scope.setError(-5);
            return false;
        }
        ProtOptions* opts = sess->getProtOptions();
        if (opts == nullptr) {
            setTrRetCode(981, TEXT_NO_OPTIONS);
            scope.setError(-6);
            return false;
        }
        opts->traceData(getLoggerPtr());

        setSessTimeOuts(*sess, opts, m_pEcrParams.get());
        chooseTrmId(scope, opts, m_pRequest.get());
        return true;
    } catch (...) {
        setTrRetCode(CODE_EXCEPTION, TEXT_EXCEPTION);
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return false;
    }
}

bool PrOrvenaDll::doOrvenaDllInitial() {
    LogHelper scope(getLoggerPtr(), "PrOrvenaDll::doOrvenaDllInitial");
    if (m_pRequest.isNull())
        return true;
    // The library is asked for a purchase, a cancel, a refund or a
    // settlement only; any other request ends before the library loads.
    prot::impl::pinpad::PpRequestRules rules;
    rules.hasOper = [](int32_t oper) {
        return oper == OPER_PURCHASE || oper == OPER_CANCEL || oper == OPER_REFUND || oper == OPER_SETTLEMENT;
    };
    const std::optional<prot::impl::pinpad::PpRequestRefusal> refusal =
        prot::impl::pinpad::PpRequestCheck::check(*m_pRequest, rules);
    if (!refusal)
        return true;
    scope.trace(LOG_WARN, "nOper=%d,%s", static_cast<int>(m_pRequest->getReqType()), refusal->pszText);
    setTrRetCode(refusal->nCode, refusal->pszText);
    scope.setError(-2);
    return false;
}

bool PrOrvenaDll::doOrvenaLoadDll() {
    LogHelper scope(getLoggerPtr(), "PrOrvenaDll::doOrvenaLoadDll");
    try {
        ProtOptions* opts = getProtOptions();
        const String dll = opts != nullptr ? opts->m_sOrvenaPathDll : String();
        const String cfg = opts != nullptr ? opts->m_sOrvenaPathCfg : String();
        // Each wait for the library ends with the session's total, or when the
        // session may not go on.
        ASessObj* sess = getSess();
        m_term.setWaitBound([sess] { return sessMayWait(sess); });
        const bool loaded = m_term.doLoadOrvenaDll(dll, cfg);
        if (!loaded)
            scope.setError(-2);
        return loaded;
    } catch (...) {
        setTrRetCode(CODE_EXCEPTION, TEXT_EXCEPTION);
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return false;
    }
}

bool PrOrvenaDll::doOrvenaUnLoadDll() {
    LogHelper scope(getLoggerPtr(), "PrOrvenaDll::doOrvenaUnLoadDll");
    try {
        return m_term.doUnloadOrvenaDll();
    } catch (...) {
        setTrRetCode(CODE_EXCEPTION, TEXT_EXCEPTION);
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return false;
    }
}

const char* PrOrvenaDll::messageIdOf(int32_t oper) {
    switch (oper) {
        case OPER_PURCHASE: return "PUR";
        case OPER_CANCEL: return "VOI";
        case OPER_REFUND: return "REF";
        case OPER_SETTLEMENT: return "STL";
        default: return nullptr;
    }
}

String PrOrvenaDll::buildRequestText() const {
    String text;
    if (m_pRequest.isNull())
        return text;
    const EcrDataRequest& rq = *m_pRequest;
    const int32_t oper = rq.getReqType();
    const char* messageId = messageIdOf(oper);
    if (messageId == nullptr)
        return text;
    addLine(text, getOrvenaParKey(enParOrvenaReqResMessageid), String(messageId));
    addLine(text, getOrvenaParKey(enParOrvenaReqResEcrnumber), rq.getReqEcrIdStr());
    if (oper == OPER_SETTLEMENT)
        return text;
    addLine(text, getOrvenaParKey(enParOrvenaReqResEcrReceiptNumber), rq.getReceiptIdStr());
    addLine(text, getOrvenaParKey(enParOrvenaReqResAmount), rq.getAmount());
    addLine(text, getOrvenaParKey(enParOrvenaReqResCurrency), rq.getCurrency());
    addLine(text, getOrvenaParKey(enParOrvenaReqResMerchantno), rq.getTrmId());
    if (oper == OPER_CANCEL)
        addLine(text, getOrvenaParKey(enParOrvenaReqTrxId), rq.getRrn());
    return text;
}

const PpAnswerField* PrOrvenaDll::getAnswerKeys(size_t& count) {
    count = std::size(ANSWER_KEYS);
    return ANSWER_KEYS;
}

bool PrOrvenaDll::doOrvenaDllTransaction() {
    LogHelper scope(getLoggerPtr(), "PrOrvenaDll::doOrvenaDllTransaction");
    try {
        const String request = buildRequestText();
        scope.traceLines(LOG_INFO, "sReq = %s", request.c_str());
        setRequestParams();
        int paramsLen = static_cast<int>(request.size());
        int receiptLen = 0;
        const int procRc = m_term.doOrvenaProc(request.c_str(), &paramsLen, &receiptLen);
        if (recordGivenUpCall()) {
            scope.setError(-3);
            return true;
        }
        scope.trace(LOG_INFO, "KOLVA_Proc=%d,nLenParams=%d,nLenReceipt=%d", procRc, paramsLen, receiptLen);
        if (procRc == KOLVA_LINE_HELD) {
            // Nothing reached the terminal: another process holds its line.
            scope.trace(LOG_ERROR, "The terminal's line is held by another process!");
            setTrRetCode(CODE_BUSY, "");
            return true;
        }
        if (procRc != 0)
            return true;
        // Lengths from the library are checked before any buffer is made.
        if (paramsLen < 1 || paramsLen > MAX_ANSWER_LEN || receiptLen < 1 || receiptLen > MAX_ANSWER_LEN) {
            scope.trace(LOG_ERROR, "Error, the reported lengths %d and %d are out of 1..%d!", paramsLen, receiptLen,
                        MAX_ANSWER_LEN);
            scope.setError(-2);
            return true;
        }
        std::vector<char> params(static_cast<size_t>(paramsLen) + SPARE_BYTES, '\0');
        std::vector<char> receipt(static_cast<size_t>(receiptLen) + SPARE_BYTES, '\0');
        const int rspRc = m_term.doOrvenaGetRsp(params.data(), receipt.data());
        if (recordGivenUpCall()) {
            scope.setError(-3);
            return true;
        }
        scope.trace(LOG_INFO, "KOLVA_GetRsp=%d", rspRc);
        if (rspRc != 0)
            return true;
        // Answer lines that run past the length the library reported were
        // cut by that length: which of them it meant cannot be told.
        const bool cut = params[static_cast<size_t>(paramsLen) - 1] != '\0';
        // Each text ends inside its reported length, whatever the library wrote.
        params[static_cast<size_t>(paramsLen) - 1] = '\0';
        receipt[static_cast<size_t>(receiptLen) - 1] = '\0';
        if (cut) {
            scope.trace(LOG_FATAL, "Error,the answer lines run past their length %d!", paramsLen);
            m_answer = StOrvenaAnswer();
            m_answer.bUnreadable = true;
            doHndlResult();
        } else {
            parseResPar(params.data());
        }
        parseResRec(receipt.data());
    } catch (...) {
        setTrRetCode(CODE_EXCEPTION, TEXT_EXCEPTION);
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
    }
    return true;
}

namespace {

using basalt::impl::simple::utils::prop::GPropertiesSimple;

// The store of one answer's lines; it notes a key stored twice, whichever
// of its forms each line wrote it in.
class AnswerStore : public GPropertiesSimple {
public:
    String setProperty(const String& key, const String& value) override {
        if (!key.empty() && !m_seen.insert(key).second)
            m_bTwice = true;
        return GPropertiesSimple::setProperty(key, value);
    }
    bool hasKeyTwice() const { return m_bTwice; }

private:
    std::set<String> m_seen;
    bool m_bTwice = false;
};

// Where each line that a backslash continued begins in the text.
class ContinuedLines : public basalt::utils::prop::IPropParserMate {
public:
    void onChar(char) override { ++m_nRead; }
    void onKey(const String&) override {}
    void onEntryEnd(const String&) override {}
    void onContinued() override { m_starts.push_back(m_nRead); }
    const std::vector<size_t>& starts() const { return m_starts; }

private:
    size_t m_nRead = 0;
    std::vector<size_t> m_starts;
};

bool isAnswerKey(const String& key) {
    for (const PpAnswerField& field : ANSWER_KEYS) {
        if (key == field.pszName)
            return true;
    }
    return false;
}

// The answer lines by the framework's properties syntax: a key ends at a
// tab, blank, ':' or '=' (a run of them is one separator), a backslash takes
// the next character as it is and at a line end continues the key or value
// on the next line. False when the answer cannot be read as the library
// writes it: a key given twice, a continued line that begins with a key of
// the answer table (its own line, swallowed), or a last line cut before its
// line feed.
bool loadAnswerLines(const char* text, AnswerStore* store) {
    const String all(text);
    GRefPtr<basalt::utils::prop::APropertiesParser> parser = basalt::utils::prop::createPropertiesParser();
    if (parser.isNull())
        return false;
    ContinuedLines continued;
    parser->setMate(&continued);
    std::istringstream in(all);
    if (!all.empty())
        parser->parse(in, store);
    parser->setMate(nullptr);
    bool whole = (all.empty() || all.back() == '\n') && !store->hasKeyTwice();
    for (size_t start : continued.starts()) {
        if (start > 0 && start < all.size() && all[start - 1] == '\r' && all[start] == '\n')
            ++start;
        const size_t end = std::min(all.find_first_of("\r\n", start), all.size());
        // The continued line read as a line of its own.
        GRefPtr<basalt::utils::prop::AProperties> line = basalt::utils::prop::createProperties();
        line->loadFromText(all.substr(start, end - start));
        for (String key = line->getNextKey(true); !key.empty(); key = line->getNextKey(false)) {
            if (isAnswerKey(key))
                whole = false;
        }
    }
    return whole;
}

} // namespace

bool PrOrvenaDll::parseResPar(const char* text) {
    LogHelper scope(getLoggerPtr(), "PrOrvenaDll::parseResPar");
    try {
        m_answer = StOrvenaAnswer();
        m_pFound = std::make_unique<prot::impl::pinpad::PpAnswerFields>(ANSWER_KEYS);
        m_pFound->beginMessage();
        GRefPtr<AnswerStore> props(new AnswerStore());
        if (!loadAnswerLines(text != nullptr ? text : "", props.get())) {
            // Which of its values the library meant cannot be told: nothing
            // of it is taken.
            scope.trace(LOG_FATAL, "Error,the answer has a key twice, swallows a line or is cut inside one!");
            m_answer.bUnreadable = true;
            doHndlResult();
            return true;
        }
        scope.trace(LOG_INFO, "--------OUTPAR START--------");
        for (String key = props->getNextKey(true); !key.empty(); key = props->getNextKey(false)) {
            const String value = props->getProperty(key);
            // Answer values can carry card data: each is masked by its name.
            scope.trace(LOG_INFO, "%s = %s", key.c_str(), basalt::base::maskNamedValue(key, value).c_str());
            for (const PpAnswerField& field : ANSWER_KEYS) {
                if (key == field.pszName)
                    m_pFound->put(field, reinterpret_cast<const unsigned char*>(value.data()), value.size());
            }
            if (key == "Success") {
                m_answer.sSuccess = value;
                m_answer.bSuccess = true;
            }
            const StParOrvenaDescr* row = findOrvenaPar(key.c_str());
            if (row == nullptr)
                continue;
            if (row->nId == enParOrvenaReqResEcrnumber) {
                m_answer.sEcrNumber = value;
                m_answer.bEcrNumber = true;
            } else if (row->nId == enParOrvenaReqResEcrReceiptNumber) {
                m_answer.sEcrReceiptNumber = value;
                m_answer.bEcrReceiptNumber = true;
            }
            if (row->nReceiptField != 0) {
                // The request's own numbers stay in the record where the
                // answer repeats them (as numbers).
                const String own = m_pReceipt != nullptr ? m_pReceipt->getParam(row->nReceiptField) : String();
                const bool repeated = (row->nId == enParOrvenaReqResEcrnumber ||
                                       row->nId == enParOrvenaReqResEcrReceiptNumber) &&
                                      !own.empty() &&
                                      prot::impl::pinpad::PpFieldForms::sameValue(std::string(own), std::string(value));
                if (m_pReceipt != nullptr && !repeated)
                    m_pReceipt->setParam(row->nReceiptField, value);
                continue;
            }
            switch (row->nId) {
                case enParOrvenaReqResMessageid:
                    m_answer.sMessageID = value;
                    m_answer.bMessageID = true;
                    break;
                case enParOrvenaReqResSrvsubfunction: m_answer.sSRVsubfunction = value; break;
                case enParOrvenaResApprove:
                    m_answer.sApprove = value;
                    m_answer.bApprove = true;
                    break;
                case enParOrvenaResPosentrymode: m_answer.sPOSEntryMode = value; break;
                case enParOrvenaResProcessingcode: m_answer.sProcessingCode = value; break;
                case enParOrvenaResResponsecode:
                    m_answer.sResponseCode = value;
                    m_answer.bResponseCode = true;
                    break;
                default: break;
            }
        }
        scope.trace(LOG_INFO, "--------OUTPAR STOP---------");
        doHndlResult();
    } catch (...) {
        setTrRetCode(CODE_EXCEPTION, TEXT_EXCEPTION);
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
    }
    return true;
}

prot::impl::pinpad::PpAnswerRequest PrOrvenaDll::answerRequest() const {
    prot::impl::pinpad::PpAnswerRequest asked;
    if (m_pRequest.isNull())
        return asked;
    const EcrDataRequest& rq = *m_pRequest;
    const int32_t oper = getReqOper();
    if (const char* messageId = messageIdOf(oper))
        asked.msgId = messageId;
    asked.reg = std::string(rq.getReqEcrIdStr());
    // The numbers and the money the request text carried.
    if (oper == OPER_PURCHASE || oper == OPER_CANCEL || oper == OPER_REFUND) {
        asked.receipt = std::string(rq.getReceiptIdStr());
        asked.amount = prot::impl::pinpad::PpFieldForms::number(std::string(rq.getAmount()));
        asked.currency = std::string(rq.getCurrency());
    }
    if (asked.currency.empty())
        asked.currency = prot::base::getCurrCode(prot::base::CURR_INDEX_DEFAULT);
    if (oper == OPER_CANCEL) {
        asked.rrn = std::string(rq.getRrn());
        asked.sendsRrn = !asked.rrn.empty();
    }
    asked.amountBounded = prot::impl::pinpad::PpRequestRules().isBoundedOper(oper);
    return asked;
}

void PrOrvenaDll::setRequestParams() {
    if (m_pReceipt == nullptr || m_pRequest.isNull())
        return;
    const EcrDataRequest& rq = *m_pRequest;
    const int32_t oper = getReqOper();
    if (messageIdOf(oper) == nullptr)
        return;
    m_pReceipt->setParam(F_ECRID, rq.getReqEcrIdStr());
    if (oper == OPER_SETTLEMENT)
        return;
    m_pReceipt->setParam(F_ECRRNMB, rq.getReceiptIdStr());
    m_pReceipt->setParam(F_AMOUNT, rq.getAmount());
    m_pReceipt->setParam(F_CURR, rq.getCurrency().empty() ? String("643") : rq.getCurrency());
}

bool PrOrvenaDll::doHndlResult() {
    LogHelper scope(getLoggerPtr(), "PrOrvenaDll::doHndlResult");
    try {
        namespace pp = prot::impl::pinpad;
        if (m_answer.bUnreadable || m_pFound == nullptr) {
            scope.trace(LOG_FATAL, "%s", TEXT_ANSWER_NOT_READ);
            setTrRetCode(RC_ANSWER_NOT_READ, TEXT_ANSWER_NOT_READ);
            return false;
        }
        // Every operation's answer is weighed the same way: one that is not
        // plainly this request's approval approves nothing (a settlement's
        // approval empties the day's records).
        pp::PpAnswerVerdict verdict = pp::PpAnswerCheck::check(answerRequest(), *m_pFound, CODE_NO_RESP_CODE);
        // The record keeps the answer's amount as the check read it (its
        // padding is no part of the number).
        if (m_pReceipt != nullptr && m_pFound->value(enParOrvenaReqResAmount)) {
            const pp::PpAnswerMoney money = pp::PpAnswerCheck::money(answerRequest(), *m_pFound);
            if (money.amount)
                m_pReceipt->setParam(F_AMOUNT, String(std::to_string(*money.amount)));
        }
        if (verdict.approved() && successSaysNotCompleted(m_pFound->value(KEY_SUCCESS)))
            verdict = {pp::PpAnswerVerdict::Disagree, pp::RC_ANSWER_DECLINED, pp::TEXT_ANSWER_MARKS_DISAGREE};
        if (verdict.kind == pp::PpAnswerVerdict::NotRead || verdict.kind == pp::PpAnswerVerdict::Disagree) {
            scope.trace(LOG_FATAL, "%s (ResponseCode \"%s\", Approve \"%s\", Success \"%s\")", verdict.pszText,
                        m_answer.sResponseCode.c_str(), m_answer.sApprove.c_str(), m_answer.sSuccess.c_str());
            setTrRetCode(verdict.nCode, verdict.pszText);
            return false;
        }
        int32_t code = 0;
        if (verdict.kind == pp::PpAnswerVerdict::NoApproval && !strictInt(m_answer.sResponseCode, &code)) {
            scope.trace(LOG_WARN, "No usable ResponseCode (\"%s\")!", m_answer.sResponseCode.c_str());
            code = CODE_NO_RESP_CODE;
        }
        setTrRetCode(code, TEXT_NOT_DEF);
    } catch (...) {
        setTrRetCode(CODE_EXCEPTION, TEXT_EXCEPTION);
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
    }
    return false;
}

bool PrOrvenaDll::parseResRec(const char* text) {
    LogHelper scope(getLoggerPtr(), "PrOrvenaDll::parseResRec");
    try {
        const String image = slipImage(scope, text);
        if (m_pReceipt != nullptr)
            m_pReceipt->setPpImage(image.c_str(), false);
        scope.trace(LOG_INFO, "--------RECEIPT STOP---------");
    } catch (...) {
        setTrRetCode(CODE_EXCEPTION, TEXT_EXCEPTION);
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
    }
    return false;
}

} // namespace prot::impl::pinpad::orvena
