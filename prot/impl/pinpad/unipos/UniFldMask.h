// Copies of Unipos data for the log: field values that can carry card data
// (10 card number, 70 card or host cryptogram, 86 transaction and QR data)
// are starred wherever they stand, and card numbers elsewhere are cut by the
// framework's card-data mask.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace prot::impl::pinpad::unipos {

// True for the fields whose values a log never shows.
bool isUniHiddenFld(int32_t id);

// A copy of a field-list body with the values of the hidden fields replaced
// by '*', read by the rules of the list parser (a length of 65535 takes the
// rest, a value cut short by the end ends there).
std::string maskUniBody(const void* body, int length);

// The same for a whole frame (start byte, two length bytes, body, CRC); the
// body is the stated length, bounded by what is there.
std::string maskUniFrame(const void* frame, int length);

// A card-number text as a trace shows it: the first six and last four
// characters kept, the rest '*'.
std::string maskUniPan(std::string_view pan);

// A text value as a trace shows it: card numbers cut by the card-data mask.
std::string maskUniText(std::string_view text);

// A hex text as a trace shows it: the digits themselves and the bytes they
// stand for are both passed through the card-data mask (masked bytes come
// back as "2A").
std::string maskUniHexText(std::string_view hex);

} // namespace prot::impl::pinpad::unipos
