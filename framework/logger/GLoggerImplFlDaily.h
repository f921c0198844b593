// The daily-file back end: filters by level, stamps each line with its number,
// the thread and the time, appends it to the log file, moves a file that has
// passed its maximum length aside under a ".1" name, and frames each run with
// a start and a stop banner.
#pragma once

#include <cstdint>

#include "framework/base/GMutex.h"
#include "framework/base/string_new.h"
#include "framework/logger/ALoggerImpl.h"
#include "framework/sys/AFile.h"
#include "framework/sys/IGSystem.h"

namespace basalt::impl::simple::logger {

class GLoggerImplFlDaily : public basalt::logger::ALoggerImpl {
public:
    using String = basalt::base::string_new<char>;
    static constexpr const char CLASS_NAME[] = "GLoggerImplFlDaily";

    // Mode bits.
    static constexpr int32_t MODE_KEEP_OPEN = 1;  // "log.mode" "nodscr": open between lines
    static constexpr int32_t MODE_MMDD = 2;       // "log.name.mode" "mmdd"
    static constexpr int32_t DEFAULT_MAX_LENGTH = 100000000;

    // name: the log file path; mode: the mode bits (1 from the factory).
    GLoggerImplFlDaily(const char* name, int32_t mode);
    // Writes the stop banner and closes the file.
    ~GLoggerImplFlDaily() override;
    GLoggerImplFlDaily(const GLoggerImplFlDaily&) = delete;
    GLoggerImplFlDaily& operator=(const GLoggerImplFlDaily&) = delete;
    const char* getClassName() const override;

    // Reads the "log." keys; the first successful call writes the start banner.
    bool initInstance(const basalt::base::GRefPtr<basalt::utils::prop::AProperties>& props) override;
    bool reserved(void* arg) override;
    // Called under the logger's line lock.
    void write(int level, const char* text) override;

    // The full, brief or timeless layout of a line.
    virtual String formatLine(int level, const char* text);
    // Roll-over check, then opens the file for appending when it is closed;
    // whether the file is open.
    virtual bool open();
    virtual bool close();
    // The name up to the last '.' of its file-name part, then ".1".
    virtual String getNextLogFlName();
    // The start (true) or stop banner.
    virtual void printStartStop(bool start);

    int32_t getMaxLength() const { return m_iMaxLength; }
    int32_t getMode() const { return m_iMode; }
    bool isBannerPending() const { return m_bBannerPending; }

private:
    // The local time of a line: the clock, with the calendar fields of the
    // current second kept. False when no time can be read.
    struct Stamp {
        int day, month, shortYear, hour, minute, second, millis;
    };
    bool stamp(Stamp* out);
    static String startVersion();
    void message(const char* text);
    void printBanner(bool start, const String& version);

    String m_sText;
    // Counted, so the service outlives the back end when both die at unload.
    basalt::base::GRefPtr<basalt::sys::AGSystem> m_pSystem;
    bool m_bBannerPending;
    basalt::base::GRefPtr<basalt::io::file::AFile> m_pFile;
    int32_t m_iMaxLength;
    int32_t m_iMode;
    // The process-wide line lock: banners and re-initialisation take it too.
    basalt::base::GMutex m_lineLock;
    // With the file kept open: its size as this back end has written it, so a
    // line needs no size query until the limit is reached; -1 when unknown.
    int64_t m_iKnownSize;
    // Calendar fields of the second m_iStampSecond (-1: none yet).
    int64_t m_iStampSecond;
    Stamp m_stamp;
};

} // namespace basalt::impl::simple::logger
