// Small operating-system helpers shared by the framework's services and the
// protocol layers: working directory, absolute paths, the program's
// directory, separators and line ends in texts, the last system error, the
// process id, process and named-mutex probes, starting a program.
// Paths accept '\' and '/' on input and are written with '/'.
#pragma once

#include <cstdint>

#include "framework/base/string_new.h"

namespace basalt {
namespace utils {

using SysText = basalt::base::string_new<char>;

// The path separator.
constexpr char PATH_SEPARATOR = '/';

// Directories and paths
SysText getCurrentDir();                 // empty when it cannot be read
SysText getWorkDir();                    // empty when it cannot be read
SysText getCurrentDirEx(bool addSeparator);
int changeDir(const char* path);         // 0, or -1 on failure
// "/" (also for "\"), or the absolute form of the path, resolved lexically
// (".", "..", repeated separators); empty when it cannot be made.
SysText getFullPathName(const char* path);
// Directory of the process's program file, ending in '/'; empty when unknown.
SysText getModuleDir();
// Empty stays empty; otherwise a separator is appended when the text ends in
// neither '\' nor '/'; then normalizePath.
SysText addPathSeparator(const SysText& path);
// Without one trailing '\' or '/' ("/" itself stays).
SysText removePathSeparator(const SysText& path);
SysText normalizePath(const char* path);     // every '\' becomes '/'; null: empty
SysText toForwardSlashes(const char* path);  // every '\' becomes '/'; null: empty
// From the last separator (included) to the end; the whole path without one.
SysText getLastPathPart(const SysText& path);

// Line ends ("\r\n")
const SysText& getLineEnd();
SysText appendLineEnd(const SysText& text);
SysText removeLineEnd(const SysText& text);  // without one final "\r\n"

// System errors and processes
int getLastErrorCode();  // the calling thread's last system error (errno)
// "<message> (0x<code>)"; empty when the system has no message for the code.
SysText getLastErrorText();
uint32_t getCurrentProcessId();
// True when a process runs whose executable has this bare file name
// (case-sensitive; a path given is reduced to its file name).
bool isProcessRunning(const char* exeName);
// Starts the command line (an argument vector, never a shell) without waiting.
bool runProgram(const char* commandLine);
// True while a named GMutex of that name is open in some process: in this
// one under either scope (whether or not its lock file could be had), in
// another of the user through its lock file.
bool mutexExists(const char* name);

// Scoped flag: inverts the caller's boolean when the scope ends.
class GBooleanHelper {
public:
    explicit GBooleanHelper(bool* flag) : m_pFlag(flag) {}
    virtual ~GBooleanHelper() {
        if (m_pFlag)
            *m_pFlag = !*m_pFlag;
    }
    GBooleanHelper(const GBooleanHelper&) = delete;
    GBooleanHelper& operator=(const GBooleanHelper&) = delete;

private:
    bool* m_pFlag;
};

}  // namespace utils
}  // namespace basalt
