/*
 * Brings the receipt's and the runtime's result codes together after a pin-pad run, builds the
 * result line for operations 20, 43 and 78, and passes the receipt on for storing or settlement.
 * The steps meet only in the session: the line step works only when the runtime's code is 0, so
 * the code step has to come before it. The record step shares storeEcrRespData with the Ingenico
 * commands and decides itself whether a settlement is allowed.
 */
#include "payvantor/sess/CmdSessUnipos.h"

#include "framework/logger/LogHelper.h"
#include "payvantor/sess/CmdSessIng.h"
#include "payvantor/sess/EmvSessUnipos.h"
#include "prot/base/ProtCodes.h"
#include "prot/base/ReceiptFields.h"

namespace vantor::impl::emv::sess {

using basalt::logger::LogHelper;
using prot::base::AReceipt;
using prot::sess::ASessObj;
using String = basalt::base::string_new<char>;
namespace pb = prot::base;

namespace {

constexpr int LV_DEBUG = 3;
constexpr int LV_ERROR = 6;
constexpr int LV_FATAL = 7;

constexpr int RC_NO_ANSWER = 950;
constexpr int RC_CARD_READ_ERROR = 974;
// Result codes of a refused telephone number: by its first digit, otherwise.
constexpr int RC_TEL_PREFIX = 985;
constexpr int RC_TEL_OTHER = 331;

} // namespace

// ---------------------------------------------------------------- CmdSessUniposSetRespCode

bool CmdSessUniposSetRespCode::run(ASessObj* session, LogHelper& lh) {
    AReceipt* receipt = session->getSessReceipt();
    if (receipt == nullptr) {
        lh.trace(LV_ERROR, "No session receipt!");
        return true;
    }
    // 950 on either side means no answer. A receipt code such as 5 is reported to the session;
    // with 950 in the receipt and 0 in the runtime, the receipt takes the 0. When both are 950,
    // nothing is changed.
    const int rtc = session->getRtResultCode();
    const int rc = receipt->getResCodeNumber();
    lh.trace(LV_DEBUG, "nRtc=%d,nRc=%d", rtc, rc);
    if (rc != RC_NO_ANSWER && receipt->getRetCodeCount() > 0 && !receipt->isEndTrFlag()) {
        // The pin pad gave a code, the transaction's end never reached it:
        // the line keeps the pin pad's code for reconciliation.
        const String detail =
            String::format("КОД ПИНПАДА=%d", receipt->getRetCode(receipt->getRetCodeCount() - 1));
        session->sessErrHandler(pb::ERR_SRC_SVBROVA, rc, detail.c_str());
    } else if (rc != RC_NO_ANSWER) {
        session->sessErrHandler(pb::ERR_SRC_SVBROVA, rc, nullptr);
    } else if (rtc != RC_NO_ANSWER)
        receipt->setResultCode(rtc, nullptr);
    return true;
}

// ---------------------------------------------------------------- CmdSessUniposSetTr

bool CmdSessUniposSetTr::run(ASessObj* session, LogHelper& lh) {
    // After a failure the runtime's result text is left untouched.
    if (session->getRtResultCode() != 0)
        return true;
    AReceipt* receipt = session->getSessReceipt();
    switch (sessOperation(session)) {
    case 43:
        if (receipt != nullptr)
            setRtResultLine(session, receiptLineWith(receipt, m_pLogger.get(), receipt->getParam(pb::F_CRYPTOGRAM)));
        break;
    // Unlike operation 43, a card read without a receipt still gets a line, with code 974.
    case 20:
        if (receipt != nullptr)
            setRtResultLine(session, receiptLineWith(receipt, m_pLogger.get(), receipt->getParam(pb::F_CRYPTOGRAM)));
        else
            setRtResultLine(session, pb::formatResultLine(RC_CARD_READ_ERROR, ""));
        break;
    case 78: {
        if (receipt == nullptr)
            break;
        const String entered = receipt->getParam(pb::F_CRYPTOGRAM);
        const int check = session->validateTelNmb(entered);
        lh.trace(LV_DEBUG, "validateTelNmb=%d", check);
        // A check of 0 stores 0, 1 stores 985, and another value, say 2, stores 331. The code is
        // stored before the line is taken from the same receipt.
        receipt->setResultCode(check == 0 ? 0 : (check == 1 ? RC_TEL_PREFIX : RC_TEL_OTHER), nullptr);
        setRtResultLine(session, receiptLineWith(receipt, m_pLogger.get(), entered));
        break;
    }
    default:
        break;
    }
    return true;
}

// ---------------------------------------------------------------- CmdSessUniposCrEcrRespData

bool CmdSessUniposCrEcrRespData::execute(ASessObj* session) {
    if (session == nullptr)
        return false;
    m_pLogger = session->getLogger();
    // Taken outside the try block so that the handler can log through it as well. It may be null,
    // so each use is guarded.
    basalt::logger::ILogger* log = m_pLogger.get();
    try {
        if (log != nullptr)
            log->trace(LV_DEBUG, "CmdSessUniposCrEcrRespData::execute(),enter");
        int operation = 0;
        AReceipt* receipt = session->getSessReceipt();
        // The lookup runs first and fills operation, which the settlement test below reads.
        if (findSessOperation(session, operation) && receipt != nullptr) {
            // A settlement of a session that may not go on (cancelled, out of
            // time) leaves the stored records alone.
            const bool settle = operation == 4 && session->isContinue();
            // A false settle holds back only operation 4; an authorising operation such as 1 is
            // stored even when the session may not go on.
            storeEcrRespData(session, receipt, operation, settle, log);
        }
        if (log != nullptr)
            log->trace(LV_DEBUG, "CmdSessUniposCrEcrRespData::execute(),exit,Ok!");
        return true;
    } catch (...) {
        if (log != nullptr) {
            log->trace(LV_FATAL, "CmdSessUniposCrEcrRespData::execute(),Unhandled exception!");
            log->trace(LV_ERROR, "CmdSessUniposCrEcrRespData::execute(),exit,error!");
        }
        return false;
    }
}

} // namespace vantor::impl::emv::sess
