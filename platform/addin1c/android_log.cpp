/*
 * Formats log lines and writes them to the standard error. The printf-like functions expand their
 * text first and end in __android_log_write, which builds the whole line in memory before it
 * writes. The result is the line's length in bytes, or -1 when formatting or writing fails.
 */
#include "platform/addin1c/android_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

char android_log_priority_letter(int prio) {
  static const char letters[] = "VDIWEF";
  if (prio < ANDROID_LOG_VERBOSE || prio > ANDROID_LOG_FATAL) return '?';
  return letters[prio - ANDROID_LOG_VERBOSE];
}

extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
  std::string line;
  line += android_log_priority_letter(prio);
  line += '/';
  line += tag ? tag : "";
  line += ": ";
  line += text ? text : "";
  line += '\n';
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    // A signal may interrupt the call before anything is written, so it is repeated; a partial
    // write goes on from the first unwritten byte.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return static_cast<int>(line.size());
}

extern "C" int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) {
  if (!fmt) return __android_log_write(prio, tag, "");
  va_list cp;
  // The first pass uses up the copy, which keeps ap intact for a second pass into the larger
  // buffer.
  va_copy(cp, ap);
  char small[1024];
  int n = vsnprintf(small, sizeof small, fmt, cp);
  va_end(cp);
  if (n < 0) return -1;
  if (static_cast<size_t>(n) < sizeof small) return __android_log_write(prio, tag, small);
  std::vector<char> big(static_cast<size_t>(n) + 1);
  vsnprintf(big.data(), big.size(), fmt, ap);
  return __android_log_write(prio, tag, big.data());
}

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = __android_log_vprint(prio, tag, fmt, ap);
  va_end(ap);
  return n;
}
