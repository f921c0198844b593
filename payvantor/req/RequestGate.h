// One request at a time on a pin pad. The synchronous request exports and
// the asynchronous request thread run the request road only while they hold
// the turn: a flag of the process, then a named lock of the VESPRAHOME
// directory (the current directory without one) that every process of the
// user running with that directory shares (two registers on one pin pad, a
// register and the console bridge). A request that finds it taken is
// refused at once with 941, and nothing of the running request (its answer
// files, its cancel marks, its status) is touched by the refusal. A turn
// that cannot be kept from the other processes (the lock cannot be shared)
// is refused with 981 before anything reaches a pin pad.
#pragma once

#include <memory>

#include "framework/base/string_new.h"

namespace basalt::logger {
class ILogger;
}

namespace vantor::req {

class RequestTurn {
public:
    // The turn, or null with the refusal's answer line in refusal. The
    // names of this process that could not be shared are told in the log
    // (each once).
    static std::unique_ptr<RequestTurn> tryTake(basalt::logger::ILogger* log,
                                                basalt::base::string_new<char>& refusal);
    ~RequestTurn();
    RequestTurn(const RequestTurn&) = delete;
    RequestTurn& operator=(const RequestTurn&) = delete;

private:
    RequestTurn() = default;
};

// The name of the machine-wide lock of the turn: "RequestTurn" and the
// VESPRAHOME directory (else the current one), made absolute and resolved.
basalt::base::string_new<char> requestTurnLockName();

// The answer line of a refused request: 941 with its text from the code
// table.
basalt::base::string_new<char> busyAnswerLine();

} // namespace vantor::req
