/*
 * Carries one payment session for the nlk and Orvena pin pads on top of the Ingenico session.
 * Initialisation lets the base class build a first receipt and the protocol options, then swaps in
 * a receipt chosen by pin-pad type. Requests go through the inherited intake, while status events
 * from the pin pad update the state text, receipt image and status code under the data lock and
 * are then shown to the operator. At the end setAuthResult brings the receipt's code and the
 * runtime's code together before the result is stored. The session receipt is the state these
 * steps share, so initInstance has to succeed first.
 */
#include "payvantor/sess/EmvSessBase.h"

#include <cstdio>
#include <cstring>

#include "framework/base/GMutex.h"
#include "framework/base/GStringUtils.h"
#include "framework/logger/LogHelper.h"
#include "framework/signals/GSubjEvent.h"
#include "payvantor/sess/CmdSessIng.h"
#include "prot/base/ProtCodes.h"
#include "prot/base/ProtOptTable.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/pinpad/ingenico/ProtIngReceipt.h"
#include "prot/impl/pinpad/nlkbase/EvProtNlkStatus.h"
#include "prot/impl/pinpad/nlkbase/PrNlkReceipt.h"
#include "prot/impl/pinpad/orvena/PrOrvenaReceipt.h"
#include "prot/impl/pinpad/unipos/ProtUniposReceipt.h"

namespace vantor::impl::emv::sess {

using basalt::base::GRefPtr;
using basalt::base::GStringUtils;
using basalt::base::GSynchAutoLock;
using basalt::logger::LogHelper;
using prot::base::AReceipt;
using prot::impl::pinpad::nlkbase::EvProtNlkStatus;
using String = EmvSessBase::String;
namespace pb = prot::base;

namespace {

constexpr int LV_DEBUG = 3;
constexpr int LV_FATAL = 7;

constexpr int CODE_NO_ANSWER = 950;
constexpr int CODE_NO_CARD_DATA = 974;
constexpr int OPER_SETTLEMENT = 4;

// Parameters 1 to 13 and the image settings: what the session's
// initialisation put into its first receipt.
void copyReceiptSettings(AReceipt& from, AReceipt& to) {
    // The range is inclusive and walks the ids by number, so a setting whose id lies outside it
    // would not reach the family receipt.
    for (int32_t id = pb::F_WIDTH; id <= pb::F_ISTRIMPARAMS; ++id)
        to.setParam(id, from.getParam(id));
    // These two are not kept as numbered parameters, so the loop above cannot carry them.
    to.setNarrowWidth(from.getNarrowWidth());
    to.setAddLineFeed(from.isAddLineFeed());
}

} // namespace

EmvSessBase::EmvSessBase(prot::sess::ISessRuntime* runtime) : EmvSessIng(runtime) {
    // isWithinSessTimeLimit reads the same slot; 500000 ms is 8 minutes 20 seconds.
    setTmOut(prot::sess::enSessTmOutSess, SESS_TMOUT_INIT_MS);
}

EmvSessBase::~EmvSessBase() = default;

basalt::base::IGUnk* EmvSessBase::getInterface(const char* name) {
    // The null test comes first because strcmp must not be given a null pointer. The pointer goes
    // out through the IGSubject base, as EmvSessIng does for its own name.
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<basalt::signals::IGSubject*>(this);
    // The Ingenico name is still answered through this call, so the session also passes for an
    // Ingenico session.
    return EmvSessIng::getInterface(name);
}

// ---------------------------------------------------------------- initialisation

bool EmvSessBase::initInstance() {
    LogHelper lh(getLoggerPtr(), "ESB::initInstance");
    try {
        // Receipt settings, protocol options and default paths as the
        // Ingenico session sets them; then the family receipt takes over the
        // settings of the receipt made there.
        if (!EmvSessIng::initInstance())
            return false;
        // The runtime's properties win over the global ones, the same order as in rtProperties.
        basalt::utils::prop::AProperties* props = getRtInst() != nullptr ? getRtInst()->getRtProperties() : nullptr;
        if (props == nullptr)
            props = basalt::utils::prop::getGlobalProperties();
        GRefPtr<AReceipt> receipt = createSessReceiptNew(props);
        if (receipt.get() == nullptr)
            return false;
        // The copy has to come before setSessReceipt, because afterwards getSessReceipt no longer
        // returns the receipt that holds the settings.
        if (AReceipt* first = getSessReceipt())
            copyReceiptSettings(*first, *receipt);
        setSessReceipt(receipt.get());
        return true;
    } catch (...) {
        lh.setError(-1);
        lh.trace(LV_FATAL, "Unhandled exception!");
        return false;
    }
}

GRefPtr<AReceipt> EmvSessBase::createSessReceipt() {
    // This receipt ignores the configured pin-pad type and gets no result code here, unlike one
    // from createSessReceiptNew.
    return GRefPtr<AReceipt>(new prot::impl::pinpad::nlkbase::PrNlkReceipt(this));
}

GRefPtr<AReceipt> EmvSessBase::createSessReceiptNew(basalt::utils::prop::AProperties* props) {
    // The default "hypercom" matches none of the branches below, so a missing setting ends in the
    // nlk receipt, as do null props.
    const String type = props != nullptr ? props->getProperty(pb::OPT_VANTOR_PINPAD_TYPE, "hypercom") : "hypercom";
    GRefPtr<AReceipt> receipt;
    // "castles" gets the Ingenico receipt here; the receipt class of EmvSessCastles is not used by
    // this session.
    if (type == "ipp320" || type == "castles")
        receipt = new prot::impl::pinpad::ingenico::ProtIngReceipt(getLoggerPtr());
    else if (type == "unipos")
        receipt = new prot::impl::pinpad::unipos::ProtUniposReceipt(getLoggerPtr(), this);
    else if (type == "orvena")
        receipt = new prot::impl::pinpad::orvena::PrOrvenaReceipt(this);
    else
        receipt = new prot::impl::pinpad::nlkbase::PrNlkReceipt(getLoggerPtr(), this);
    // setAuthResult takes 950 to mean that the pin pad has given no result of its own, and then
    // lets the runtime's code stand.
    receipt->setResultCode(CODE_NO_ANSWER, nullptr);
    return receipt;
}

// ---------------------------------------------------------------- request intake

void EmvSessBase::acceptEvent(prot::base::APrEvent* event) {
    acceptInScope(event, "ESD::acceptEvent");
}

// ---------------------------------------------------------------- operator display

bool EmvSessBase::sessUiOpen(bool show, bool topmost) { return openDlgOfSessBase(show, topmost); }

// Gives false and sends nothing when the display is not open.
bool EmvSessBase::sessUiShow(bool show) { return showDlgOfSessBase(show); }

bool EmvSessBase::sessUiClose() { return closeLoader(); }

// ---------------------------------------------------------------- time limit and errors

bool EmvSessBase::isUnLimitedOper(int operation) { return prot::sess::ASessObj::isUnLimitedOper(operation); }

// This check does not ask isUnLimitedOper, so even a settlement, operation 4, stops at the limit,
// whereas EmvSessIng::isContinue lets it run on.
bool EmvSessBase::isContinue() { return isWithinSessTimeLimit("EmvSessBase::isContinue,Error,TmOut"); }

// Replaces the per-group table of mapErrCode that the Ingenico session uses.
int EmvSessBase::mapSessErr(int nErr, int nErrExt) { return mapOwnGroupErr(nErr, nErrExt); }

// ---------------------------------------------------------------- pin-pad status

void EmvSessBase::update(basalt::signals::IGSubject* subject) {
    try {
        if (subject == nullptr || subject->isEventQueueEmpty())
            return;
        GRefPtr<basalt::signals::GSubjEvent> event;
        // One event is handled per call.
        subject->getEvent(event);
        if (event.get() == nullptr || event->getInterface(EvProtNlkStatus::CLASS_NAME) == nullptr)
            return;
        // Answering the interface name does not prove the C++ class, so the cast is tested before
        // the status is read through it.
        auto* status = dynamic_cast<EvProtNlkStatus*>(event.get());
        if (status == nullptr)
            return;
        String shown;
        {
            // One lock covers the message, the receipt image and the code, so a reader holding the
            // same lock never sees parts of two events.
            GSynchAutoLock lock(getDataLock());
            setSessStateMsg(status->getStatus().c_str());
            // An event without receipt text leaves the earlier image in place.
            if (!status->getReceipt().empty() && getRtInst() != nullptr) {
                if (pb::GAsynchState* st = getRtInst()->getAsynchStateAct())
                    st->setRecImage(status->getReceipt().c_str(), 1);
            }
            // The code is atomic because getStatusCode reads it without the data lock.
            m_nStatusCode.store(status->getCode());
            // Taken as a copy under the lock, both to match this event and because sessUiShowState
            // may write to the string it is given.
            shown = getSessStateMsg();
        }
        // The display is called with no data lock held (the display lock
        // is taken by the request thread too).
        sessUiShowState(shown, 0);
    } catch (...) {
        // The exception ends here, so it does not reach the subject that is sending the
        // notification.
        if (getLoggerPtr() != nullptr)
            getLoggerPtr()->trace(LV_FATAL, "EmvSessBase::update,Unhandled exception!");
    }
}

// ---------------------------------------------------------------- result

bool EmvSessBase::setAuthResult() {
    LogHelper lh(getLoggerPtr(), "EmvSessBase::setAuthResult");
    try {
        AReceipt* receipt = getSessReceipt();
        const int operation = getRequestId();

        // The receipt's code against the runtime's.
        const int rtCode = getRtResultCode();
        // A missing receipt or an empty code field counts as 950, the same as a receipt that was
        // never answered.
        int ppCode = CODE_NO_ANSWER;
        if (receipt != nullptr && !receipt->getParam(pb::F_RESCOD).empty())
            ppCode = String::toInt(receipt->getParam(pb::F_RESCOD));
        lh.trace(LV_DEBUG, "nOper=%d,nRtCode=%d,nRecCode=%d", operation, rtCode, ppCode);
        // With runtime 969 and receipt 950 the receipt takes 969; with receipt 0 or any other code
        // the receipt's value goes to the runtime instead. If both are 950 nothing changes.
        if (ppCode == CODE_NO_ANSWER) {
            if (rtCode != CODE_NO_ANSWER && receipt != nullptr)
                receipt->setResultCode(rtCode, nullptr);
        } else {
            // Group 901 passes the code through unmapped, so a success code of 0 also reaches the
            // runtime this way.
            sessErrHandler(pb::ERR_SRC_SVBROVA, ppCode, nullptr);
        }

        // The result line of the operations that return data.
        if (getRtResultCode() == 0 && getRtInst() != nullptr) {
            // The runtime's code was read afresh for this test, since the step above may have
            // changed it.
            if (operation == 43 || operation == 78 || operation == 20) {
                if (receipt != nullptr) {
                    const String line = receipt->getResultText(getLoggerPtr(), 0);
                    const String cryptogram = receipt->getParam(pb::F_CRYPTOGRAM);
                    getRtInst()->setRtResultText(String::format("%s %s", line.c_str(), cryptogram.c_str()).c_str());
                } else if (operation == 20) {
                    // Only operation 20 gets a text when there is no receipt; for 43 and 78 the
                    // result text stays as it was.
                    getRtInst()->setRtResultText(
                        pb::formatResultLine(CODE_NO_CARD_DATA, pb::getRespCodeText(CODE_NO_CARD_DATA)).c_str());
                }
            }
        }

        // The stored transaction record, and for a settlement (while the
        // session may go on) the settlement files.
        if (operation != OPER_SETTLEMENT || isContinue()) {
            // For any operation but 4 isContinue is not even called, so the record is stored after
            // the time limit too. For operation 4 a call past the limit also reports 969.
            CmdSessIngCreatetEcrRespData store;
            store.execute(this);
        }
        return true;
    } catch (...) {
        lh.setError(-1);
        lh.trace(LV_FATAL, "Unhandled exception!");
        return false;
    }
}

bool EmvSessBase::getSettlReceiptImage() {
    LogHelper lh(getLoggerPtr(), "EmvSessBase::getSettlReceiptImage");
    try {
        AReceipt* receipt = getSessReceipt();
        String report;
        // Without a receipt the report stays empty and is still handed to storeSettlReport.
        if (receipt != nullptr) {
            report = receipt->createReportSettl(getLoggerPtr());
            // The report is recoded from the Windows to the DOS code page only when the receipt's
            // settings ask for it.
            if (receipt->isEncodeRecImgOem())
                report = GStringUtils::winToDos(report);
        }
        return storeSettlReport(report, lh);
    } catch (...) {
        lh.setError(-3);
        lh.trace(LV_FATAL, "Unhandled exception!");
        return false;
    }
}

} // namespace vantor::impl::emv::sess
