#include "addin_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "framework/base/GCardMask.h"
#include "platform/pv_append.h"
#include "platform/pv_printf.h"

namespace {

constexpr size_t kMaxName = 255;

// Trivially destructible, so it outlives every user during process exit.
struct LogState {
  std::mutex mu;
  // What the add-in opened last, and whether it is meant to be open.
  bool wanted = false;
  char wantedPrefix[kMaxName + 1] = {};
  int wantedLevel = 0;
  // Our own writer.
  bool ownOpen = false;
  char ownPrefix[kMaxName + 1] = {};
  int ownLevel = 0;
  // The library's functions while it is bound.
  open_log_t libOpen = nullptr;
  close_log_t libClose = nullptr;
  outlog_t libOut = nullptr;
  // A failed append of our own writer was said and none went through since.
  bool appendTold = false;
};

LogState& state() {
  static LogState s;
  return s;
}

bool copyPrefix(char (&dst)[kMaxName + 1], const char* src) {
  std::string p = src ? src : "";
  // The file name adds "MMDD.log" and must stay within 255 characters.
  if (p.size() + 8 > kMaxName) return false;
  snprintf(dst, sizeof dst, "%s", p.c_str());
  return true;
}

void ownWrite(LogState& s, int level, const std::string& msg) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm lt{};
  localtime_r(&ts.tv_sec, &lt);
  // The date and time fields as the compiler can bound them: each fits its width.
  const auto two = [](int v) { return static_cast<unsigned>(v) % 100u; };
  char date[16];
#ifdef _WIN32
  snprintf(date, sizeof date, "%04u%02u%02u", static_cast<unsigned>(lt.tm_year + 1900) % 10000u,
           two(lt.tm_mon + 1), two(lt.tm_mday));
#else
  snprintf(date, sizeof date, "%02u%02u", two(lt.tm_mon + 1), two(lt.tm_mday));
  if (level == 0) {
    std::string out = msg + "\r\n";
    fwrite(out.data(), 1, out.size(), stdout);
    fflush(stdout);
  }
#endif
  const std::string name = std::string(s.ownPrefix) + date + ".log";
  char head[48];
  snprintf(head, sizeof head, "%02u:%02u:%02u.%03u [L%02d] ", two(lt.tm_hour), two(lt.tm_min),
           two(lt.tm_sec), static_cast<unsigned>(ts.tv_nsec / 1000000) % 1000u, level);
  std::string line = std::string(head) + msg + "\r\n";
  // Under the file's append lock, as every appender of the day's file: a torn
  // line another process left is ended first, a failed write taken back. A
  // failure, or an append without the lock, is said on the standard error
  // once until an append goes through again.
  const pv::AppendResult done = pv::appendWholeToFile(name, line);
  if (!done.opened) return;
  if (done.written && done.locked) {
    s.appendTold = false;
    return;
  }
  if (s.appendTold) return;
  s.appendTold = true;
  for (const std::string& text : pv::appendReports(name, done))
    fprintf(stderr, "TamsoecrAT: log file %s\n", text.c_str());
}

}  // namespace

void addin_open_log(const char* prefix, int level) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!copyPrefix(s.wantedPrefix, prefix)) return;
  s.wanted = true;
  s.wantedLevel = level;
  if (s.libOpen) {
    s.libOpen(s.wantedPrefix, level);
    return;
  }
#ifndef _WIN32
  if (s.ownOpen) return;  // first opener wins, as in the library
#endif
  memcpy(s.ownPrefix, s.wantedPrefix, sizeof s.ownPrefix);
  s.ownLevel = level;
  s.ownOpen = true;
}

void addin_close_log() {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  s.wanted = false;
  if (s.libClose) {
    s.libClose();
    return;
  }
  s.ownOpen = false;
}

void addin_outlog(int level, const char* fmt, ...) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.libOut && (!s.ownOpen || level > s.ownLevel)) return;
  va_list ap;
  va_start(ap, fmt);
  std::string msg = pv::vformatText(fmt, ap);
  va_end(ap);
  if (s.libOut) {
    s.libOut(level, "%s", msg.c_str());
    return;
  }
  // The library masks what it writes; our own writer masks the same way.
  basalt::base::maskCardDataInPlace(msg.data(), msg.size());
  ownWrite(s, level, msg);
}

void addin_log_bind(open_log_t openFn, close_log_t closeFn, outlog_t outFn) {
  if (!openFn || !closeFn || !outFn) return;
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  s.libOpen = openFn;
  s.libClose = closeFn;
  s.libOut = outFn;
  if (s.ownOpen) {
    s.ownOpen = false;
    s.libOpen(s.ownPrefix, s.ownLevel);
  }
}

void addin_log_unbind() {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.libOut) return;
  s.libOpen = nullptr;
  s.libClose = nullptr;
  s.libOut = nullptr;
  s.ownOpen = s.wanted;
  if (s.wanted) {
    memcpy(s.ownPrefix, s.wantedPrefix, sizeof s.ownPrefix);
    s.ownLevel = s.wantedLevel;
  }
}

bool addin_log_is_bound() {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.libOut != nullptr;
}

std::string addin_log_own_prefix() {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.ownOpen && !s.libOut ? std::string(s.ownPrefix) : std::string();
}

std::string MaskCardNumber(const std::string& pan) {
  std::string out = pan;
  size_t n = out.size();
  size_t keepHead = n > 10 ? 6 : 0;
  size_t keepTail = n > 4 ? 4 : 0;
  for (size_t i = keepHead; i + keepTail < n; ++i) out[i] = '*';
  return out;
}
