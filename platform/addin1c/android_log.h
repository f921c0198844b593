// Android log, as the add-in calls it. On this platform a line goes to the
// standard error as "<P>/<tag>: <text>", where <P> is the priority letter
// (V D I W E F for 2 to 7), written with one write call.
#pragma once

#include <cstdarg>

enum android_LogPriority {
  ANDROID_LOG_UNKNOWN = 0,
  ANDROID_LOG_DEFAULT,
  ANDROID_LOG_VERBOSE,
  ANDROID_LOG_DEBUG,
  ANDROID_LOG_INFO,
  ANDROID_LOG_WARN,
  ANDROID_LOG_ERROR,
  ANDROID_LOG_FATAL,
  ANDROID_LOG_SILENT,
};

extern "C" {
int __android_log_write(int prio, const char* tag, const char* text);
int __android_log_print(int prio, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap);
}

// The letter of a priority ('?' for one outside VERBOSE to FATAL).
char android_log_priority_letter(int prio);
