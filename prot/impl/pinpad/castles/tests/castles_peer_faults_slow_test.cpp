// The rows of the peer-fault table that end on a time-out (each waits more than 2 s),
// against the Castles driver's local server.
#include "prot/impl/pinpad/castles/tests/castles_peer_faults.h"

namespace castlestest {
namespace {

TEST_F(CastlesFaults, Rows) { runRows(true); }

} // namespace
} // namespace castlestest
