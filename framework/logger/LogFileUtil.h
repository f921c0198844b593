// Small helpers of the log back ends: the process-wide line lock's name, a
// formatter whose result is sized to the text, and the "log." key readers.
#pragma once

#include <cstdint>

#include "framework/base/string_new.h"

namespace basalt::logger {

// "Logger_%06lX" with the process id: the line lock every logger of the
// process takes around a line.
basalt::base::string_new<char> lineLockName();

// printf formatting into a text of exactly the formatted length.
basalt::base::string_new<char> formatSized(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The maximum file length of a "log.file.length" value: the number (0 when it
// is none), raised to 3000 when below, and kept within 32 bits.
int32_t parseMaxLength(const char* value);

// The level of a "log.level" value: "off" 8, "fatal" 7, "error" 6, "warn" 5,
// "info" 4, "debug" 3, "trace" 2, "all" 1; any other value 8.
int32_t parseLevel(const char* value);

// The roll-over name of a log file: the file-name part up to its last '.'
// (lastDot) or its first '.' (otherwise), followed by ".1"; ".1" appended when
// the file-name part has no '.'. The directory part is kept as it is.
basalt::base::string_new<char> rolloverName(const basalt::base::string_new<char>& path, bool lastDot);

} // namespace basalt::logger
