/*
 * Runs one pin-pad request as a small state machine and turns the server's answer into receipt
 * parameters and a response code. Settings and request data are taken from the session first, then
 * the request is checked, exchanged and its answer weighed against what was asked. The steps share
 * the request, the answer message and the receipt as members, so they depend on being run in that
 * order. Outcomes leave through report() and the receipt, while return values mainly steer the
 * state machine. A second group of methods does the same work for answers built from numbered
 * fields instead of a text line.
 */
#include "prot/impl/pinpad/castles/KPrDezoMain.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "framework/base/StrictNumber.h"
#include "framework/config/AProperties.h"
#include "framework/logger/LogHelper.h"
#include "framework/signals/GSubjEvent.h"
#include "prot/base/ProtCodes.h"
#include "prot/base/ProtOptTable.h"
#include "prot/base/ProtOptions.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/pinpad/common/PpAnswerCheck.h"
#include "prot/impl/pinpad/common/PpRequestCheck.h"
#include "prot/impl/pinpad/common/PpSessTimeOuts.h"
#include "prot/impl/pinpad/common/ProtPpDlgHelper.h"
#include "prot/sess/ASessObj.h"

namespace prot::impl::pinpad::castles {

using basalt::base::GRefPtr;
using basalt::logger::LogHelper;
using prot::base::ProtOptions;
using prot::impl::ecr::EcrDataParams;
using prot::impl::ecr::EcrDataRequest;
using String = prot::base::AProtObj::String;
namespace pb = prot::base;

namespace {

// Trace levels for this driver, rising with severity; the handlers for unexpected exceptions log
// at 7.
constexpr int LV_DEBUG = 3;
constexpr int LV_INFO = 4;
constexpr int LV_WARN = 5;
constexpr int LV_ERROR = 6;
constexpr int LV_FATAL = 7;

// The server's result code is no number.
constexpr int32_t RC_ANSWER_ERROR = 957;
// Operations of the cash register without a row in the operation-name table.
constexpr int32_t OPER_PASSWORD_ENTRY = 43;
constexpr int32_t OPER_DATA_ENTRY = 78;

// Field ids used here that the header's enumeration lacks; the numbers must match the rows of the
// Castles field table.
constexpr int32_t FLD_DATETIME = 6;
constexpr int32_t FLD_CURRENCY = 4;
constexpr int32_t FLD_AUTHCODE = 13;
constexpr int32_t FLD_RRN = 14;
constexpr int32_t FLD_TID = 27;
constexpr int32_t FLD_MERCHANT = 28;
constexpr int32_t FLD_TRSTATUS = 39;
constexpr const char SLIP_READY[] = "СЛИП СФОРМИРОВАН";
constexpr int32_t LEV_SLIP = 21;

using prot::impl::pinpad::PpAnswerField;
using prot::impl::pinpad::PpFieldForm;
using prot::impl::pinpad::PpFieldKind;
using prot::impl::pinpad::PpFieldRole;

// Values that count as approval, closed by a null pointer. Both the numeric result code and the
// code mark are compared with this list.
constexpr const char* const CODE_OK[] = {"0", nullptr};

// The values of the server's final answer (receipt parameters from 15 on)
// the check weighs: the register and receipt numbers in their form (the
// result takes the request's own, the answer is not said to repeat them),
// the amount in kopecks (the total may hold the fee on top; a fee of 'C' and
// digits is a discount, 'C' alone none), the currency, the result code
// (parameter 38, read as a number before it comes here) and the code mark
// of parameter 29. An empty value is one the answer does not give.
constexpr PpAnswerField ANSWER_VALUES[] = {
    {pb::F_ECRID, "EcrId", PpFieldKind::Other, PpFieldRole::None, PpFieldForm::Digits, 1, 3, nullptr, nullptr},
    {pb::F_ECRRNMB, "EcrRNmb", PpFieldKind::Other, PpFieldRole::None, PpFieldForm::Digits, 1, 12, nullptr, nullptr},
    {pb::F_AMOUNT, "Amount", PpFieldKind::Money, PpFieldRole::Amount, PpFieldForm::AmountKopecks, 1, 12, nullptr,
     nullptr},
    {pb::F_TRANSACTIONFEE, "TransactionFee", PpFieldKind::Money, PpFieldRole::Commission, PpFieldForm::Fee, 1, 12,
     nullptr, nullptr},
    {pb::F_TOTAL, "Total", PpFieldKind::Money, PpFieldRole::Total, PpFieldForm::AmountKopecks, 1, 12, nullptr,
     nullptr},
    {pb::F_CURR, "Curr", PpFieldKind::Money, PpFieldRole::Currency, PpFieldForm::Currency, 3, 3, nullptr, nullptr},
    {pb::F_RESCODTBX, "ResCodTbx", PpFieldKind::ApprovalMark, PpFieldRole::Result, PpFieldForm::Digits, 1, 10,
     CODE_OK, nullptr},
    {pb::F_RESCOD, "ResCod", PpFieldKind::ApprovalMark, PpFieldRole::Mark, PpFieldForm::Text, 0, 0, CODE_OK, nullptr},
};

} // namespace

basalt::utils::prop::AProperties* KPrDezoMain::rtProperties() {
    // The session's own store wins; the process-wide one serves only when the session yields none.
    if (basalt::utils::prop::AProperties* props = prot::sess::rtPropertiesOf(getSess()))
        return props;
    return basalt::utils::prop::getGlobalProperties();
}

KPrDezoMain::KPrDezoMain(int32_t protId) : KPrDezoBase(protId) {}

KPrDezoMain::~KPrDezoMain() = default;

bool KPrDezoMain::initInstance(prot::sess::ASessObj* sess) {
    KPrDezoBase::initInstance(sess);
    return true;
}

void KPrDezoMain::update(basalt::signals::IGSubject* subject) {
    try {
        if (subject == nullptr || subject->isEventQueueEmpty())
            return;
        // One event is taken per call into a local reference, which lets go of it on return.
        GRefPtr<basalt::signals::GSubjEvent> event;
        subject->getEvent(event);
    } catch (...) {
        if (getLoggerPtr() != nullptr)
            getLoggerPtr()->trace(LV_FATAL, "KPrDezoMain::update,Unhandled exception!");
    }
}

// The answer is true even after a failed run, so callers have to look at the reported code to
// learn the outcome.
bool KPrDezoMain::execProtocol() {
    exeVA();
    return true;
}

// A good run goes through 0 (parameters), 1 (initial), 18 (exchange) and 20 (result), one step per
// turn of the loop. Without a session it returns at once, with no code reported and no closing
// pause.
void KPrDezoMain::exeVA() {
    LogHelper lh(getLoggerPtr(), "KPrDezoMain::exeVA");
    prot::sess::ASessObj* sess = getSess();
    if (sess == nullptr) {
        lh.setError(-1);
        return;
    }
    // Declared outside the try block so that the dialog outlives an exception and stays up during
    // the closing pause.
    std::unique_ptr<ProtPpDlgHelper> dlg;
    try {
        // The binding lasts for the try block only, so it has ended by the time of the pause
        // below.
        pb::ProtSessBinding binding(this, sess);
        ProtOptions* opts = getProtOptions();
        const int total = opts != nullptr ? String::toInt(opts->m_sTmOutTotalSession) : 0;
        // A missing, zero or negative total becomes 0 here; the cast to unsigned would otherwise
        // turn -1 into a huge time.
        GRefPtr<basalt::sys::ASystemTime> start = sess->startSessTimer(static_cast<uint32_t>(total > 0 ? total : 0));
        if (!start.isNull())
            sess->setTmOut(prot::sess::enSessTmStartSess, start->getMillis());
        if (m_pState.get() != nullptr)
            m_pState->setState(ST_PARAMS);

        const bool show = opts != nullptr && String::toInt(opts->m_sUiDlgPinpad) != 0;
        const bool topMost = opts != nullptr && String::toInt(opts->m_sUiTypeTopmost) != 0;
        lh.trace(LV_INFO, "bIsDlgShow=%s,bIsDlgTopMost=%s!", show ? "true" : "false", topMost ? "true" : "false");
        dlg = std::make_unique<ProtPpDlgHelper>(sess, show, topMost);

        int32_t state = ST_PARAMS;
        // When the session says stop, the loop ends before the next step and no code is reported
        // here. A step already running is not interrupted by this test.
        while (sess->isContinue()) {
            bool leave = false;
            switch (state) {
            case ST_PARAMS:
                state = doGetParams() ? ST_INITIAL : ST_PROT_ERROR;
                break;
            case ST_INITIAL:
                // A refused request keeps the code doInitial reported.
                if (!doInitial())
                    leave = true;
                else
                    state = m_pEcrParams.get() != nullptr && m_pEcrParams->m_bFlag ? ST_PROT_ERROR : ST_EXCHANGE;
                break;
            case ST_EXCHANGE:
                state = doSendRecvHost1() ? ST_RESULT : ST_PROT_ERROR;
                break;
            // Reached after failed parameters, a failed exchange or with m_bFlag set in the cash
            // register's parameters. After failed parameters, 981 is reported in addition to the
            // code that doGetParams gave.
            case ST_PROT_ERROR:
                report(981, "KPrDezoMain::exeVA,Prot error!");
                leave = true;
                break;
            case ST_RESULT:
                // The result of doHndlResult is not looked at, because it has already reported its
                // own code in either case.
                doHndlResult();
                leave = true;
                break;
            default:
                report(981, "KPrDezoMain::exeVA,Error prot state!");
                leave = true;
                break;
            }
            // What is published is the state to run next: once the parameters are read, observers
            // see 1, not 0. On a final step the state is unchanged.
            if (m_pState.get() != nullptr)
                m_pState->setState(state);
            if (leave)
                break;
        }
    } catch (...) {
        lh.setError(-2);
        lh.trace(LV_FATAL, "Unhandled exception!");
        report(981, "Unhandled exception!");
    }
    // Also reached after a stop or an exception. The calling thread is held for these 2000 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(END_PAUSE_MS));
    dlg.reset();
}

// Collects what the later steps rely on and fails on the first missing piece. The number given to
// lh.setError tells the failures apart in the log where the reported code is shared: 985 stands
// for both a wrong pin-pad type (-1) and a missing request (-3).
bool KPrDezoMain::doGetParams() {
    LogHelper lh(getLoggerPtr(), "KPrDezoMain::doGetParams");
    try {
        prot::sess::ASessObj* sess = getSess();
        if (sess == nullptr) {
            lh.setError(-5);
            return false;
        }
        basalt::utils::prop::AProperties* props = rtProperties();
        // Without a store or without the setting the type is "hypercom", so the driver runs only
        // where "castles" is configured explicitly.
        const String type = props != nullptr ? String(props->getProperty(pb::OPT_VANTOR_PINPAD_TYPE, "hypercom"))
                                             : String("hypercom");
        if (type != "castles") {
            report(985, "KPrDezoMain::doGetParams,Get pinpad type!");
            lh.setError(-1);
            return false;
        }
        // The cast gives null both for an absent entry and for an object of another type, so the
        // one check below covers the two cases.
        m_pEcrParams = GRefPtr<EcrDataParams>(
            dynamic_cast<EcrDataParams*>(sess->getSessData(prot::sess::SESS_KEY_ECR_PARAMS).get()));
        if (m_pEcrParams.get() == nullptr) {
            report(956, "KPrDezoMain::doGetParams,Get EcrDataParams!");
            lh.setError(-2);
            return false;
        }
        m_pRequest = GRefPtr<EcrDataRequest>(
            dynamic_cast<EcrDataRequest*>(sess->getSessData(prot::sess::SESS_KEY_REQUEST).get()));
        if (m_pRequest.get() == nullptr) {
            report(985, "KPrDezoMain::doGetParams,Get EcrDataRequest!");
            lh.setError(-3);
            return false;
        }
        ProtOptions* opts = sess->getProtOptions();
        if (opts == nullptr) {
            report(981, "KPrDezoMain::doGetParams,Get ProtOptions!");
            lh.setError(-4);
            return false;
        }
        // props needs no null check here: without a store the type above would have been
        // "hypercom" and the method would have returned.
        opts->m_sOpParWrkKey = props->getProperty(pb::OPT_VANTOR_PINPAD_OP_WRKKEY, "recon");
        opts->m_sOpParVoid = props->getProperty(pb::OPT_VANTOR_PINPAD_OP_VOID, "invnmb");
        opts->trace(getLoggerPtr());

        // Comes last because it needs both the options and the cash register's parameters, which
        // are known to be present by now.
        prot::impl::pinpad::setSessTimeOuts(*sess, opts, m_pEcrParams.get());
        return true;
    } catch (...) {
        lh.setError(-6);
        lh.trace(LV_FATAL, "Unhandled exception!");
        report(981, "Unhandled exception!");
        return false;
    }
}

bool KPrDezoMain::doInitial() {
    LogHelper lh(getLoggerPtr(), "KPrDezoMain::doInitial");
    if (m_pRequest.get() == nullptr)
        return true;
    // The local server is handed the cash register's line as it stands: an
    // operation the cash register has no code for, or a missing, zero or
    // oversized amount, ends here. The password and data entries (43, 78)
    // have no row in the operation-name table.
    prot::impl::pinpad::PpRequestRules rules;
    // Replaces the rule for known operations only; the other rules keep their defaults.
    rules.hasOper = [](int32_t oper) {
        return prot::impl::ecr::hasEcrOperName(oper) || oper == OPER_PASSWORD_ENTRY || oper == OPER_DATA_ENTRY;
    };
    // An empty optional means that the request may go on; otherwise it holds the code and text to
    // report.
    const std::optional<prot::impl::pinpad::PpRequestRefusal> refusal =
        prot::impl::pinpad::PpRequestCheck::check(*m_pRequest, rules);
    if (!refusal)
        return true;
    lh.trace(LV_WARN, "nOper=%d,%s", static_cast<int>(getOper()), refusal->pszText);
    report(refusal->nCode, refusal->pszText);
    lh.setError(-1);
    return false;
}

// The pointer leads to static data, so it stays valid for the whole run of the program and must
// not be freed.
const PpAnswerField* KPrDezoMain::getAnswerValues(size_t& count) {
    count = std::size(ANSWER_VALUES);
    return ANSWER_VALUES;
}

// Without a request the defaults of PpAnswerRequest are returned.
prot::impl::pinpad::PpAnswerRequest KPrDezoMain::answerRequest() const {
    prot::impl::pinpad::PpAnswerRequest asked;
    if (m_pRequest.get() == nullptr)
        return asked;
    const EcrDataRequest& rq = *m_pRequest;
    asked.amount = prot::impl::pinpad::PpFieldForms::number(std::string(rq.getAmount()));
    asked.currency = std::string(rq.getCurrency());
    // A request may leave out its currency. The default currency's code then stands in, so that
    // the answer's currency is compared with a real code and not with an empty text.
    if (asked.currency.empty())
        asked.currency = prot::base::getCurrCode(prot::base::CURR_INDEX_DEFAULT);
    // Tells the check whether the amount is bounded for this operation; the request type decides.
    asked.amountBounded = prot::impl::pinpad::PpRequestRules().isBoundedOper(rq.getReqType());
    return asked;
}

// The receipt already holds the server's values when this is called from doHndlResult, so the
// refusal has to be written over the result code there as well as reported. A null text is passed
// when there is only a code to give.
void KPrDezoMain::refuseAnswer(int32_t code, const char* text) {
    if (m_pReceipt != nullptr)
        m_pReceipt->setResultCode(code, text);
    report(code, text);
}

// Reads the answer text into the receipt, then decides from the receipt's parameters whether the
// result may stand. The server's own code is reported only at the end, after the number test and
// the check against the request have passed.
bool KPrDezoMain::doHndlResult() {
    LogHelper lh(getLoggerPtr(), "KPrDezoMain::doHndlResult()");
    try {
        if (m_pMsgAnswer.get() == nullptr || m_pReceipt == nullptr) {
            report(968, "KPrDezoMain,doHndlResult");
            lh.setError(-1);
            return false;
        }
        const bool parsed = m_pReceipt->setParamsFromText(m_pMsgAnswer->sMsgBody.c_str());
        // Traced before the tests below, so the log also shows the values of an answer that is
        // then refused.
        m_pReceipt->traceReceipt(getLoggerPtr());
        m_pReceipt->trace(getLoggerPtr());
        const String codeText = m_pReceipt->getParam(pb::F_RESCODTBX);
        const std::optional<int32_t> code =
            basalt::base::readStrictCount(std::string_view(codeText.data(), codeText.size()));
        if (!code) {
            // A code that is no number the server may send is an answer error,
            // never read as a part of it (a wrapped 4294967296 reads as 0).
            lh.trace(LV_ERROR, "Error,result code=%s is not a number!", codeText.c_str());
            refuseAnswer(RC_ANSWER_ERROR, nullptr);
            return false;
        }
        // The answer weighed against the request, as every family's is.
        namespace pp = prot::impl::pinpad;
        // The values are collected in the form the shared check expects, one entry per table row
        // that has a value.
        pp::PpAnswerFields found(ANSWER_VALUES);
        found.beginMessage();
        for (const PpAnswerField& row : ANSWER_VALUES) {
            // The result code goes in as the number just read, written out again, so that a code
            // of 0 matches the "0" of the approval list whatever its original spelling.
            const std::string value =
                row.nId == pb::F_RESCODTBX ? std::to_string(*code) : std::string(m_pReceipt->getParam(row.nId));
            // An empty parameter is left out, which the check sees as a value not given rather
            // than as a wrong one.
            if (!value.empty())
                found.put(row, reinterpret_cast<const unsigned char*>(value.data()), value.size());
        }
        const String text = m_pReceipt->getParam(pb::F_VRESCODTBX);
        const pp::PpAnswerVerdict verdict = pp::PpAnswerCheck::check(answerRequest(), found, *code, text.c_str());
        // Only an unreadable or contradicting answer is replaced by the check's code. With the
        // other verdicts the server's code and text go on unchanged, so a decline reaches the cash
        // register with its own code.
        if (verdict.kind == pp::PpAnswerVerdict::NotRead || verdict.kind == pp::PpAnswerVerdict::Disagree) {
            lh.trace(LV_FATAL, "%s", verdict.pszText);
            refuseAnswer(verdict.nCode, verdict.pszText);
            return false;
        }
        report(*code, text.c_str());
        return parsed;
    } catch (...) {
        lh.setError(-2);
        lh.trace(LV_FATAL, "Unhandled exception!");
        report(981, "Unhandled exception!");
        return false;
    }
}

// ---------------------------------------------------------------- field-structured results

bool KPrDezoMain::doResultHndl(KPrDezoMsgNew& message) {
    // Handles an answer made of fields: reports the outcome from the status in field 39, then
    // passes on the print data, then fills the receipt. Print data is used for failed transactions
    // too, so a slip for a decline still gets out.
    LogHelper lh(getLoggerPtr(), "KPrDezoMain::doResultHndl");
    try {
        const int32_t status = message.getFldInt(FLD_TRSTATUS);
        if (status == pb::enNlkFldStVal01Ok) {
            lh.trace(LV_INFO, "The transaction completed succesfully!");
            report(0, nullptr);
            if (m_pReceipt != nullptr)
                m_pReceipt->setResultCode(0, nullptr);
        } else {
            const String text =
                String::format("%d(%s)", static_cast<int>(status), pb::findNlkFldStValDescr(status)->sName);
            // Statuses without a case below keep 981; the text still shows the status number and
            // name, which is how they can be told apart.
            int code = 981;
            switch (status) {
            case pb::enNlkFldStVal00Any: code = 965; break;
            case pb::enNlkFldStVal16Decline: code = 955; break;
            case pb::enNlkFldStVal34NoConnect: code = 900; break;
            case pb::enNlkFldStVal53PpBreak: code = 212; break;
            default: break;
            }
            report(code, text.c_str());
            lh.trace(LV_FATAL, "Error,Transaction failed=%s!", text.c_str());
        }
        if (message.isFld(enDezoFldId90PrintData))
            setTrReceipt(status, message.getFields().getFld(enDezoFldId90PrintData));
        return setTrResult(status, message);
    } catch (...) {
        lh.setError(-1);
        lh.trace(LV_FATAL, "Unhandled exception!");
        return false;
    }
}

// Copies the answer's fields into the receipt parameters. Called from doResultHndl, success is
// reported a second time here; a direct call reports it once. Other statuses are not reported,
// that is left to the caller.
bool KPrDezoMain::setTrResult(int32_t status, KPrDezoMsgNew& message) {
    LogHelper lh(getLoggerPtr(), "KPrDezoMain::setTrResult");
    try {
        if (status == pb::enNlkFldStVal01Ok) {
            report(0, nullptr);
            if (m_pReceipt != nullptr)
                m_pReceipt->setResultCode(0, nullptr);
        }
        // Having no receipt is not a failure: there is nothing to fill and the result is still
        // true.
        if (m_pReceipt == nullptr)
            return true;
        KPrDezoReceipt& r = *m_pReceipt;
        KPrListDezoFlds& f = message.getFields();
        // A field that the answer lacks leaves its parameter as it was, instead of overwriting it
        // with an empty text.
        const auto take = [&](int32_t param, int32_t fld) {
            if (f.hasFld(fld))
                r.setParam(param, f.getFld(fld).getValueStr());
        };
        r.setParam(pb::F_OPER, String(prot::impl::ecr::getEcrOperName(getOper())));
        take(pb::F_TID, FLD_TID);
        take(pb::F_MID, FLD_MERCHANT);
        if (m_pRequest.get() != nullptr) {
            // The register and receipt numbers come from the request, not from the answer.
            r.setParam(pb::F_ECRID, m_pRequest->getReqEcrIdStr());
            r.setParam(pb::F_ECRRNMB, m_pRequest->getReceiptIdStr());
        }
        take(pb::F_PAN, enDezoFldId10Pan);
        take(pb::F_AMOUNT, enDezoFldId00Amount);
        // Amount and total are both filled from field 0.
        take(pb::F_TOTAL, enDezoFldId00Amount);
        if (f.hasFld(FLD_DATETIME)) {
            const String dt = f.getFld(FLD_DATETIME).getValueStr();
            // The first 8 characters are the date and the rest is the time: a value of 14
            // characters gives 8 and 6. Exactly 8 characters set the date alone, fewer set
            // neither.
            if (dt.size() >= 8)
                r.setParam(pb::F_DATE, String(dt.substr(0, 8)));
            if (dt.size() >= 9)
                r.setParam(pb::F_TIME, String(dt.substr(8)));
        }
        take(pb::F_CURR, FLD_CURRENCY);
        take(pb::F_AUTHID, FLD_AUTHCODE);
        take(pb::F_RRN, FLD_RRN);
        return true;
    } catch (...) {
        lh.setError(-1);
        lh.trace(LV_FATAL, "Unhandled exception!");
        return false;
    }
}

// Splits the print data at '~' and acts on the six-character prefix of a part. From
// "0x4F^^A0~0xDF^^TEXT" the receipt gets "A0" as F_APPID and "TEXT" as its image. Parts with other
// prefixes are skipped.
bool KPrDezoMain::setTrReceipt(int32_t, const KPrDezoFld& printField) {
    LogHelper lh(getLoggerPtr(), "KPrDezoMain::setTrReceipt");
    try {
        if (printField.getLength() <= 0)
            return false;
        const String text = printField.getValueStr();
        size_t pos = 0;
        // Equality is allowed so that an empty part after a closing '~' is still visited. For "a~"
        // pos goes 0, 2, 3: the second turn sees an empty part and the third test ends the loop.
        while (pos <= text.size()) {
            size_t end = text.find('~', pos);
            if (end == std::string::npos)
                end = text.size();
            const String part(text.substr(pos, end - pos));
            // A part shorter than six characters just compares unequal, so no length test is
            // needed before the substr(6) calls.
            if (part.compare(0, 6, "0xDF^^") == 0) {
                const String image(part.substr(6));
                if (m_pReceipt != nullptr)
                    m_pReceipt->setRecImage(getLoggerPtr(), image.c_str(), false);
                // The slip text is sent to the observers even when there is no receipt to store it
                // in.
                sendToSubjNewState(LEV_SLIP, SLIP_READY, image.c_str());
            } else if (part.compare(0, 6, "0x4F^^") == 0 && m_pReceipt != nullptr) {
                m_pReceipt->setParam(pb::F_APPID, String(part.substr(6)));
            }
            // At the last part end equals the text's size, so this step moves pos past it and ends
            // the loop.
            pos = end + 1;
        }
        return true;
    } catch (...) {
        lh.setError(-1);
        lh.trace(LV_FATAL, "Unhandled exception!");
        return false;
    }
}

// Takes field 90 as the slip text in one piece, without the split at '~' and the prefixes that
// setTrReceipt looks for.
bool KPrDezoMain::doPrintResult(KPrDezoMsgNew& message) {
    LogHelper lh(getLoggerPtr(), "KPrDezoMain::doPrintResult");
    try {
        if (message.isFld(enDezoFldId90PrintData)) {
            const String text = message.getFields().getFld(enDezoFldId90PrintData).getValueStr();
            if (m_pReceipt != nullptr)
                m_pReceipt->setRecImage(getLoggerPtr(), text.c_str(), false);
            sendToSubjNewState(LEV_SLIP, SLIP_READY, text.c_str());
        }
    } catch (...) {
        lh.setError(-1);
        lh.trace(LV_FATAL, "Unhandled exception!");
    }
    // False is returned whether or not a slip was found, so the result cannot be used to tell if
    // something was printed.
    return false;
}

// Only reads and logs the status; nothing is reported and the receipt is not touched. Both a
// missing field 39 and an exception give -1, and the error number in the log (-1 or -2) tells them
// apart.
int32_t KPrDezoMain::PP_STATUS(KPrDezoMsgNew& message) {
    LogHelper lh(getLoggerPtr(), "KPrDezoMain::PP_STATUS");
    try {
        if (!message.isFld(FLD_TRSTATUS)) {
            lh.setError(-1);
            return -1;
        }
        const int32_t status = message.getFldInt(FLD_TRSTATUS);
        lh.trace(LV_INFO, "%d(%s)", static_cast<int>(status), pb::findNlkFldStValDescr(status)->sName);
        return status;
    } catch (...) {
        lh.setError(-2);
        lh.trace(LV_FATAL, "Unhandled exception!");
        return -1;
    }
}

} // namespace prot::impl::pinpad::castles
