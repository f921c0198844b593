// Card data masked for the log: what the dialogue, the transports and the
// KOLVA interface write of documents, traffic and request lines.
#pragma once

#include <string>

// The library's one card-data masking, for the log: a copy of text in which
// runs of 13 to 19 digits show only their first six and last four digits, the
// track data after such a number (after "=" or "D", or after "^name^") is
// starred, and so are the digits of a card verification code written after
// its name (CVV, CVC, CVD).
std::string mask_card_numbers(const std::string& text);

// A document for the log, at the level: its Base64 fields as their length, and
// each one's decoded text after it, all masked as above.
void log_document(int level, const std::string& xml);

// A piece of traffic for a byte dump: Base64 field texts starred (also one
// carried over from the previous piece), then masked as above; the length stays.
std::string mask_traffic(const std::string& piece);
