// The session time-outs a pin-pad driver sets from its settings before a
// request runs.
#pragma once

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

} // namespace prot::impl::pinpad
