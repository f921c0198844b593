// The rows of the peer-fault table that end on a time-out (each waits more than 2 s),
// against the ISO 8583 and the terminal-management host links.
#include "prot/impl/host/sv8583/tests/host_peer_faults.h"

namespace {

TEST(HostPeerFaults, Iso8583) { hostfaults::runRows("Iso8583", true, hostfaults::playIso); }
TEST(HostPeerFaults, Tms) { hostfaults::runRows("Tms", true, hostfaults::playTms); }

} // namespace
