#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "framework/base/GBaseObj.h"
#include "framework/logger/ILogger.h"

namespace pvtest {

// One captured line: the level and the bare text the logger handed over.
struct CapturedLine {
    int level;
    std::string text;
};

// Back end that keeps every line it is given in memory. By default it keeps
// every level; setLevel filters as the file back end does (level 8: nothing,
// otherwise lines at or above the level).
class CaptureImpl : public basalt::logger::ALoggerImpl {
public:
    static constexpr const char CLASS_NAME[] = "CaptureImpl";

    explicit CaptureImpl(int type = 3);
    const char* getClassName() const override;

    bool initInstance(const basalt::base::GRefPtr<basalt::utils::prop::AProperties>& props) override;
    void write(int level, const char* text) override;

    std::vector<CapturedLine> lines() const;
    std::vector<std::string> texts() const;
    void clear();
    int initCount() const;

private:
    mutable std::mutex m_lock;
    std::vector<CapturedLine> m_lines;
    int m_initCount = 0;
};

// A logger with a capture back end. File listings (traceNumbered) are
// recorded as one line "traceNumbered:<file name>".
class CaptureLogger : public basalt::logger::ALogger {
public:
    static constexpr const char CLASS_NAME[] = "CaptureLogger";

    explicit CaptureLogger(const char* name = "capture.log");
    const char* getClassName() const override;
    void traceNumbered(const char* fileName) override;

    CaptureImpl* impl() const;
    std::vector<CapturedLine> lines() const { return impl()->lines(); }
    std::vector<std::string> texts() const { return impl()->texts(); }
    void clear() { impl()->clear(); }
    // Every captured text joined with "\n" (for searches across lines).
    std::string joined() const;
    // True when some captured text contains the fragment.
    bool contains(const std::string& fragment) const;
};

// A new capture logger in a counted reference.
basalt::base::GRefPtr<CaptureLogger> makeCaptureLogger(const char* name = "capture.log");

// Bytes as upper-case hex pairs, for readable failure messages.
std::string hexOf(const std::string& bytes);

} // namespace pvtest
