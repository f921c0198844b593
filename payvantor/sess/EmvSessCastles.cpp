/*
 * Fits the shared Ingenico session machinery to the Castles pin pads by supplying a receipt, a
 * status reader and a set of result commands. The inherited update calls readStatusEvent, and the
 * inherited setAuthResult calls runResultCommands, so neither is overridden here. initInstance has
 * to run before a request is handled, as it puts the receipt and the protocol options into the
 * session.
 */
#include "payvantor/sess/EmvSessCastles.h"

#include <cstring>

#include "framework/logger/LogHelper.h"
#include "payvantor/sess/CmdSessCastles.h"
#include "prot/base/ProtCodes.h"
#include "prot/base/ProtOptTable.h"
#include "prot/impl/pinpad/castles/EvProtNlkStatus.h"
#include "prot/impl/pinpad/castles/KPrDezoReceipt.h"

namespace vantor::impl::emv::sess {

using basalt::base::GRefPtr;
using basalt::logger::LogHelper;
using prot::base::AReceipt;
using prot::impl::pinpad::castles::EvProtNlkStatus;
using prot::impl::pinpad::castles::KPrDezoReceipt;
namespace pb = prot::base;

namespace {

constexpr int LV_DEBUG = 3;
constexpr int LV_FATAL = 7;

constexpr int CODE_NO_ANSWER = 950;

} // namespace

EmvSessCastles::EmvSessCastles(prot::sess::ISessRuntime* runtime) : EmvSessIng(runtime) {
    setTmOut(prot::sess::enSessTmOutSess, SESS_TMOUT_MS);
}

EmvSessCastles::~EmvSessCastles() = default;

basalt::base::IGUnk* EmvSessCastles::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<basalt::signals::IGSubject*>(this);
    // Calling EmvSessIng::getInterface here instead would make the session answer the Ingenico
    // name as well.
    return AVantorSess::getInterface(name);
}

// ---------------------------------------------------------------- initialisation

GRefPtr<AReceipt> EmvSessCastles::createSessReceipt() {
    return GRefPtr<AReceipt>(new KPrDezoReceipt(getLoggerPtr(), this));
}

bool EmvSessCastles::initInstance() {
    LogHelper lh(getLoggerPtr(), "ESC::initInstance");
    try {
        GRefPtr<AReceipt> receipt = createSessReceipt();
        // The code is set before initSession makes the receipt the session's own, so the session
        // does not hold it without a code.
        receipt->setResultCode(CODE_NO_ANSWER, nullptr);
        // Read as the other sessions do; no choice depends on it here.
        const String type = pb::readOption(rtProperties(), pb::OPT_VANTOR_PINPAD_TYPE);
        lh.trace(LV_DEBUG, "PinPad type=%s", type.c_str());
        // Both flags are on: the narrow width is read from the properties, and a bare state file
        // name and an empty database setting are completed from the configuration directory.
        initSession(receipt.get(), true, true);
        return true;
    } catch (...) {
        lh.setError(-1);
        lh.trace(LV_FATAL, "Unhandled exception!");
        return false;
    }
}

// ---------------------------------------------------------------- time limit and errors

bool EmvSessCastles::isUnLimitedOper(int operation) { return prot::sess::ASessObj::isUnLimitedOper(operation); }

// The limit is the value stored by the constructor unless it has been set again since.
bool EmvSessCastles::isContinue() { return isWithinSessTimeLimit("EmvSessCastles::isContinue,Error,TmOut"); }

int EmvSessCastles::mapSessErr(int nErr, int nErrExt) { return mapOwnGroupErr(nErr, nErrExt); }

// ---------------------------------------------------------------- request intake and display

void EmvSessCastles::acceptEvent(prot::base::APrEvent* event) {
    acceptInScope(event, "ESC::acceptEvent");
}

bool EmvSessCastles::sessUiOpen(bool show, bool topmost) { return openDlgOfSessBase(show, topmost); }

bool EmvSessCastles::sessUiShow(bool show) { return showDlgOfSessBase(show); }

bool EmvSessCastles::sessUiClose() { return closeLoader(); }

int EmvSessCastles::sessUiMenu(String text, int timeoutMs) {
    LogHelper lh(getLoggerPtr(), "ESC::acceptEvent");
    // Only the log scope differs; the result values are those of the inherited menu.
    return EmvSessIng::sessUiMenu(text, timeoutMs);
}

bool EmvSessCastles::readStatusEvent(basalt::signals::GSubjEvent* event, basalt::signals::IGSubject*,
                                     String& status, String& extra, int& level) {
    // On false the output arguments are left untouched, and update then drops the event without
    // changing the session.
    if (event == nullptr || event->getInterface(EvProtNlkStatus::INTERFACE_NAME) == nullptr)
        return false;
    // The Unipos event answers the same interface name.
    auto* ev = dynamic_cast<EvProtNlkStatus*>(event);
    if (ev == nullptr)
        return false;
    status = ev->getStatus();
    extra = ev->getReceipt();
    // Here the level is the event's own code, while the Ingenico reader asks the protocol object.
    // update keeps it in m_nLastLevel, which getStatusCode returns.
    level = ev->getCode();
    return true;
}

// ---------------------------------------------------------------- result

void EmvSessCastles::runResultCommands() {
    CmdSessCastlesSetRespCode respCode;
    CmdSessCastlesSetTr tr;
    CmdSessCastlesCrEcrRespData ecrData;
    // The commands work on the same session one after another, so keep their order. An exception
    // in one skips the rest, and setAuthResult turns it into false.
    respCode.execute(this);
    tr.execute(this);
    ecrData.execute(this);
}

} // namespace vantor::impl::emv::sess
