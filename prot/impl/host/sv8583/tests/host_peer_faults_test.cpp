// The rows of the peer-fault table that end without waiting out a time-out,
// against the ISO 8583 and the terminal-management host links.
#include "prot/impl/host/sv8583/tests/host_peer_faults.h"

namespace {

TEST(HostPeerFaults, Iso8583) { hostfaults::runRows("Iso8583", false, hostfaults::playIso); }
TEST(HostPeerFaults, Tms) { hostfaults::runRows("Tms", false, hostfaults::playTms); }

} // namespace
