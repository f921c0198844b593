// Dynamic loading of libraries named by settings. A library is loaded from an
// absolute path, or from a relative path taken from a given directory (the
// current directory when none is given); the system's library search path is
// never consulted.
#pragma once

#include <string>

namespace pv {

// The absolute, lexically normalised path a library is loaded from: an
// absolute 'path' as it is; a relative one taken from 'baseDir' (itself made
// absolute from the current directory), or from the current directory when
// 'baseDir' is empty. '\' separates as '/'. Empty for an empty path or when
// the current directory cannot be read.
std::string libraryPath(const std::string& path, const std::string& baseDir = std::string());

// Loads the library that libraryPath names, binding every symbol at once and
// keeping them out of the global scope. The path must name a regular file.
// Null on failure, with the reason in *error (when given).
void* libOpen(const std::string& path, const std::string& baseDir, std::string* error);

// The address of an exported symbol; null when the library has none.
void* libSymbol(void* library, const char* name);

// Drops one reference of libOpen; the library is unloaded with the last one.
// False for a null handle or when the system refuses.
bool libClose(void* library);

}  // namespace pv
