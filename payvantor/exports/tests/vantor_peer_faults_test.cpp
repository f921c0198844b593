// The rows of the peer-fault table that end without waiting out a time-out,
// one loop per pin-pad family (the slow rows are in the slow program).
#include "vantor_peer_faults.h"

namespace {

constexpr bool kSlow = false;

TEST(PeerFaults, Ingenico) { peerfaults::runRows("Ingenico", kSlow, peerfaults::playIngenico); }
TEST(PeerFaults, Unipos) { peerfaults::runRows("Unipos", kSlow, peerfaults::playUnipos); }
TEST(PeerFaults, Nlk) { peerfaults::runRows("Nlk", kSlow, peerfaults::playNlk); }
TEST(PeerFaults, Orvena) { peerfaults::runRows("Orvena", kSlow, peerfaults::playOrvena); }
TEST(PeerFaults, Yarus) { peerfaults::runRows("Yarus", kSlow, peerfaults::playYarus); }

} // namespace
