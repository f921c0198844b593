// Card data hidden in a copy of a text or buffer before it is logged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace basalt::base {

// A copy of the data with card data starred: every run of 13 to 19 digits
// that passes the Luhn check keeps its first six and last four digits, the
// rest become '*'; in a track 2 image (a run of 12 to 19 digits, "=", digits)
// the card number is cut the same way and every digit after the "=" becomes
// '*'. Other bytes are copied unchanged.
std::string maskCardData(std::string_view data);

// The same masking over a buffer the caller owns (already a copy).
void maskCardDataInPlace(char* data, size_t length);

} // namespace basalt::base
