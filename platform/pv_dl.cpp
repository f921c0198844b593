#include "platform/pv_dl.h"

#include <dlfcn.h>

#include "platform/pv_fs.h"

namespace pv {

std::string libraryPath(const std::string& path, const std::string& baseDir) {
    const std::string p = nativePath(path.c_str());
    if (p.empty())
        return std::string();
    if (p[0] == '/')
        return absolutePath(p);
    if (baseDir.empty())
        return absolutePath(p);
    const std::string base = absolutePath(baseDir);
    if (base.empty())
        return std::string();
    return absolutePath(base + "/" + p);
}

void* libOpen(const std::string& path, const std::string& baseDir, std::string* error) {
    const std::string full = libraryPath(path, baseDir);
    if (full.empty()) {
        if (error)
            *error = path.empty() ? "empty library path" : "cannot form an absolute library path";
        return nullptr;
    }
    // Only a file that is there and no regular file is refused here (a FIFO
    // would hold dlopen); for one that is missing the loader says why.
    FileInfo info;
    if (fileInfo(full, &info) && info.kind != FileKind::Regular) {
        if (error)
            *error = "not a regular file: " + full;
        return nullptr;
    }
    // The path always holds a '/', so dlopen takes it as it is.
    void* library = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr && error) {
        const char* reason = dlerror();
        *error = reason ? reason : "the library cannot be loaded";
    }
    return library;
}

void* libSymbol(void* library, const char* name) {
    if (library == nullptr || name == nullptr)
        return nullptr;
    return dlsym(library, name);
}

bool libClose(void* library) {
    if (library == nullptr)
        return false;
    return dlclose(library) == 0;
}

}  // namespace pv
