/*
 * Session commands for a Castles pin pad: they hand the receipt's result code to the session's
 * error handler, build the result line of password and card read operations, and store the
 * response data or run the settlement. The commands share no state of their own; they work on the
 * session, its receipt, its track data and its result code. Each run() returns true on every path,
 * so a missing session or receipt shows only in the log or as a result line that was not set.
 */
#include "payvantor/sess/CmdSessCastles.h"

#include "framework/logger/LogHelper.h"
#include "payvantor/sess/CmdSessIng.h"
#include "payvantor/sess/EmvSessCastles.h"
#include "prot/base/PrDataTrack1.h"
#include "prot/base/PrDataTrack2.h"
#include "prot/base/ProtCodes.h"
#include "prot/base/ProtOptions.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/ecr/EcrDataRequest.h"

namespace vantor::impl::emv::sess {

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using basalt::logger::LogHelper;
using prot::base::AReceipt;
using prot::sess::ASessObj;
using String = basalt::base::string_new<char>;
namespace pb = prot::base;

namespace {

constexpr int LV_DEBUG = 3;
constexpr int LV_ERROR = 6;

constexpr int RC_CARD_READ_ERROR = 974;
constexpr int OPER_SETTLEMENT = 4;
constexpr int OPER_CARD_READ = 20;
constexpr int OPER_PASSWORD = 43;

// The Castles session of the command's session, or null.
EmvSessCastles* asCastles(ASessObj* session) {
    // The cast of a null interface is null too, so callers need one check for both a session
    // without this interface and one of another type. The session itself must not be null.
    return dynamic_cast<EmvSessCastles*>(session->getInterface(EmvSessCastles::CLASS_NAME));
}

// The settlement of operation 4: the records collected, the amount set from
// their total, the report and image files written, the records emptied once
// the settlement was approved. The Castles receipt appends its report to the
// settlement report file itself (its settlement image), so the report is
// written here only through it.
void settle(EmvSessCastles* sess, AReceipt* receipt, basalt::logger::ILogger* logger) {
    // Collecting comes first because it sets the amount that the report is then built with;
    // emptying the records comes last, after the report has been appended.
    collectSettlement(sess, receipt, logger);

    LogHelper lh(logger, "CmdSessCastlesCrEcrRespData::settle");
    String report;
    // With F_ISORIG equal to "1" no new image is made and the session gets an empty one, while the
    // append below still takes whatever image the receipt holds.
    if (receipt->getParam(pb::F_ISORIG) != "1") {
        receipt->createRecImgDll(logger);
        report = receipt->getRecImage();
    }
    sess->setAsynchSessRecImage(report.c_str());
    sess->delExpiredSettlFiles();
    // The outcome of the append goes on to the clearing step, which thus knows whether the report
    // reached its file.
    const bool reported =
        sess->appendSettlFile(sess->getDbRepSettlFullFileName(), String(receipt->getRecImage()), lh, -1);
    clearRecordsOfApprovedSettlement(sess, logger, reported);
}

} // namespace

// ---------------------------------------------------------------- CmdSessCastlesSetRespCode

bool CmdSessCastlesSetRespCode::run(ASessObj* session, LogHelper& lh) {
    EmvSessCastles* sess = asCastles(session);
    AReceipt* receipt = session->getSessReceipt();
    if (sess == nullptr || receipt == nullptr) {
        lh.trace(LV_ERROR, "No Castles session or receipt!");
        return true;
    }
    receipt->traceReceipt(m_pLogger.get());
    const int rc = receipt->getResCodeNumber();
    lh.trace(LV_DEBUG, "nRc=%d", rc);
    // The code is passed on whatever its value, 0 included; success and failure are not told apart
    // here.
    sess->sessErrHandler(pb::ERR_SRC_SVBROVA, rc, nullptr);
    return true;
}

// ---------------------------------------------------------------- CmdSessCastlesSetTr

bool CmdSessCastlesSetTr::run(ASessObj* session, LogHelper& lh) {
    EmvSessCastles* sess = asCastles(session);
    if (sess == nullptr) {
        lh.trace(LV_ERROR, "No Castles session!");
        return true;
    }
    // A result other than 0 is already set, and leaving here keeps a new result line from
    // replacing it.
    if (sess->getRtResultCode() != 0)
        return true;
    AReceipt* receipt = sess->getSessReceipt();
    const int operation = sess->getRequestId();
    if (operation == OPER_PASSWORD) {
        if (receipt != nullptr)
            setRtResultLine(sess, receiptLineWith(receipt, m_pLogger.get(), receipt->getParam(pb::F_CRYPTOGRAM)));
        return true;
    }
    if (operation != OPER_CARD_READ)
        return true;

    // Card read: the card line of track 2 and track 1.
    int rt1 = 0;
    int rt2 = 0;
    bool clearPan = false;
    String chipName;
    if (pb::ProtOptions* options = sess->getProtOptions()) {
        // One setting is read twice: as a number it turns the card line on, and as the exact text
        // "2" it also asks for the PAN alone. So "1" gives rt1=1 with tracks, "2" gives rt1=2 with
        // the PAN. Without options rt1 stays 0 and the line comes out empty.
        rt1 = String::toInt(options->m_sIsReadTrack1);
        clearPan = options->m_sIsReadTrack1 == "2";
        rt2 = String::toInt(options->m_sIsReadTrack2Chip);
        chipName = options->m_sTrack2ChipName;
    }
    // These references keep the track objects alive while the raw pointers below are in use;
    // absent data ends as a null pointer.
    GRefPtr<GBaseObj> keep1 = sess->getSessData(pb::PrDataTrack1::CLASS_NAME);
    GRefPtr<GBaseObj> keep2 = sess->getSessData(pb::PrDataTrack2::CLASS_NAME);
    auto* track1 = dynamic_cast<pb::PrDataTrack1*>(keep1.get());
    auto* track2 = dynamic_cast<pb::PrDataTrack2*>(keep2.get());
    String card;
    String second;
    if (track1 != nullptr && !clearPan)
        second = track1->getTrack();
    if (track2 != nullptr) {
        if (clearPan) {
            card = track2->getPan(false);
            // The receipt's PAN is the fallback when track 2 yields none.
            if (card.empty() && receipt != nullptr)
                card = receipt->getParam(pb::F_PAN);
        } else if (!track2->isChipCard()) {
            card = track2->getTrack();
        } else if (rt2 > 0) {
            // For a chip card with rt2 above 0 the configured name replaces track 2, and track 1,
            // already copied above, has to be dropped again.
            second.clear();
            card = chipName;
        } else {
            card = track2->getTrack();
        }
    }
    String out;
    // Without track 2 the answer is 974 only when rt1 is above 0; otherwise the operation ends
    // with 0 and empty fields, even if a card was read.
    if (rt1 > 0) {
        if (track2 != nullptr)
            out = pb::formatResultLine(0, card.c_str(), second.c_str());
        else
            out = pb::formatResultLine(RC_CARD_READ_ERROR, "");
    } else {
        out = pb::formatResultLine(0, "", "");
    }
    setRtResultLine(sess, out);
    return true;
}

// ---------------------------------------------------------------- CmdSessCastlesCrEcrRespData

bool CmdSessCastlesCrEcrRespData::run(ASessObj* session, LogHelper& lh) {
    EmvSessCastles* sess = asCastles(session);
    int operation = 0;
    const bool hasRequest = findSessOperation(session, operation);
    AReceipt* receipt = session->getSessReceipt();
    if (sess == nullptr || !hasRequest || receipt == nullptr) {
        lh.trace(LV_DEBUG, "Nothing to store!");
        return true;
    }
    GRefPtr<GBaseObj> keep;
    // keep holds the request for as long as the raw pointer is used.
    const prot::impl::ecr::EcrDataRequest* request = getSessRequest(session, keep);
    // A settlement runs only while the session may continue and the request was not refused before
    // the pin pad; a null request counts as not refused. Other operations store nothing.
    if (isIngAuthOperation(operation))
        storeEcrRespData(sess, receipt, operation, false, m_pLogger.get());
    else if (operation == OPER_SETTLEMENT && sess->isContinue() &&
             !(request != nullptr && request->isRefusedBeforePinPad()))
        settle(sess, receipt, m_pLogger.get());
    return true;
}

} // namespace vantor::impl::emv::sess
