// The built tamsoecr.so as a caller loads it (dlopen, the KOLVA_* functions
// by dlsym), and the settings of a TCP terminal with the exchange scheme
// "PCH" that the tests of the loaded library run with.
#pragma once

#include "tamsoecr.h"

#include <dlfcn.h>

#include <string>

namespace tamsotest {

struct LoadedLibrary {
  void* handle = nullptr;
  KOLVA_Init_t init = nullptr;
  KOLVA_Proc_t proc = nullptr;
  KOLVA_GetRsp_t getRsp = nullptr;
  KOLVA_Close_t close = nullptr;

  static const std::string& path() {
    static const std::string p = std::string(PV_TEST_LIB_DIR) + "/tamsoecr.so";
    return p;
  }
  // Whether the library is loaded in this process.
  static bool loaded() {
    void* h = dlopen(path().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h) return false;
    dlclose(h);
    return true;
  }

  LoadedLibrary() {
    handle = dlopen(path().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    init = reinterpret_cast<KOLVA_Init_t>(dlsym(handle, "KOLVA_Init"));
    proc = reinterpret_cast<KOLVA_Proc_t>(dlsym(handle, "KOLVA_Proc"));
    getRsp = reinterpret_cast<KOLVA_GetRsp_t>(dlsym(handle, "KOLVA_GetRsp"));
    close = reinterpret_cast<KOLVA_Close_t>(dlsym(handle, "KOLVA_Close"));
  }
  ~LoadedLibrary() {
    if (handle) dlclose(handle);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool ok() const { return handle && init && proc && getRsp && close; }
  // Unloads it now: what dlclose answered.
  int unload() {
    const int r = dlclose(handle);
    handle = nullptr;
    return r;
  }
  // Leaves it loaded for the rest of the process.
  void keep() { handle = nullptr; }
};

// "setup.txt" for the library in dir against a TCP terminal at url, scheme
// "PCH" (the exchange thread runs), with more sections appended.
inline std::string pchSetup(const std::string& dir, const std::string& url, const std::string& more = "") {
  return "[Main]\nPathToTAMSOEcr=" + dir + "\n[Terminal]\nType=TCP\nUrl=" + url +
         "\nTimeoutConn=2\nTimeoutResp=2\nScheme=PCH\nTimeoutExchange=3000\n" + more;
}

}  // namespace tamsotest
