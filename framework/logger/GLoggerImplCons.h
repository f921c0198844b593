// The console back end ("log.type" "cons" and "Log4Cxx"): formats its lines
// in a layout of its own and keeps its file's roll-over; the lines go to the
// system service's output writer when "log.append.cons" is "on", and to no
// file.
#pragma once

#include <cstdint>

#include "framework/base/GMutex.h"
#include "framework/base/string_new.h"
#include "framework/logger/ALoggerImpl.h"
#include "framework/sys/AFile.h"
#include "framework/sys/IGSystem.h"
#include "framework/sys/IWriter.h"

namespace basalt::impl::simple::logger {

class GLoggerImplCons : public basalt::logger::ALoggerImpl {
public:
    using String = basalt::base::string_new<char>;
    static constexpr const char CLASS_NAME[] = "GLoggerImplCons";
    static constexpr int32_t DEFAULT_MAX_LENGTH = 100000;

    explicit GLoggerImplCons(const char* name);
    ~GLoggerImplCons() override;
    GLoggerImplCons(const GLoggerImplCons&) = delete;
    GLoggerImplCons& operator=(const GLoggerImplCons&) = delete;
    const char* getClassName() const override;

    bool initInstance(const basalt::base::GRefPtr<basalt::utils::prop::AProperties>& props) override;
    bool reserved(void* arg) override;
    // Called under the logger's line lock; no level test.
    void write(int level, const char* text) override;

    virtual String formatLine(int level, const char* text);
    // Roll-over check, then opens the file for appending; whether it opened.
    virtual bool open();
    virtual bool close();
    // The name up to the first '.' of its file-name part, then ".1".
    virtual String getNextLogFlName();
    virtual void printStartStop(bool start);

    int32_t getMaxLength() const { return m_iMaxLength; }
    bool hasConsoleWriter() const { return !m_pWriter.isNull(); }

private:
    String m_sText;
    String m_sVersion;
    bool m_bBannerPending;
    int32_t m_iMaxLength;
    basalt::base::GRefPtr<basalt::io::file::AFile> m_pFile;
    basalt::base::GRefPtr<basalt::io::AWriter> m_pWriter;
    basalt::base::GRefPtr<basalt::sys::AGSystem> m_pSystem;
    basalt::base::GMutex m_lineLock;
};

} // namespace basalt::impl::simple::logger
