// A daily-file log as the process's default logger while it lives: the
// objects made meanwhile (sessions, drivers, messages) log into a file of
// the test's own through the real back end, and the test reads or scans it.
// The process-wide properties come back as they were when it ends.
#pragma once

#include <string>

#include "framework/config/AProperties.h"
#include "framework/logger/LogManager.h"
#include "testing/support/PropertiesKept.h"
#include "testing/support/TempFiles.h"

namespace pvtest {

class DefaultLogFile {
public:
    // The file is opened and closed for each line: nothing stays open after
    // the test.
    explicit DefaultLogFile(const std::string& path, const char* level = "debug") : m_path(path) {
        basalt::utils::prop::AProperties* props = basalt::utils::prop::getGlobalProperties();
        props->setProperty("log.type", "simple");
        props->setProperty("log.file.name", path);
        props->setProperty("log.level", level);
        props->setProperty("log.mode", "dscr");
        m_logger = basalt::logger::getLogger();
    }
    DefaultLogFile(const DefaultLogFile&) = delete;
    DefaultLogFile& operator=(const DefaultLogFile&) = delete;

    basalt::logger::ALogger* logger() const { return m_logger.get(); }
    const std::string& path() const { return m_path; }
    std::string text() const { return getFile(m_path); }

private:
    PropertiesKept m_kept;
    std::string m_path;
    basalt::base::GRefPtr<basalt::logger::ALogger> m_logger;
};

}  // namespace pvtest
