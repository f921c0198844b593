/*
 * Runs the payment session of the Yarus link with most steps cut short. initInstance hands the
 * base session a receipt held in memory, checkRequestLine supplies the rules a new request is
 * checked by, and isContinue then answers false, so no driver step follows. The operator display
 * still works: sessUiOpen opens it through the base and sends one show or hide request, and
 * sessUiClose closes it. Exceptions in initInstance and update end in the log and do not reach the
 * caller.
 */
#include "payvantor/sess/EmvSessYarus.h"

#include <cstring>

#include "prot/base/ProtOptTable.h"
#include "prot/impl/ecr/EcrReceiptMem.h"
#include "prot/impl/pinpad/yarus/ProtYarusP2100.h"

namespace vantor::impl::emv::sess {

using basalt::base::GRefPtr;
using prot::base::AReceipt;
namespace ui = basalt::ui;

namespace {

constexpr int LV_DEBUG = 3;
constexpr int LV_ERROR = 6;
constexpr int LV_FATAL = 7;

constexpr int UI_SEND_ARG = 1000;
constexpr int UI_ANSWER_LONG_MS = 100000;

} // namespace

EmvSessYarus::EmvSessYarus(prot::sess::ISessRuntime* runtime) : EmvSessIng(runtime) {
    // The menu does not set the dialog's message back after the choice.
    m_bMenuRestoresMsg = false;
}

EmvSessYarus::~EmvSessYarus() = default;

basalt::base::IGUnk* EmvSessYarus::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<basalt::signals::IGSubject*>(this);
    // Naming AVantorSess passes over whatever EmvSessIng would answer for a name.
    return AVantorSess::getInterface(name);
}

bool EmvSessYarus::initInstance() {
    basalt::logger::ILogger* log = getLoggerPtr();
    try {
        // initSession gets a bare pointer, so this reference keeps the receipt alive during the
        // call.
        GRefPtr<AReceipt> receipt(new prot::impl::ecr::EcrReceiptMem());
        // No narrowing key, and the state and database paths stay as configured.
        initSession(receipt.get(), false, false);
        return true;
    } catch (...) {
        if (log != nullptr) {
            log->trace(LV_FATAL, "EmvSessYarus::initInstance(),Unhandled exception!");
            log->trace(LV_ERROR, "EmvSessYarus::initInstance(),exit,error!");
        }
        return false;
    }
}

bool EmvSessYarus::isContinue() { return false; }

GRefPtr<AReceipt> EmvSessYarus::createSessReceipt() { return GRefPtr<AReceipt>(); }

bool EmvSessYarus::isUnLimitedOper(int) { return true; }

// The pair (901, 116) gives 116, while (902, 5) gives 902: outside group 901 the second number is
// dropped.
int EmvSessYarus::mapSessErr(int nErr, int nErrExt) { return nErr == prot::base::ERR_SRC_SVBROVA ? nErrExt : nErr; }

std::optional<prot::impl::pinpad::PpRequestRefusal> EmvSessYarus::checkRequestLine(
    prot::impl::ecr::EcrDataRequest& request) {
    prot::impl::pinpad::PpRequestRules rules;
    // An operation is known when the P2100 command lookup finds an entry for it; the other rules
    // keep their defaults.
    rules.hasOper = [](int32_t oper) { return prot::impl::pinpad::yarus::P2100::findYarusCmd(oper) != nullptr; };
    return prot::impl::pinpad::PpRequestCheck::check(request, rules);
}

bool EmvSessYarus::sessUiOpen(bool show, bool topmost) {
    const bool opened = openLoader(show, topmost, prot::base::OPT_UI_PATH_DLG_EXT);
    if (opened) {
        // Through the visitor: only a DLGSHOW request gets the dialog fields.
        ui::UiCmdBaseRequest cmd(show ? ui::UI_CMD_DLGSHOW : ui::UI_CMD_DLGHIDE);
        // The fields must be in the request before uiExchange sends it.
        cmd.accept(this);
        uiExchange(cmd, UI_SEND_ARG, UI_ANSWER_LONG_MS, nullptr);
    }
    // Tells only whether the display opened; the answer to the request does not change it.
    return opened;
}

bool EmvSessYarus::sessUiClose() { return closeLoader(); }

void EmvSessYarus::update(basalt::signals::IGSubject* subject) {
    try {
        if (subject != nullptr)
            subject->isEventQueueEmpty();
    } catch (...) {
        if (getLoggerPtr() != nullptr)
            getLoggerPtr()->trace(LV_DEBUG, "EmvSessYarus::update,Unhandled exception!");
    }
}

} // namespace vantor::impl::emv::sess
