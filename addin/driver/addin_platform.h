// Build-dependent constants and the dynamic loader of the add-in driver.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <string>

namespace addin {

#ifdef _WIN32
constexpr char kPathSep = '\\';
constexpr const char* kLibFileName = "tamsoecr_x64.dll";
constexpr const char* kDefaultLibDir = "C:\\TAMSOEcr";
constexpr const char* kDefaultLogDir = "C:\\Temp\\";
using LibHandle = HMODULE;
#else
constexpr char kPathSep = '/';
constexpr const char* kLibFileName = "tamsoecr.so";
constexpr const char* kDefaultLibDir = "TAMSOEcr";
constexpr const char* kDefaultLogDir = "/var/tmp/";
using LibHandle = void*;
#endif

// Loads a library by its full path; nullptr when it cannot be loaded.
inline LibHandle libOpen(const std::string& path) {
#ifdef _WIN32
  return LoadLibraryA(path.c_str());
#else
  return dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
#endif
}

inline void* libSymbol(LibHandle h, const char* name) {
#ifdef _WIN32
  return reinterpret_cast<void*>(GetProcAddress(h, name));
#else
  return dlsym(h, name);
#endif
}

inline void libClose(LibHandle h) {
#ifdef _WIN32
  FreeLibrary(h);
#else
  dlclose(h);
#endif
}

}  // namespace addin
