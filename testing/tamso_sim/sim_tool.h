// Small pieces shared by the simulator programs: option reading, the signal
// and idle wait, time stamps and Base64.
#pragma once

#include <signal.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace simtool {

using Clock = std::chrono::steady_clock;

// Blocks the stop signals in the calling thread (and so in every thread it
// starts afterwards), so that waitForStop can take them.
inline void blockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Milliseconds since the last activity, kept by the servers' callbacks.
class Activity {
 public:
  Activity() { touch(); }
  void touch() { last_ = Clock::now().time_since_epoch().count(); }
  long idleMs() const {
    const auto now = Clock::now().time_since_epoch().count();
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 Clock::duration(now - last_.load()))
                                 .count());
  }

 private:
  std::atomic<Clock::rep> last_{0};
};

// Waits until SIGINT, SIGTERM or SIGHUP arrives, or, when idleSeconds > 0,
// until nothing happened for that long. Returns a word for the log.
inline const char* waitForStop(const Activity& activity, int idleSeconds) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  for (;;) {
    timespec ts{0, 200 * 1000 * 1000};
    const int sig = sigtimedwait(&set, nullptr, &ts);
    if (sig > 0) return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
    if (idleSeconds > 0 && activity.idleMs() >= idleSeconds * 1000L) return "idle limit";
  }
}

// Local time "YYYY-MM-DD hh:mm:ss.mmm".
inline std::string stamp() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm lt{};
  localtime_r(&ts.tv_sec, &lt);
  char buf[40];
  const size_t n = strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &lt);
  snprintf(buf + n, sizeof buf - n, ".%03u", static_cast<unsigned>(ts.tv_nsec / 1000000) % 1000u);
  return buf;
}

inline std::string base64(const std::string& s) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < s.size(); i += 3) {
    unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8 | (unsigned char)s[i + 2];
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
  }
  if (i + 1 == s.size()) {
    unsigned v = (unsigned char)s[i] << 16;
    out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == s.size()) {
    unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8;
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
  }
  return out;
}

// A whole decimal number within [lo, hi]; false otherwise.
inline bool number(const char* text, long lo, long hi, long* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const long v = strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Log file opened for appending, one line a call, flushed at once.
class LineLog {
 public:
  LineLog() = default;
  ~LineLog() {
    if (f_) fclose(f_);
  }
  LineLog(const LineLog&) = delete;
  LineLog& operator=(const LineLog&) = delete;
  bool open(const std::string& path) {
    f_ = fopen(path.c_str(), "ae");
    return f_ != nullptr;
  }
  void line(const std::string& text) {
    if (!f_) return;
    fprintf(f_, "%s %s\n", stamp().c_str(), text.c_str());
    fflush(f_);
  }

 private:
  FILE* f_ = nullptr;
};

}  // namespace simtool
