#include "payvantor/app/CCfg.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "framework/logger/LogManager.h"
#include "framework/sys/ASystemTime.h"
#include "framework/sys/IGSystem.h"
#include "framework/utils/CX509.h"

using basalt::base::GRefPtr;

namespace payvantor::app {

namespace {

constexpr size_t MODULE_PATH_BUFFER = 2048;

// The directory without one trailing separator, when it names an existing
// directory; empty otherwise.
std::string existingDir(const char* dir) {
    if (dir == nullptr || *dir == '\0')
        return std::string();
    std::string d(dir);
    if (d.size() > 1 && (d.back() == '/' || d.back() == '\\'))
        d.pop_back();
    struct stat st;
    if (::stat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::string();
    return d;
}

// The regular files of the directory (links followed) by name, so that the
// enumeration order does not depend on the file system.
struct DirFile {
    std::string name;
    std::string path;
    struct timespec mtime;
};

std::vector<DirFile> regularFiles(const std::string& dir) {
    std::vector<DirFile> files;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr)
        return files;
    while (struct dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        DirFile f;
        f.name = e->d_name;
        f.path = dir + "/" + f.name;
        struct stat st;
        // Directories, and anything else that is no plain file (a pipe would
        // block the reader), are never candidates.
        if (::stat(f.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        f.mtime = st.st_mtim;
        files.push_back(std::move(f));
    }
    ::closedir(d);
    std::sort(files.begin(), files.end(), [](const DirFile& a, const DirFile& b) { return a.name < b.name; });
    return files;
}

bool newer(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

} // namespace

CCfg::String CCfg::ModuleDir() {
    // The program's file, not this library's: the certificate directories
    // sit beside the cash-register program.
    std::vector<char> buf(MODULE_PATH_BUFFER, 0);
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return String();
    const std::string path(buf.data(), static_cast<size_t>(n));
    size_t at = path.rfind('\\');
    if (at == std::string::npos)
        at = path.rfind('/');
    if (at == std::string::npos)
        return String();
    return String(path.substr(0, at + 1));
}

CCfg::String CCfg::TermCertFile() {
    const String dir = ModuleDir() + "cert/term/";
    return LastCertInDir(dir.c_str());
}

CCfg::String CCfg::CaCertFile() {
    const String dir = ModuleDir() + "cert/ca/";
    return LastFileInDir(dir.c_str());
}

CCfg::String CCfg::LastCertInDir(const char* dir) {
    const std::string d = existingDir(dir);
    if (d.empty())
        return String();
    GRefPtr<basalt::logger::ALogger> log = basalt::logger::getLogger();
    GRefPtr<basalt::sys::ASystemTime> now;
    if (basalt::sys::AGSystem* sys = basalt::sys::getSystem())
        now = sys->createSystemTime();
    if (now.get() == nullptr)
        return String();
    now->setNow();

    std::string kept;
    GRefPtr<basalt::sys::ASystemTime> best;
    for (const DirFile& f : regularFiles(d)) {
        try {
            GRefPtr<basalt::utils::crypto::AX509> cert = basalt::utils::crypto::createX509();
            if (cert.get() == nullptr || !cert->load(String(f.path)))
                continue;
            GRefPtr<basalt::sys::ASystemTime> from = cert->getValidFrom();
            GRefPtr<basalt::sys::ASystemTime> to = cert->getValidTo();
            if (from.get() == nullptr || to.get() == nullptr)
                continue;
            if (from->compare(now) > 0 || to->compare(now) < 0)
                continue;
            if (best.get() == nullptr || to->compare(best) >= 0) {
                best = to;
                kept = f.name;
            }
        } catch (...) {
            if (log.get() != nullptr)
                log->trace(6, "CCfg::LastCertInDir,exception processing validity of \"%s\"", f.name.c_str());
        }
    }
    if (kept.empty())
        return String();
    return String(d + "/" + kept);
}

CCfg::String CCfg::LastFileInDir(const char* dir) {
    const std::string d = existingDir(dir);
    if (d.empty())
        return String();
    const DirFile* kept = nullptr;
    const std::vector<DirFile> files = regularFiles(d);
    for (const DirFile& f : files) {
        if (kept == nullptr || newer(f.mtime, kept->mtime))
            kept = &f;
    }
    if (kept == nullptr)
        return String();
    return String(kept->path);
}

} // namespace payvantor::app
