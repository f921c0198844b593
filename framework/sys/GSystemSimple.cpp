/*
 * Provides the system services of the program: console writers, environment, paths, directories,
 * files, times, timers and processes. getSystem gets the object from the registry under its class
 * name. The file methods mostly turn the path into its native form, hand it to the pv functions
 * and report failure through their result; isFile and isDirectory serve as the gate for the
 * methods that change something. The writers are shared and created on first use, while the create
 * methods give a new object at each call.
 */
#include "framework/sys/GSystemSimple.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "framework/base/GObjManager.h"
#include "framework/sys/SysUtils.h"
#include "platform/pv_fs.h"
#include "platform/pv_process.h"

namespace basalt {
namespace sys {

AGSystem* getSystem() {
    basalt::base::GObjManager* registry = basalt::base::GObjManager::getInstance();
    if (registry == nullptr)
        return nullptr;
    basalt::base::GBaseObj* obj =
        registry->getOrCreate(basalt::impl::simple::sys::GSystemSimple::CLASS_NAME,
                              []() -> basalt::base::GBaseObj* {
                                  return new basalt::impl::simple::sys::GSystemSimple();
                              });
    // A null obj, or one that is not an AGSystem, comes out as null, which callers such as
    // copyFile check for.
    return dynamic_cast<AGSystem*>(obj);
}

}  // namespace sys

namespace impl {
namespace simple {
namespace sys {

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using basalt::io::AWriter;
using basalt::sys::ASysPath;
using basalt::sys::ASystemTime;
using basalt::sys::ATimer;
using basalt::sys::PathIterator;
using Text = GSystemSimple::Text;
using TextList = GSystemSimple::TextList;

namespace {

// The process-wide cursor of getNextEnv (guarded by the environment lock).
size_t& envCursor() {
    static size_t cursor = 0;
    return cursor;
}

std::vector<std::string> commandArgs(const Text& commandLine) {
    std::vector<std::string> argv = pv::splitCommandLine(commandLine);
    // Only the program is certain to be a path; the arguments after it are passed on as split.
    if (!argv.empty())
        argv[0] = pv::nativePath(argv[0].c_str());
    return argv;
}

}  // namespace

GSystemSimple::GSystemSimple() : m_nReserved(0) {}

GSystemSimple::~GSystemSimple() {
    m_pOutWriter.reset();
    m_pErrWriter.reset();
}

GRefPtr<AWriter> GSystemSimple::getOutWriter() {
    // One lock serves both writers: without it two threads asking at once could each create one
    // and hold different writers.
    std::lock_guard<std::mutex> guard(m_writerLock);
    if (m_pOutWriter.isNull())
        m_pOutWriter = new basalt::impl::simple::io::cons::GConsoleWriter(2);
    return m_pOutWriter;
}

GRefPtr<AWriter> GSystemSimple::getErrWriter() {
    std::lock_guard<std::mutex> guard(m_writerLock);
    if (m_pErrWriter.isNull())
        m_pErrWriter = new basalt::impl::simple::io::cons::GConsoleWriter(3);
    return m_pErrWriter;
}

void GSystemSimple::printOut(const char* /*format*/, ...) {}

void GSystemSimple::printErr(const char* /*format*/, ...) {}

GRefPtr<GBaseObj> GSystemSimple::reservedRef() {
    return GRefPtr<GBaseObj>();
}

Text GSystemSimple::getNextEnv(bool restart) {
    try {
        // Held over both the read and the step, so that no other call moves the cursor between
        // them.
        std::lock_guard<std::recursive_mutex> guard(pv::envLock());
        size_t& cursor = envCursor();
        if (restart)
            cursor = 0;
        std::string entry;
        // At the end the cursor stays where it is: further calls answer an empty text until one
        // passes restart.
        if (!pv::envEntry(cursor, &entry))
            return Text();
        ++cursor;
        return Text(entry);
    } catch (...) {
        return Text();
    }
}

Text GSystemSimple::reservedText(const Text& /*text*/) {
    return Text();
}

Text GSystemSimple::getEnv(const char* name) {
    std::string value;
    if (!pv::envGet(name, &value))
        return Text();
    return Text(value);
}

int GSystemSimple::putEnv(const char* text) {
    return pv::envPut(text);
}

GRefPtr<ASysPath> GSystemSimple::createPath(const char* path) {
    return GRefPtr<ASysPath>(new GSysPathSymple(path));
}

GRefPtr<PathIterator> GSystemSimple::createPathIterator() {
    return GRefPtr<PathIterator>(new PathIterator(this));
}

Text GSystemSimple::removeTrailingSeparator(const char* path) {
    if (path == nullptr)
        return Text();
    Text out(path);
    // A text of one character is left whole, so the root "/" stays "/". Just one separator goes:
    // "a//" gives "a/".
    if (out.size() > 1 && pv::isSeparator(out.back()))
        out.pop_back();
    return out;
}

bool GSystemSimple::setCurrentDir(const char* path) {
    // isDirectory also refuses null, so nativePath gets a real text. The current directory belongs
    // to the whole process: relative paths in its other threads change with it.
    if (!isDirectory(path))
        return false;
    return chdir(pv::nativePath(path).c_str()) == 0;
}

bool GSystemSimple::makeDirs(const char* path) {
    if (path == nullptr || *path == 0)
        return false;
    if (isDirectory(path))
        return false;  // nothing to create
    const std::string p = pv::nativePath(path);
    std::string prefix = p[0] == '/' ? "/" : "";
    size_t i = 0;
    // Creates level by level: for "/a/b" mkdir gets "/a/" and then "/a/b/". The test j > i skips
    // the empty part of a doubled separator; line ends split the path as well.
    while (i < p.size()) {
        size_t j = p.find_first_of("/\r\n", i);
        if (j == std::string::npos)
            j = p.size();
        if (j > i) {
            prefix += p.substr(i, j - i);
            prefix += '/';
            mkdir(prefix.c_str(), 0777);  // an existing level is passed over
        }
        i = j + 1;
    }
    // The results of mkdir are not looked at. What counts is whether the whole path is a directory
    // now, which also covers a level made by another process in the meantime.
    return isDirectory(path);
}

bool GSystemSimple::removeDir(const char* path) {
    if (path == nullptr)
        return false;
    const std::string p = pv::nativePath(path);
    if (isDriveSpec(p.c_str()) || pv::absolutePath(p) == "/")
        return false;
    if (!isDirectory(p.c_str()))
        return false;
    // The root is never removed, and a link is not followed: neither counts
    // as a directory to remove.
    const std::string dir = removeTrailingSeparator(p.c_str());
    pv::FileInfo self;
    // The name goes without its trailing separator, because "link/" would be looked up as the
    // directory the link leads to.
    if (!pv::fileInfo(dir, &self, false) || self.kind != pv::FileKind::Directory)
        return false;
    // What could not be removed below it (or the directory itself) is not
    // reported: the tree was walked.
    pv::removeTree(dir);
    return true;
}

Text GSystemSimple::getModulePath() {
    return Text(pv::executablePath());
}

TextList GSystemSimple::listDir(const char* path) {
    TextList out;
    try {
        std::vector<std::string> names;
        pv::readDir(pv::nativePath(path), &names);
        // Directory entries come in no fixed order; sorting puts them in byte order, with "B"
        // before "a".
        std::sort(names.begin(), names.end());
        out.reserve(names.size());
        for (auto& n : names)
            out.emplace_back(std::move(n));
    } catch (...) {
        std::sort(out.begin(), out.end());
    }
    return out;
}

bool GSystemSimple::isDriveSpec(const char* path) {
    if (path == nullptr)
        return false;
    size_t n = strlen(path);
    // The cast is needed because isalpha is undefined for negative values, which a char can hold
    // for bytes above 127.
    return (n == 2 || n == 3) && isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

bool GSystemSimple::isDirectory(const char* path) {
    if (path == nullptr)
        return false;
    pv::FileInfo info;
    const std::string p = pv::nativePath(removeTrailingSeparator(path).c_str());
    return pv::fileInfo(p, &info) && info.kind == pv::FileKind::Directory;
}

bool GSystemSimple::isFile(const char* path) {
    if (path == nullptr)
        return false;
    pv::FileInfo info;
    return pv::fileInfo(pv::nativePath(path), &info) && info.kind == pv::FileKind::Regular;
}

int32_t GSystemSimple::getFileSize(const char* path) {
    if (path == nullptr)
        return -1;
    pv::FileInfo info;
    if (!pv::fileInfo(pv::nativePath(path), &info))
        return -1;
    return static_cast<int32_t>(info.size);
}

// rename() replaces an existing target in one step, so the target is not
// deleted beforehand: a failed rename leaves it in place.
int GSystemSimple::renameFile(const char* oldPath, const char* newPath) {
    try {
        // isFile turns down a null oldPath, so only newPath needs its own test. 0 means success
        // here and in deleteFile.
        if (!isFile(oldPath) || newPath == nullptr)
            return 1;
        return pv::renamePath(pv::nativePath(oldPath), pv::nativePath(newPath)) ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

int GSystemSimple::deleteFile(const char* path) {
    try {
        // remove would also delete an empty directory; this test keeps the method to regular
        // files.
        if (!isFile(path))
            return 1;
        return ::remove(pv::nativePath(path).c_str()) == 0 ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

GRefPtr<ASystemTime> GSystemSimple::getFileTime(const char* path) {
    // A new time object holds the current time, and that stays the answer when the path is not a
    // regular file.
    GRefPtr<ASystemTime> t = createSystemTime();
    pv::FileInfo info;
    if (path != nullptr && pv::fileInfo(pv::nativePath(path), &info) &&
        info.kind == pv::FileKind::Regular)
        t->setMillis(info.accessTime * 1000);
    return t;
}

GRefPtr<ASystemTime> GSystemSimple::createSystemTime() {
    return GRefPtr<ASystemTime>(new GSystemTimeImplSimple());
}

GRefPtr<ATimer> GSystemSimple::createTimer() {
    return GRefPtr<ATimer>(new TimerImplSimple());
}

bool GSystemSimple::startProcess(Text commandLine, uint32_t* result, int flags) {
    try {
        std::vector<std::string> argv = commandArgs(commandLine);
        long pid = pv::spawnProcess(argv, nullptr);
        if (pid <= 0)
            return false;
        // With SP_WAIT *result gets the exit code, otherwise the process id. True means that the
        // process was started: when waiting fails, *result is left as it was.
        if (flags & basalt::sys::SP_WAIT) {
            int code = 0;
            if (pv::waitProcess(pid, &code) && result != nullptr)
                *result = static_cast<uint32_t>(code);
        } else {
            pv::adoptChild(pid);
            if (result != nullptr)
                *result = static_cast<uint32_t>(pid);
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool GSystemSimple::runProcessAndWait(Text commandLine, bool /*hidden*/) {
    try {
        std::vector<std::string> argv = commandArgs(commandLine);
        long pid = pv::spawnProcess(argv, nullptr);
        if (pid <= 0)
            return false;
        int code = 0;
        // The exit code is dropped: a program that ran and failed still gives true.
        pv::waitProcess(pid, &code);
        return true;
    } catch (...) {
        return false;
    }
}

bool GSystemSimple::killProcess(uint32_t processId, uint32_t timeoutMs, int mode) {
    try {
        // A mode other than KILL_AT_ONCE is passed on as false, together with the time limit.
        return pv::endProcess(static_cast<long>(processId), timeoutMs, mode == basalt::sys::KILL_AT_ONCE);
    } catch (...) {
        return false;
    }
}

int GSystemSimple::restartPort(const char* /*portName*/) {
    return 0;
}

int GSystemSimple::restartPorts() {
    return -1;
}

}  // namespace sys
}  // namespace simple
}  // namespace impl
}  // namespace basalt
