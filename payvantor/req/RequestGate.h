// One request at a time in the library. The synchronous request exports and
// the asynchronous request thread run the request road only while they hold
// the turn; a request that finds it taken is refused at once with 941, and
// nothing of the running request (its answer files, its cancel marks, its
// status) is touched by the refusal.
#pragma once

#include <memory>

#include "framework/base/string_new.h"

namespace vantor::req {

class RequestTurn {
public:
    // The turn, or null when a request runs.
    static std::unique_ptr<RequestTurn> tryTake();
    ~RequestTurn();
    RequestTurn(const RequestTurn&) = delete;
    RequestTurn& operator=(const RequestTurn&) = delete;

private:
    RequestTurn() = default;
};

// The answer line of a refused request: 941 with its text from the code
// table.
basalt::base::string_new<char> busyAnswerLine();

} // namespace vantor::req
