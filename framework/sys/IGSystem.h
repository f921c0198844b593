// The system service: the framework's one door to the operating system for
// everything that is not a device. Reached through getSystem().
// Paths are C texts; '\' and '/' both separate on input.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/base/GBaseObj.h"
#include "framework/base/string_new.h"
#include "framework/sys/ASysPath.h"
#include "framework/sys/ASystemTime.h"
#include "framework/sys/ATimer.h"
#include "framework/sys/IWriter.h"
#include "framework/sys/PathIterator.h"

namespace basalt {
namespace sys {

// Flags of startProcess.
enum : int {
    SP_WAIT = 1,    // wait for the end and store the exit code
    SP_HIDDEN = 2   // no window (nothing to hide on this platform)
};
// Mode of killProcess that ends the process at once, without asking it to close.
constexpr int KILL_AT_ONCE = -9;

class IGSystem {
public:
    using Text = basalt::base::string_new<char>;
    using TextList = std::vector<basalt::base::string_new<char>>;

    virtual basalt::base::GRefPtr<basalt::io::AWriter> getOutWriter() = 0;
    virtual basalt::base::GRefPtr<basalt::io::AWriter> getErrWriter() = 0;
    virtual void printOut(const char* format, ...) = 0;  // does nothing
    virtual void printErr(const char* format, ...) = 0;  // does nothing
    virtual basalt::base::GRefPtr<basalt::base::GBaseObj> reservedRef() = 0;
    // "NAME=value" at the shared cursor, which then advances; empty at the end.
    virtual Text getNextEnv(bool restart) = 0;
    virtual Text reservedText(const Text& text) = 0;
    virtual Text getEnv(const char* name) = 0;
    // "NAME=value" (copied); 0 or -1.
    virtual int putEnv(const char* text) = 0;
    virtual basalt::base::GRefPtr<ASysPath> createPath(const char* path) = 0;
    virtual basalt::base::GRefPtr<PathIterator> createPathIterator() = 0;
    // Without one trailing separator ("/" stays); null gives an empty text.
    virtual Text removeTrailingSeparator(const char* path) = 0;
    virtual bool setCurrentDir(const char* path) = 0;
    // Creates every missing level. True when the directory was created; false
    // when it existed already or cannot be made.
    virtual bool makeDirs(const char* path) = 0;
    // Removes a directory and everything below it, never following links.
    // True when the directory is gone.
    virtual bool removeDir(const char* path) = 0;
    virtual Text getModulePath() = 0;
    // Entry names, sorted by byte value, without "." and "..".
    virtual TextList listDir(const char* path) = 0;
    virtual bool isDriveSpec(const char* path) = 0;
    virtual bool isDirectory(const char* path) = 0;
    virtual bool isFile(const char* path) = 0;
    // -1 when the path cannot be inspected.
    virtual int32_t getFileSize(const char* path) = 0;
    // 0, or 1 when the old path is no file or the rename fails.
    virtual int renameFile(const char* oldPath, const char* newPath) = 0;
    // 0, or 1 when the path is no file or cannot be removed.
    virtual int deleteFile(const char* path) = 0;
    // The file's last-access time (or the current time when it is no file).
    virtual basalt::base::GRefPtr<ASystemTime> getFileTime(const char* path) = 0;
    virtual basalt::base::GRefPtr<ASystemTime> createSystemTime() = 0;
    virtual basalt::base::GRefPtr<ATimer> createTimer() = 0;
    // Starts the command line as an argument vector (never a shell). With
    // SP_WAIT waits and stores the exit code in *result, else stores the
    // process id. False when it cannot be started.
    virtual bool startProcess(Text commandLine, uint32_t* result, int flags) = 0;
    // Starts and waits for the end; false when it cannot be started.
    virtual bool runProcessAndWait(Text commandLine, bool hidden) = 0;
    // Asks the process to close and waits up to timeoutMs, then ends it;
    // KILL_AT_ONCE ends it at once. False when it does not exist or cannot be ended.
    virtual bool killProcess(uint32_t processId, uint32_t timeoutMs, int mode) = 0;
    // Answers 0 and does nothing.
    virtual int restartPort(const char* portName) = 0;

protected:
    ~IGSystem() = default;
};

class AGSystem : public basalt::base::GBaseObj, public IGSystem {
public:
    static constexpr const char CLASS_NAME[] = "AGSystem";
    const char* getClassName() const override { return CLASS_NAME; }
};

// The process-wide system service, created and registered on first use under
// "GSystemSimple"; owned by the object registry (null once it is released).
AGSystem* getSystem();

}  // namespace sys
}  // namespace basalt
