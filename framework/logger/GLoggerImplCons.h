// The console back end ("log.type" "cons" and "Log4Cxx"): formats its lines
// in a layout of its own and keeps its file's roll-over; the lines go to the
// system service's output writer when "log.append.cons" is "on", and to no
// file. Every line's text passes the card-data mask first.
#pragma once

#include <cstdint>

#include "framework/logger/ALoggerFileImpl.h"
#include "framework/sys/IWriter.h"

namespace basalt::impl::simple::logger {

class GLoggerImplCons : public basalt::logger::ALoggerFileImpl {
public:
    static constexpr const char CLASS_NAME[] = "GLoggerImplCons";
    static constexpr int32_t DEFAULT_MAX_LENGTH = 100000;

    explicit GLoggerImplCons(const char* name);
    ~GLoggerImplCons() override;
    const char* getClassName() const override;

    bool initInstance(const basalt::base::GRefPtr<basalt::utils::prop::AProperties>& props) override;
    // Called under the logger's line lock; no level test.
    void write(int level, const char* text) override;

    String formatLine(int level, const char* text) override;
    bool open() override;
    bool close() override;
    // The name up to the first '.' of its file-name part, then ".1".
    String getNextLogFlName() override;
    void printStartStop(bool start) override;

    bool hasConsoleWriter() const { return !m_pWriter.isNull(); }

private:
    String m_sVersion;
    basalt::base::GRefPtr<basalt::io::AWriter> m_pWriter;
};

} // namespace basalt::impl::simple::logger
