#include "payvantor/req/RequestGate.h"

#include <atomic>

#include "prot/base/ProtCodes.h"

namespace vantor::req {

namespace {
std::atomic<bool> g_bTurnTaken{false};
} // namespace

std::unique_ptr<RequestTurn> RequestTurn::tryTake() {
    bool expected = false;
    if (!g_bTurnTaken.compare_exchange_strong(expected, true))
        return nullptr;
    return std::unique_ptr<RequestTurn>(new RequestTurn());
}

RequestTurn::~RequestTurn() {
    g_bTurnTaken.store(false);
}

basalt::base::string_new<char> busyAnswerLine() {
    const int32_t code = prot::base::RC_SV_PINPAD_BUSY;
    return prot::base::formatResultLine(code, prot::base::getRespCodeText(code));
}

} // namespace vantor::req
