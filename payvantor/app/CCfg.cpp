/*
 * Finds certificate files in fixed folders beside the running program. Both pickers clean the
 * folder name with existingDir, list its plain files in name order and keep one winner: the latest
 * expiry among certificates valid now, or the latest modification time. A miss of whatever kind,
 * from an absent folder to no suitable file, comes back as an empty string. Nothing is cached, so
 * each call reads the disk again.
 */
#include "payvantor/app/CCfg.h"

#include <algorithm>
#include <string>
#include <vector>

#include "framework/logger/LogManager.h"
#include "framework/sys/ASystemTime.h"
#include "framework/sys/IGSystem.h"
#include "framework/utils/CX509.h"
#include "platform/pv_fs.h"
#include "platform/pv_process.h"

using basalt::base::GRefPtr;

namespace payvantor::app {

namespace {

// The directory without one trailing separator, when it names an existing
// directory; empty otherwise.
std::string existingDir(const char* dir) {
    if (dir == nullptr || *dir == '\0')
        return std::string();
    std::string d(dir);
    // The size test keeps a lone "/" from becoming an empty name; "/a/cert/" becomes "/a/cert".
    if (d.size() > 1 && (d.back() == '/' || d.back() == '\\'))
        d.pop_back();
    pv::FileInfo info;
    if (!pv::fileInfo(d, &info) || info.kind != pv::FileKind::Directory)
        return std::string();
    return d;
}

// The regular files of the directory (links followed) by name, so that the
// enumeration order does not depend on the file system.
struct DirFile {
    std::string name;
    std::string path;
    int64_t modifyTime;
};

std::vector<DirFile> regularFiles(const std::string& dir) {
    std::vector<DirFile> files;
    std::vector<std::string> names;
    // A folder that cannot be read looks like an empty one to the callers.
    if (!pv::readDir(dir, &names))
        return files;
    // This order settles ties: LastCertInDir keeps the later name, LastFileInDir the earlier one.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (!pv::wildcardMatch("*.*", name.c_str()))
            continue;
        const std::string path = dir + "/" + name;
        pv::FileInfo info;
        // Directories, and anything else that is no plain file (a pipe would
        // block the reader), are never candidates.
        if (!pv::fileInfo(path, &info) || info.kind != pv::FileKind::Regular)
            continue;
        files.push_back(DirFile{name, path, info.modifyTime});
    }
    return files;
}

} // namespace

CCfg::String CCfg::ModuleDir() {
    // The program's file, not this library's: the certificate directories
    // sit beside the cash-register program.
    const std::string path = pv::executablePath();
    // '/' is searched for only when the path has no '\'. "/opt/pos/app" gives at = 8 and so
    // "/opt/pos/".
    size_t at = path.rfind('\\');
    if (at == std::string::npos)
        at = path.rfind('/');
    if (at == std::string::npos)
        return String();
    return String(path.substr(0, at + 1));
}

CCfg::String CCfg::TermCertFile() {
    // With an empty ModuleDir this is the relative path "cert/term/".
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
    // Without a clock validity cannot be judged, so no certificate is offered.
    if (now.get() == nullptr)
        return String();
    now->setNow();

    std::string kept;
    GRefPtr<basalt::sys::ASystemTime> best;
    for (const DirFile& f : regularFiles(d)) {
        // Inside the loop, so that a file that throws costs only itself and the rest are still
        // judged.
        try {
            GRefPtr<basalt::utils::crypto::AX509> cert = basalt::utils::crypto::createX509();
            if (cert.get() == nullptr || !cert->load(String(f.path)))
                continue;
            GRefPtr<basalt::sys::ASystemTime> from = cert->getValidFrom();
            GRefPtr<basalt::sys::ASystemTime> to = cert->getValidTo();
            if (from.get() == nullptr || to.get() == nullptr)
                continue;
            // Both ends count as valid: a certificate that starts or ends exactly now stays in.
            if (from->compare(now) > 0 || to->compare(now) < 0)
                continue;
            // With a, b and c ending in 10, 5 and 10 days, a is kept, b rejected and c replaces a.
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
    // kept points into this vector, which must therefore stay alive and unchanged until the
    // return.
    const std::vector<DirFile> files = regularFiles(d);
    for (const DirFile& f : files) {
        // Strictly newer only: times 5, 9, 9 keep the second file.
        if (kept == nullptr || f.modifyTime > kept->modifyTime)
            kept = &f;
    }
    if (kept == nullptr)
        return String();
    return String(kept->path);
}

} // namespace payvantor::app
