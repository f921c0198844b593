// The receipt image as the cash register asked for it: line ends, code page,
// number of copies and a length prefix, within the receipt buffer's size.
#pragma once

#include <cstddef>

#include "framework/base/string_new.h"

namespace basalt::logger {
class ILogger;
}
namespace basalt::utils::prop {
class IProperties;
}

namespace vantor::req {

// Size of the buffer the receipt is handed out in, terminating zero included.
inline constexpr size_t REC_BUF_SIZE = 262000;
// Longest shaped receipt (prefix included).
inline constexpr size_t REC_MAX_LEN = REC_BUF_SIZE - 1;

// Shapes the image by "vantor.rec.line.eol", "vantor.rec.code",
// "vantor.rec.conv.src"/"vantor.rec.conv.dst", "vantor.rec.counter",
// "vantor.rec.connector" and "vantor.resp.prefstr.len". The result is at most
// REC_MAX_LEN bytes: copies that do not fit are left out, and a single copy
// that does not fit is cut at a whole character. Never throws; the logger and
// the properties may be null (defaults apply).
basalt::base::string_new<char> shapeReceipt(basalt::logger::ILogger* logger,
                                            basalt::utils::prop::IProperties* props,
                                            const basalt::base::string_new<char>& image);

// Length prefix "&<len>&" with the length zero-padded to width digits; empty
// for a width of 0 or below.
basalt::base::string_new<char> receiptLengthPrefix(int width, size_t length);

// The result line (comma-separated parameters from the terminal id on) as
// the log may show it: card numbers starred, and the cryptogram parameter,
// which carries password results and phone numbers, replaced by '*'.
basalt::base::string_new<char> resultForLog(const char* text, size_t len);

} // namespace vantor::req
