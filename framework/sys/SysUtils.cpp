/*
 * Gathers small helpers for paths, line ends, errno and processes over the pv platform layer and
 * POSIX. The path helpers build on one another: getCurrentDirEx() uses getCurrentDir() and
 * addPathSeparator(), which ends in normalizePath(). Functions such as getCurrentDir(),
 * changeDir() and runProgram() catch exceptions from the platform layer and answer with their
 * failure value instead: an empty text, -1 or false.
 */
#include "framework/sys/SysUtils.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/pv_fs.h"
#include "platform/pv_named_mutex.h"
#include "platform/pv_process.h"

namespace basalt {
namespace utils {

SysText getCurrentDir() {
    try {
        return SysText(pv::currentDir());
    } catch (...) {
        return SysText();
    }
}

SysText getWorkDir() {
    return getCurrentDir();
}

SysText getCurrentDirEx(bool addSeparator) {
    SysText dir = getCurrentDir();
    // An unreadable directory stays empty, because addPathSeparator() does not turn an empty text
    // into "/".
    return addSeparator ? addPathSeparator(dir) : dir;
}

int changeDir(const char* path) {
    try {
        if (path == nullptr)
            return -1;
        // chdir() changes the whole process, so relative paths used by other threads move too.
        return chdir(pv::nativePath(path).c_str()) == 0 ? 0 : -1;
    } catch (...) {
        return -1;
    }
}

SysText getFullPathName(const char* path) {
    try {
        if (path != nullptr && (strcmp(path, "\\") == 0 || strcmp(path, "/") == 0))
            return SysText(1, PATH_SEPARATOR);
        if (path == nullptr)
            return SysText();
        return SysText(pv::absolutePath(path));
    } catch (...) {
        return SysText();
    }
}

SysText getModuleDir() {
    try {
        std::string exe = pv::executablePath();
        size_t p = exe.find_last_of('/');
        if (p == std::string::npos)
            return SysText();
        // p + 1 keeps the slash: "/opt/app/run" gives "/opt/app/".
        return SysText(exe.substr(0, p + 1));
    } catch (...) {
        return SysText();
    }
}

SysText addPathSeparator(const SysText& path) {
    if (path.empty())
        return SysText();
    SysText out = path;
    if (!pv::isSeparator(out.back()))
        out += PATH_SEPARATOR;
    return normalizePath(out.c_str());
}

SysText removePathSeparator(const SysText& path) {
    // The size test keeps a lone "/" whole. One separator goes per call: "a//" becomes "a/".
    if (path.size() > 1 && pv::isSeparator(path.back()))
        return SysText(path.substr(0, path.size() - 1));
    return path;
}

SysText normalizePath(const char* path) {
    return SysText(pv::nativePath(path));
}

SysText toForwardSlashes(const char* path) {
    return SysText(pv::nativePath(path));
}

SysText getLastPathPart(const SysText& path) {
    size_t p = path.find_last_of("/\\");
    if (p == SysText::npos)
        return path;
    // The separator stays and is rewritten: "a\b.txt" gives "/b.txt", and "a/b/" gives just "/".
    return normalizePath(path.c_str() + p);
}

const SysText& getLineEnd() {
    static const SysText lineEnd("\r\n");
    return lineEnd;
}

SysText appendLineEnd(const SysText& text) {
    return SysText(text + getLineEnd());
}

SysText removeLineEnd(const SysText& text) {
    const SysText& le = getLineEnd();
    // The size test comes first because size() is unsigned and the subtraction would wrap for
    // texts shorter than the line end.
    if (text.size() >= le.size() && text.compare(text.size() - le.size(), le.size(), le) == 0)
        return SysText(text.substr(0, text.size() - le.size()));
    return text;
}

int getLastErrorCode() {
    return errno;
}

SysText getLastErrorText() {
    const int code = errno;
    const char* msg = strerrordesc_np(code);
    const int after = errno;  // read anew after the look-up
    SysText out;
    if (msg != nullptr && *msg != 0) {
        SysText m(msg);
        // The system's messages carry no line end here; drop one if present.
        if (m.size() >= 2 && m.compare(m.size() - 2, 2, "\r\n") == 0)
            m.resize(m.size() - 2);
        out = SysText::format("%s (0x%x)", m.c_str(), static_cast<unsigned>(after));
    }
    // Puts back the value found on entry, so that building the text does not change the error the
    // caller sees.
    errno = code;
    return out;
}

uint32_t getCurrentProcessId() {
    return static_cast<uint32_t>(getpid());
}

bool isProcessRunning(const char* exeName) {
    try {
        if (exeName == nullptr || *exeName == 0)
            return false;
        // Normalizing first lets one search for '/' handle both separators: "bin\tool" is looked
        // up as "tool".
        std::string name = pv::nativePath(exeName);
        size_t p = name.find_last_of('/');
        if (p != std::string::npos)
            name = name.substr(p + 1);
        return pv::processNameRunning(name);
    } catch (...) {
        return false;
    }
}

bool runProgram(const char* commandLine) {
    try {
        if (commandLine == nullptr)
            return false;
        std::vector<std::string> argv = pv::splitCommandLine(commandLine);
        if (argv.empty())
            return false;
        // Only the program name is converted; backslashes in the arguments may be meant literally.
        // The empty check above makes argv[0] valid.
        argv[0] = pv::nativePath(argv[0].c_str());
        long pid = pv::spawnProcess(argv, nullptr);
        if (pid <= 0)
            return false;
        pv::adoptChild(pid);
        return true;
    } catch (...) {
        return false;
    }
}

bool mutexExists(const char* name) {
    try {
        return pv::namedMutexInUse(name);
    } catch (...) {
        return false;
    }
}

}  // namespace utils
}  // namespace basalt
