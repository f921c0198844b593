// The session time-outs a pin-pad driver sets from its settings before a
// request runs, and the bound the session's total puts on every wait.
#pragma once

#include <cstdint>

namespace prot::base {
class ProtOptions;
}

namespace prot::sess {
class ASessObj;
}

namespace prot::impl::ecr {
class EcrDataParams;
}

namespace prot::impl::pinpad {

// Eight session time-outs: from the protocol options the whole session, the
// pin pad, the send to and the byte from the pin pad (both the pin pad's
// receive time-out), the host and the terminal-management host; from the link
// parameters the message and the byte time-outs. Without options or without
// parameters their time-outs are left as they are.
void setSessTimeOuts(prot::sess::ASessObj& sess, const prot::base::ProtOptions* opts,
                     const prot::impl::ecr::EcrDataParams* params);

// A wait of waitMs (a read, a pause) no longer than the session has left
// while its timer runs and its total bounds the operation (sessBound): 0
// once that total has run out. The whole wait without a session, with its
// timer stopped, and for an operation the total does not bound; never
// negative.
int32_t sessBoundWait(prot::sess::ASessObj* sess, bool sessBound, int32_t waitMs);

} // namespace prot::impl::pinpad
