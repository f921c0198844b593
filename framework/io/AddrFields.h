// Helpers of the address classes: comma-separated fields and numbers.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/base/string_new.h"

namespace basalt::logger {
class ILogger;
}

namespace basalt::io::detail {

// Splits a text at "," (empty fields count, an empty text gives none) and
// writes "token[%d]=%s" at level 3 for each field when a logger is given.
std::vector<basalt::base::string_new<char>> splitAddrFields(const char* text,
                                                            basalt::logger::ILogger* log);

} // namespace basalt::io::detail
