// The bridge's log: "tillbridge.log" in the current directory with one older
// generation "tillbridge.1", and its echo on the console.
#pragma once

#include <cstdint>
#include <string>

namespace tillbridge {

enum LogKind { kConsole = 1, kLogFile = 2, kBoth = 3 };

// Size above which the log file moves to "tillbridge.1" before the next line.
void setLogLimit(int64_t bytes);
int64_t logLimit();

// One log line: the message cut to 511 characters, the local time in front.
void logLine(int kind, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Plain console output, without time stamp and without the log file.
void consolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes a text to a file in text mode: every line feed as CR LF.
bool writeTextFile(const std::string& path, const std::string& text, bool append);

}  // namespace tillbridge
