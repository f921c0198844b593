// Daily log: one process-wide state, one file per day, each message appended and
// the file closed again.
#include "tlog.h"

#include "tlasting.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>

#include "framework/base/GCardMask.h"
#include "platform/pv_append.h"
#include "platform/pv_printf.h"

namespace {

constexpr size_t kMaxName = 255;  // prefix and file name

struct LogState {
  std::mutex mu;
  bool open = false;
  std::string prefix;
  int level = 0;
  bool appendTold = false;
};

LogState& state() { return tamso_lasting<LogState>(); }

std::atomic<TlogClockFn> g_clock{nullptr};

void localClock(TlogTime* t) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm lt{};
  localtime_r(&ts.tv_sec, &lt);
  t->year = lt.tm_year + 1900;
  t->month = lt.tm_mon + 1;
  t->day = lt.tm_mday;
  t->hour = lt.tm_hour;
  t->minute = lt.tm_min;
  t->second = lt.tm_sec;
  t->msec = static_cast<int>(ts.tv_nsec / 1000000);
}

TlogTime now() {
  TlogTime t{};
  TlogClockFn fn = g_clock.load();
  (fn ? fn : localClock)(&t);
  return t;
}

std::string stamp(const TlogTime& t) {
  char buf[32];
  snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", t.hour, t.minute, t.second, t.msec);
  return buf;
}

// Appends the bytes to the day's file in one write under the file's append
// lock (a line or a text block never lands in the file in pieces, a torn line
// another process left is ended first, a failed write taken back); nothing
// when the name is too long. A failed append, or one without the lock, is
// said on the standard error once until an append goes through again; a
// file that cannot be opened loses the message without a report.
void appendDayFile(LogState& s, const TlogTime& t, const std::string& bytes) {
  char md[16];
  snprintf(md, sizeof md, "%02d%02d", t.month, t.day);
  std::string name = s.prefix + md + ".log";
  if (name.size() > kMaxName) return;
  const pv::AppendResult done = pv::appendWholeToFile(name, bytes);
  if (!done.opened) return;
  if (done.written && done.locked) {
    s.appendTold = false;
    return;
  }
  if (s.appendTold) return;
  s.appendTold = true;
  for (const std::string& text : pv::appendReports(name, done))
    fprintf(stderr, "tamsoecr: log file %s\n", text.c_str());
}

void writeStdout(const std::string& s) {
  fwrite(s.data(), 1, s.size(), stdout);
  fflush(stdout);
}

// Every message and text block of the log is masked here, whoever wrote it
// (the library, the add-in through outlog): no caller can write card data
// past the mask. The rows of a byte dump come masked already: their bytes
// went through the mask as one area, which a row alone would not show.
void writeMessage(int level, std::string msg, bool rowOfMaskedBytes = false) {
  if (!rowOfMaskedBytes) basalt::base::maskCardDataInPlace(msg.data(), msg.size());
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.open || level > s.level) return;
  TlogTime t = now();
  if (level == 0) writeStdout(msg + "\r\n");
  char lv[16];
  snprintf(lv, sizeof lv, " [L%02d] ", level);
  appendDayFile(s, t, stamp(t) + lv + msg + "\r\n");
}

}  // namespace

void tlog_set_clock(TlogClockFn fn) { g_clock.store(fn); }

bool tlog_is_open() {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.open;
}

std::string tlog_prefix() {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.open ? s.prefix : std::string();
}

int tlog_level() {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.open ? s.level : -1;
}

std::string mask_pan(const std::string& pan) {
  std::string out = pan;
  size_t n = out.size();
  size_t keepHead = n > 10 ? 6 : 0;
  size_t keepTail = n > 4 ? 4 : 0;
  for (size_t i = keepHead; i + keepTail < n; ++i) out[i] = '*';
  return out;
}

void tlog_dump_masked(int level, const void* data, int count) {
  if (!data || count <= 0) return;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (int off = 0; off < count; off += 16) {
    int n = count - off < 16 ? count - off : 16;
    std::string line;
    char hex[4];
    for (int i = 0; i < n; ++i) {
      snprintf(hex, sizeof hex, "%02X ", p[off + i]);
      line += hex;
    }
    line.append(static_cast<size_t>(3 * (16 - n) + 3), ' ');
    for (int i = 0; i < n; ++i) {
      unsigned char c = p[off + i];
      line += c >= 0x20 ? static_cast<char>(c) : '.';
    }
    writeMessage(level, std::move(line), true);
  }
}

extern "C" {

int open_log(const char* prefix, int level) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  if (s.open) return 1;
  std::string p = prefix ? prefix : "";
  // The file name adds "MMDD.log" to the prefix and must stay within 255 characters.
  if (p.size() + 8 > kMaxName) return 0;
  s.prefix = p;
  s.level = level;
  s.open = true;
  return 1;
}

void log_set_level(int level) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  if (s.open) s.level = level;
}

void close_log(void) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  s.open = false;
  s.prefix.clear();
  s.level = 0;
}

void outlog(int level, const char* fmt, ...) {
  {
    // Skip formatting when nothing would be written.
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (!s.open || level > s.level) return;
  }
  va_list ap;
  va_start(ap, fmt);
  std::string msg = pv::vformatText(fmt, ap);
  va_end(ap);
  writeMessage(level, std::move(msg));
}

void out_pkt(int level, const void* data, int count) {
  if (!data || count <= 0 || level > tlog_level()) return;
  // Outside bytes: the cells and the characters are drawn from a masked copy.
  std::string masked(static_cast<const char*>(data), static_cast<size_t>(count));
  basalt::base::maskCardBytesInPlace(masked.data(), masked.size());
  tlog_dump_masked(level, masked.data(), count);
}

void out_txt(int level, const char* text) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.open) return;
  std::string body = text ? text : "";
  basalt::base::maskCardDataInPlace(body.data(), body.size());
  int len = static_cast<int>(body.size());
  TlogTime t = now();
  std::string ts = stamp(t);
  char head[64];
  if (level == 0) {
    snprintf(head, sizeof head, "%s text[%d]:\r\n", ts.c_str(), len);
    writeStdout(std::string(head) + body + "---\r\n");
  }
  if (level > s.level) return;
  snprintf(head, sizeof head, "%s [L%02d] text[%d]:\r\n", ts.c_str(), level, len);
  // Header, text and end as one block.
  std::string block = head;
  block += body;
  block += "---\r\n";
  appendDayFile(s, t, block);
}

}  // extern "C"
