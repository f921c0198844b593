// The rows of the peer-fault table that end on a time-out (each waits more
// than 2 s), one loop per pin-pad family.
#include "vantor_peer_faults.h"

namespace {

constexpr bool kSlow = true;

TEST(PeerFaults, Ingenico) { peerfaults::runRows("Ingenico", kSlow, peerfaults::playIngenico); }
TEST(PeerFaults, Unipos) { peerfaults::runRows("Unipos", kSlow, peerfaults::playUnipos); }
TEST(PeerFaults, Nlk) { peerfaults::runRows("Nlk", kSlow, peerfaults::playNlk); }
TEST(PeerFaults, Orvena) { peerfaults::runRows("Orvena", kSlow, peerfaults::playOrvena); }
TEST(PeerFaults, Yarus) { peerfaults::runRows("Yarus", kSlow, peerfaults::playYarus); }

} // namespace
