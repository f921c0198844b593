// The rows of the peer-fault table that end without waiting out a time-out,
// against the Castles driver's local server.
#include "prot/impl/pinpad/castles/tests/castles_peer_faults.h"

namespace castlestest {
namespace {

TEST_F(CastlesFaults, Rows) { runRows(false); }

} // namespace
} // namespace castlestest
