// The system service over the C runtime and POSIX.
#pragma once

#include <atomic>
#include <mutex>

#include "framework/sys/IGSystem.h"

namespace basalt {
namespace impl {
namespace simple {
namespace sys {

// Declares the concrete system service that getSystem() registers under this class's name. Callers
// work through the IGSystem interface, which covers console writers, environment, paths, files,
// times, timers and processes; the GBaseObj side inherited through AGSystem carries lifetime and
// class name. The object keeps little state: two writers, a reserved reference and number, and a
// mutex. Objects it hands out travel as GRefPtr, so a caller's reference keeps them alive
// independently of the service.
class GSystemSimple : public basalt::sys::AGSystem {
public:
    static constexpr const char CLASS_NAME[] = "GSystemSimple";

    GSystemSimple();
    // The virtual destructor comes from the GBaseObj side; IGSystem's is protected and not
    // virtual, so the service cannot be deleted through an IGSystem pointer.
    ~GSystemSimple() override;
    GSystemSimple(const GSystemSimple&) = delete;
    GSystemSimple& operator=(const GSystemSimple&) = delete;
    const char* getClassName() const override { return CLASS_NAME; }

    basalt::base::GRefPtr<basalt::io::AWriter> getOutWriter() override;
    basalt::base::GRefPtr<basalt::io::AWriter> getErrWriter() override;
    void printOut(const char* format, ...) override;
    void printErr(const char* format, ...) override;
    basalt::base::GRefPtr<basalt::base::GBaseObj> reservedRef() override;
    // Pass true to begin a walk. The cursor is shared, so two walks that interleave each receive
    // only part of the environment.
    Text getNextEnv(bool restart) override;
    Text reservedText(const Text& text) override;
    Text getEnv(const char* name) override;
    int putEnv(const char* text) override;
    basalt::base::GRefPtr<basalt::sys::ASysPath> createPath(const char* path) override;
    basalt::base::GRefPtr<basalt::sys::PathIterator> createPathIterator() override;
    Text removeTrailingSeparator(const char* path) override;
    bool setCurrentDir(const char* path) override;
    bool makeDirs(const char* path) override;
    bool removeDir(const char* path) override;
    Text getModulePath() override;
    TextList listDir(const char* path) override;
    bool isDriveSpec(const char* path) override;
    bool isDirectory(const char* path) override;
    bool isFile(const char* path) override;
    int32_t getFileSize(const char* path) override;
    int renameFile(const char* oldPath, const char* newPath) override;
    int deleteFile(const char* path) override;
    basalt::base::GRefPtr<basalt::sys::ASystemTime> getFileTime(const char* path) override;
    basalt::base::GRefPtr<basalt::sys::ASystemTime> createSystemTime() override;
    basalt::base::GRefPtr<basalt::sys::ATimer> createTimer() override;
    bool startProcess(Text commandLine, uint32_t* result, int flags) override;
    bool runProcessAndWait(Text commandLine, bool hidden) override;
    bool killProcess(uint32_t processId, uint32_t timeoutMs, int mode) override;
    int restartPort(const char* portName) override;

    // Disables and re-enables the serial-port device class. There is no such
    // device class here: answers -1, the failure value of its slot.
    int restartPorts();

private:
    basalt::base::GRefPtr<basalt::base::GBaseObj> m_pReserved;
    basalt::base::GRefPtr<basalt::io::AWriter> m_pOutWriter;
    basalt::base::GRefPtr<basalt::io::AWriter> m_pErrWriter;
    int32_t m_nReserved;
    // A std::mutex is not recursive: code holding it must not call a method that locks it again on
    // the same thread.
    std::mutex m_writerLock;
};

}  // namespace sys
}  // namespace simple
}  // namespace impl
}  // namespace basalt
