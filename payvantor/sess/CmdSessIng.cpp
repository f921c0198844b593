/*
 * Turns the outcome of a pin-pad run into the final result code, the result line, and the stored
 * record or settlement. The steps share the session's receipt, its request and the runtime's
 * result code. The code step reconciles receipt and runtime and reports through sessErrHandler.
 * The line step reads the runtime's code and goes on only for 0, 1 or 3. The record step hands
 * over to storeEcrRespData, whose settlement end reads the runtime's code once more, so the code
 * has to be settled before the other two run.
 */
#include "payvantor/sess/CmdSessIng.h"

#include "framework/base/GStringUtils.h"
#include "framework/logger/LogHelper.h"
#include "payvantor/base/AVantorSess.h"
#include "prot/base/PrDataTrack1.h"
#include "prot/base/PrDataTrack2.h"
#include "prot/base/ProtCodes.h"
#include "prot/base/ProtOptTable.h"
#include "prot/base/ProtOptions.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/ecr/EcrDataRequest.h"

namespace vantor::impl::emv::sess {

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using basalt::base::GStringUtils;
using basalt::logger::LogHelper;
using prot::base::AReceipt;
using prot::sess::ASessObj;
using String = basalt::base::string_new<char>;
namespace pb = prot::base;

namespace {

constexpr int LV_DEBUG = 3;

// Detail texts that go with a refusal code: "PIN entry required!" and "Offline operation limit
// exceeded!". The code itself is not changed by them.
constexpr const char PIN_REQUIRED[] = "ТРЕБУЕТСЯ ВВОД ПИНА!";
constexpr const char OFFLINE_LIMIT[] = "ПРЕВЫШЕН ЛИМИТ ОФФЛАЙН ОП!";

// Falls back to def when the session has no runtime or the runtime has no property set, so callers
// can compare the answer without a null check.
String runtimeOption(ASessObj* session, const char* key, const char* def) {
    if (session->getRtInst() != nullptr) {
        if (basalt::utils::prop::AProperties* props = session->getRtInst()->getRtProperties())
            return props->getProperty(key, def);
    }
    return String(def);
}

// An approval of an authorising operation that carries neither an
// authorisation code nor a code the pin pad stored is refused (955).
int refuseEmptyApproval(ASessObj* session, AReceipt* receipt, int operation, int rc) {
    // Operation 1 with code 0, no authorisation code and no stored code gives 955; one stored code
    // is enough to keep the 0. Codes other than 0 and operations outside isIngAuthOperation pass
    // unchanged.
    if (rc == 0 && isIngAuthOperation(operation) && !receipt->hasAuthId() && receipt->getRetCodeCount() == 0) {
        session->sessErrHandler(pb::ERR_SRC_SVBROVA, 955, nullptr);
        return 955;
    }
    return rc;
}

// The pin pad stored a code but never ended the transaction (the link
// dropped or the run stopped before ENDTR): no approval. The answer is the
// failure the driver recorded (996 when it recorded none); the pin pad's
// code stays in the line and the log for reconciliation.
int refuseUnendedTransaction(ASessObj* session, AReceipt* receipt, LogHelper& lh) {
    int code = session->getRtResultCode();
    // The caller comes here with a receipt code of 0, so a 0 passed on from the runtime would end
    // up in the receipt as an approval. 950 counts as no recorded failure either; a 5, for
    // example, is kept.
    if (code == 0 || code == 950)
        code = 996;
    // The last stored code. The caller has checked that the count is above 0; with an empty list
    // the index would be -1.
    const int stored = receipt->getRetCode(receipt->getRetCodeCount() - 1);
    lh.trace(5, "The transaction did not end: the pin pad's code %d is no approval, nRc=%d!", stored, code);
    const String detail = String::format("КОД ПИНПАДА=%d", stored);
    session->sessErrHandler(pb::ERR_SRC_SVBROVA, code, detail.c_str());
    return code;
}

} // namespace

void collectSettlement(vantor::base::AVantorSess* session, AReceipt* receipt, basalt::logger::ILogger* logger) {
    // Parsed first, because the total below is summed from the settlement records this brings into
    // the receipt.
    session->parseSettlFile();
    const double total = receipt->getLstSettlTotalAmount(logger);
    if (!receipt->isSettlAmountOrig())
        receipt->setParam(pb::F_AMOUNT, GStringUtils::amountToString(total, 0));
}

void storeEcrRespData(ASessObj* session, AReceipt* receipt, int operation, bool withSettlement,
                      basalt::logger::ILogger* logger) {
    if (session == nullptr || receipt == nullptr)
        return;
    // A request the driver refused before its pin pad moved nothing: it is
    // neither recorded nor settled.
    GRefPtr<GBaseObj> keep;
    // keep holds a reference to the request while the raw pointer is in use. A missing request
    // does not stop the work here; only one marked as refused before the pin pad does.
    const prot::impl::ecr::EcrDataRequest* request = getSessRequest(session, keep);
    if (request != nullptr && request->isRefusedBeforePinPad())
        return;
    // Null for a session of another kind. The total is then still filled in for an authorising
    // operation, but nothing is saved or settled.
    auto* vsess = dynamic_cast<vantor::base::AVantorSess*>(session);
    if (isIngAuthOperation(operation)) {
        // Done before the save so that the stored record carries a total. A total already present
        // is kept, and an empty amount is not copied.
        if (receipt->getParam(pb::F_TOTAL).empty() && !receipt->getParam(pb::F_AMOUNT).empty())
            receipt->setParam(pb::F_TOTAL, receipt->getParam(pb::F_AMOUNT));
        if (vsess != nullptr)
            vsess->saveStReceipt(receipt);
    } else if (operation == 4 && withSettlement && vsess != nullptr) {
        // The order matters: the records set the amount, the report is created after that, and
        // whether it could be written decides how the settlement is ended.
        collectSettlement(vsess, receipt, logger);
        const bool reported = vsess->createStSettlReceiptImage();
        clearRecordsOfApprovedSettlement(vsess, logger, reported);
    }
}

void clearRecordsOfApprovedSettlement(vantor::base::AVantorSess* session, basalt::logger::ILogger* logger,
                                      bool reported) {
    using End = vantor::base::AVantorSess::SettlEnd;
    const int rc = session->getRtResultCode();
    // Exactly one end is chosen. Code 0 with a report gives Settled, code 0 without one gives
    // Unreported, and a code such as 5 gives Declined whether or not a report was written.
    if (rc == 0 && reported) {
        session->endSettlement(End::Settled);
        return;
    }
    LogHelper lh(logger, "clearRecordsOfApprovedSettlement", false, false);
    // The pin pad did not settle: its records stay for the settlement that will.
    if (rc != 0) {
        lh.trace(5, "The settlement was not approved (nRc=%d): the transaction records are kept!", rc);
        session->endSettlement(End::Declined);
    } else {
        // Settled without its report: the records are all that is left of
        // it, and a later settlement must not count them again.
        lh.trace(6, "The settlement report could not be written: the transaction records are kept!");
        session->endSettlement(End::Unreported);
    }
}

// Operation 4 must stay out of this list: storeEcrRespData tests the list first, and a listed 4
// would be stored as a transaction instead of being settled. Operation 39 has its own branch in
// CmdSessIngSetRespCode, reached only because it is not listed either.
bool isIngAuthOperation(int operation) {
    switch (operation) {
    case 1:
    case 2:
    case 3:
    case 9:
    case 10:
    case 27:
    case 37:
    case 59:
    case 60:
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- CmdSessIngSetRespCode

bool CmdSessIngSetRespCode::run(ASessObj* session, LogHelper& lh) {
    const int operation = sessOperation(session);
    AReceipt* receipt = session->getSessReceipt();
    if (receipt == nullptr) {
        lh.trace(6, "No session receipt!");
        return true;
    }
    // 950 stands for "no code in the receipt". Each branch below leaves its outcome in rc, which
    // the last check may still change before it is written back.
    int rc = receipt->getResultCode();
    lh.trace(LV_DEBUG, "nOper=%d,nRc=%d", operation, rc);
    if (rc == 950) {
        // No code in the receipt: the runtime's result stands; an
        // approval there is checked as the receipt's own would be.
        rc = session->getRtResultCode();
        rc = refuseEmptyApproval(session, receipt, operation, rc);
    } else if (rc == 0 && receipt->getRetCodeCount() > 0 && !receipt->isEndTrFlag()) {
        // Tested ahead of the plain approval, since both start from code 0. A stored code without
        // the end flag must not reach the branch that reports success.
        rc = refuseUnendedTransaction(session, receipt, lh);
    } else if (rc == 0) {
        // Success is reported before the check for an empty approval, so a 955 raised there is the
        // later of the two reports.
        session->sessErrHandler(pb::ERR_SRC_SVBROVA, 0, nullptr);
        receipt->setResultCode(0, nullptr);
        if (isIngAuthOperation(operation)) {
            rc = refuseEmptyApproval(session, receipt, operation, rc);
            // Without a runtime or its property set the answer is "stand", and the result line is
            // left alone.
            if (runtimeOption(session, pb::OPT_VANTOR_PINPAD_PROG, "stand") == "kym" &&
                receipt->isCryptogramFull()) {
                const String cryptogram = receipt->getParam(pb::F_CRYPTOGRAM);
                setRtResultLine(session, pb::formatResultLine(0, pb::getRespCodeText(0), cryptogram.c_str()));
            }
        } else if (operation == 39) {
            String text = "TMSID=";
            text += receipt->getParam(pb::F_TID);
            rc = 0;
            // The session gets the text without a line end; the newline is added afterwards, for
            // the receipt image only.
            session->sessErrHandler(pb::ERR_SRC_SVBROVA, 0, text.c_str());
            text += "\n";
            receipt->setRecImage(m_pLogger.get(), text.c_str(), true);
        }
    } else {
        // The bytes are read up to index 3, so at least four must be there. The PIN text wins when
        // several bits are set: tvr[2]=0x10 with tvr[3]=0x80 reports PIN_REQUIRED. The code
        // reported is rc in all three cases.
        const unsigned char* tvr = receipt->getTvr();
        if ((tvr[2] & 0x10) != 0)
            session->sessErrHandler(pb::ERR_SRC_SVBROVA, rc, PIN_REQUIRED);
        else if ((tvr[3] & 0x20) != 0 || (tvr[3] & 0x80) != 0)
            session->sessErrHandler(pb::ERR_SRC_SVBROVA, rc, OFFLINE_LIMIT);
        else
            session->sessErrHandler(pb::ERR_SRC_SVBROVA, rc, nullptr);
    }
    // Applies to whichever branch left rc at 0, including one that took the runtime's code. With a
    // print count of 1 and a transaction not ended, 0 becomes 957.
    if (rc == 0 && !receipt->isTrEnded() && receipt->getPrintCount() > 0) {
        rc = 957;
        session->sessErrHandler(pb::ERR_SRC_SVBROVA, 957, nullptr);
    }
    // Replaces the 0 stored on the approval path, so the receipt ends with the same code that the
    // checks arrived at.
    receipt->setResultCode(rc, nullptr);
    return true;
}

// ---------------------------------------------------------------- CmdSessIngSetTr

bool CmdSessIngSetTr::run(ASessObj* session, LogHelper&) {
    pb::ProtOptions* options = session->getProtOptions();
    const int rtc = session->getRtResultCode();
    const int operation = sessOperation(session);
    // With another code the runtime's result text stays as it is. That is no failure of the
    // command, hence true.
    if (rtc != 0 && rtc != 1 && rtc != 3)
        return true;
    AReceipt* receipt = session->getSessReceipt();

    switch (operation) {
    case 1:
    case 70:
    case 71: {
        if (receipt == nullptr)
            return true;
        const String line = receipt->getResultText(m_pLogger.get(), 0);
        const String cryptogram = receipt->getParam(pb::F_CRYPTOGRAM);
        // The session's own options come first; the runtime property is asked only when there are
        // none.
        const String type = options != nullptr ? options->m_sPosType
                                               : runtimeOption(session, pb::OPT_VANTOR_PINPAD_TYPE, "hypercom");
        String out;
        // For line "L" and cryptogram "12" castles gives "L d12", other types "L 12". With an
        // empty cryptogram castles gives the bare "L", while the others keep the trailing blank.
        if (type == "castles")
            out = cryptogram.empty() ? line : String::format("%s d%s", line.c_str(), cryptogram.c_str());
        else
            out = String::format("%s %s", line.c_str(), cryptogram.c_str());
        setRtResultLine(session, out);
        return true;
    }
    case 43:
    case 78:
        if (receipt != nullptr)
            setRtResultLine(session, receiptLineWith(receipt, m_pLogger.get(), receipt->getParam(pb::F_CRYPTOGRAM)));
        return true;
    case 20:
        // The only case that leaves the switch and goes on to the card data below.
        break;
    default:
        return true;
    }

    // Card read: the card data line.
    int rt1 = 0;
    int rt2 = 0;
    String chipName;
    // Without options both switches stay 0, which leads to the empty line with code 0 at the end.
    if (options != nullptr) {
        rt1 = String::toInt(options->m_sIsReadTrack1);
        rt2 = String::toInt(options->m_sIsReadTrack2Chip);
        chipName = options->m_sTrack2ChipName;
    }
    GRefPtr<GBaseObj> keep1 = session->getSessData(pb::PrDataTrack1::CLASS_NAME);
    GRefPtr<GBaseObj> keep2 = session->getSessData(pb::PrDataTrack2::CLASS_NAME);
    auto* track2 = dynamic_cast<pb::PrDataTrack2*>(keep2.get());
    String card;
    if (track2 != nullptr) {
        // The value 2 asks for the card number and goes before the chip rule: with rt1=2 a chip
        // card still gives its number, or the receipt's when the track has none. With rt1=1 and
        // rt2=1 a chip card gives the configured name, and a card without a chip its track.
        if (rt1 == 2) {
            card = track2->getPan(false);
            if (card.empty() && receipt != nullptr)
                card = receipt->getParam(pb::F_PAN);
        } else if (track2->isChipCard() && rt2 > 0) {
            card = chipName;
        } else {
            card = track2->getTrack();
        }
    }
    String out;
    // A read that was asked for but brought no track object is answered with 974. When rt1 is 0 or
    // less, the card value chosen above is not used.
    if (rt1 > 0) {
        if (track2 == nullptr) {
            out = pb::formatResultLine(974, "");
        } else {
            const String exp = receipt != nullptr ? receipt->getParam(pb::F_EXPDATE) : String();
            const String app = receipt != nullptr ? receipt->getParam(pb::F_APPID) : String();
            out = pb::formatResultLine(0, card.c_str(), exp.c_str(), app.c_str());
        }
    } else {
        out = pb::formatResultLine(0, "", "");
    }
    setRtResultLine(session, out);
    return true;
}

// ---------------------------------------------------------------- CmdSessIngCreatetEcrRespData

bool CmdSessIngCreatetEcrRespData::run(ASessObj* session, LogHelper& lh) {
    AReceipt* receipt = session->getSessReceipt();
    int operation = 0;
    // Nothing to record is a normal end, so the answer is still true.
    if (!findSessOperation(session, operation) || receipt == nullptr) {
        lh.trace(LV_DEBUG, "No request object!");
        return true;
    }
    storeEcrRespData(session, receipt, operation, true, m_pLogger.get());
    return true;
}

} // namespace vantor::impl::emv::sess
