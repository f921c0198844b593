// Decimal numbers read strictly from bytes that come from outside (a pin
// pad's or a host's frame, an answer line of a library): the text must be
// nothing but decimal digits, with one leading '-' only where a signed value
// is read, and the value must fit the type. An empty text, blanks, a '+',
// any other byte or a value out of range is refused (no value), never read
// as 0 or cut to fit.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace basalt::base {

std::optional<int32_t> readStrictInt(std::string_view text);
std::optional<uint32_t> readStrictUInt(std::string_view text);
std::optional<int64_t> readStrictInt64(std::string_view text);
std::optional<uint64_t> readStrictUInt64(std::string_view text);

// A code, count or length as peers send them: blanks at either end are
// dropped, the rest must be digits only (no sign) and at most INT32_MAX.
std::optional<int32_t> readStrictCount(std::string_view text);

// The text without blanks, tabs, carriage returns and line feeds at either
// end, for fields that a peer pads.
std::string_view trimStrictBlanks(std::string_view text);

} // namespace basalt::base
