// Base of the back ends that keep a log file: the file, the system service,
// the process-wide line lock, the file's length limit and the start banner
// still to write. Each back end gives its own line layout, roll-over name
// and banner.
#pragma once

#include <cstdint>

#include "framework/base/GMutex.h"
#include "framework/base/string_new.h"
#include "framework/logger/ALoggerImpl.h"
#include "framework/logger/LogFileUtil.h"
#include "framework/sys/AFile.h"
#include "framework/sys/IGSystem.h"

namespace basalt::logger {

class ALoggerFileImpl : public ALoggerImpl {
public:
    using String = basalt::base::string_new<char>;

    ALoggerFileImpl(const char* name, int32_t maxLength)
        : ALoggerImpl(3),
          m_pSystem(basalt::sys::getSystem()),
          m_pFile(basalt::io::file::createFile()),
          m_lineLock(lineLockName().c_str(), basalt::base::GMutex::Scope::Process),
          m_iMaxLength(maxLength) {
        setName(name);
    }
    ALoggerFileImpl(const ALoggerFileImpl&) = delete;
    ALoggerFileImpl& operator=(const ALoggerFileImpl&) = delete;

    bool reserved(void*) override { return false; }

    // The layout of a line.
    virtual String formatLine(int level, const char* text) = 0;
    // Roll-over check, then opens the file for appending; whether it is open.
    virtual bool open() = 0;
    virtual bool close() = 0;
    // The file's roll-over name.
    virtual String getNextLogFlName() = 0;
    // The start (true) or stop banner.
    virtual void printStartStop(bool start) = 0;

    int32_t getMaxLength() const { return m_iMaxLength; }
    bool isBannerPending() const { return m_bBannerPending; }

protected:
    // Counted, so the service outlives the back end when both die at unload.
    basalt::base::GRefPtr<basalt::sys::AGSystem> m_pSystem;
    basalt::base::GRefPtr<basalt::io::file::AFile> m_pFile;
    // The process-wide line lock: banners and re-initialisation take it too.
    basalt::base::GMutex m_lineLock;
    int32_t m_iMaxLength;
    bool m_bBannerPending = true;
};

} // namespace basalt::logger
