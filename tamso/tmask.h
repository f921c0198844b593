// Card data masked for the log: what the dialogue, the transports and the
// KOLVA interface write of documents, traffic and request lines.
#pragma once

#include <string>

// The library's one card-data masking, for the log: a copy of the text with
// card data hidden by the rules the whole suite masks its logs by
// (basalt::base::maskCardData: card numbers cut, tracks, PIN blocks and
// verification codes starred, in every form a text writes them). The length
// is kept.
std::string mask_card_numbers(const std::string& text);

// A document for the log, at the level: its Base64 fields as their length, and
// each one's decoded text after it, all masked as above.
void log_document(int level, const std::string& xml);

// A piece of traffic for a byte dump: Base64 field texts starred (also one
// carried over from the previous piece), then masked as above; the length stays.
std::string mask_traffic(const std::string& piece);

// The traffic of one direction (an HTTP answer, the frames of a serial
// message) masked as one message, piece by piece, for its byte dumps: each
// piece is masked as mask_traffic masks it with the bytes before it in view,
// so a card number or a named value that a cut splits is masked as a whole;
// the run a piece ends in (digits, and hex beside them) is starred, as the
// next piece may make it card data. The length of each piece stays.
class TrafficMask {
 public:
  // The next piece as the log shows it.
  std::string next(const char* data, size_t n);
  // A new message.
  void reset() { m_before.clear(); }

 private:
  std::string m_before;  // the last bytes of the message before the piece, clear
};
