// Process-lifetime objects of the library: built on first use and never
// destroyed, so code that still runs while the process ends (a caller's static
// destructors calling KOLVA_Close, the log functions, a thread being stopped)
// never meets a destroyed object.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

template <typename T>
T& tamso_lasting() {
  static T* const object = [] {
    T* o = new T();
#if defined(__SANITIZE_ADDRESS__)
    // Kept on purpose, also after the library is unloaded.
    __lsan_ignore_object(o);
#endif
    return o;
  }();
  return *object;
}
