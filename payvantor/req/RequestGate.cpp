#include "payvantor/req/RequestGate.h"

#include <limits.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "framework/logger/ILogger.h"
#include "platform/pv_named_mutex.h"
#include "prot/base/ProtCodes.h"

namespace vantor::req {

using String = basalt::base::string_new<char>;

namespace {

std::atomic<bool> g_bTurnTaken{false};
// The machine-wide part of the taken turn (a hold of the process: the
// asynchronous request takes the turn on the caller's thread and gives it
// back on its own).
pv::NamedHold* g_pTurnHold = nullptr;

void tellUnsharedNames(basalt::logger::ILogger* log) {
    for (const std::string& text : pv::namedMutexTakeReports()) {
        if (log != nullptr)
            log->trace(6, "%s", text.c_str());
    }
}

String answerLine(int32_t code) {
    return prot::base::formatResultLine(code, prot::base::getRespCodeText(code));
}

} // namespace

String requestTurnLockName() {
    const char* home = std::getenv("VESPRAHOME");
    const std::string dir = home != nullptr && *home != '\0' ? home : ".";
    char resolved[PATH_MAX];
    String name("RequestTurn:");
    name += realpath(dir.c_str(), resolved) != nullptr ? resolved : dir.c_str();
    return name;
}

std::unique_ptr<RequestTurn> RequestTurn::tryTake(basalt::logger::ILogger* log, String& refusal) {
    bool expected = false;
    if (!g_bTurnTaken.compare_exchange_strong(expected, true)) {
        refusal = busyAnswerLine();
        return nullptr;
    }
    pv::HoldResult result = pv::HoldResult::NotShared;
    std::string why;
    try {
        g_pTurnHold = pv::namedHoldTry(requestTurnLockName().c_str(), result, why);
    } catch (...) {
        g_pTurnHold = nullptr;
    }
    tellUnsharedNames(log);
    if (g_pTurnHold == nullptr) {
        g_bTurnTaken.store(false);
        if (result == pv::HoldResult::Busy) {
            refusal = busyAnswerLine();
            if (log != nullptr)
                log->trace(5, "A request of another process runs on this pin pad!");
        } else {
            if (log != nullptr)
                log->trace(6, "The turn on the pin pad cannot be kept from other processes: the request is refused!");
            refusal = answerLine(prot::base::RC_SV_POS_SYSTEM_ERROR);
        }
        return nullptr;
    }
    if (result == pv::HoldResult::Abandoned && log != nullptr)
        log->trace(5, "The last request on this pin pad ended with its process!");
    return std::unique_ptr<RequestTurn>(new RequestTurn());
}

RequestTurn::~RequestTurn() {
    pv::namedHoldRelease(g_pTurnHold);
    g_pTurnHold = nullptr;
    g_bTurnTaken.store(false);
}

String busyAnswerLine() {
    return answerLine(prot::base::RC_SV_PINPAD_BUSY);
}

} // namespace vantor::req
