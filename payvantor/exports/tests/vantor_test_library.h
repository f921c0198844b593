// One library of the exports started on a configuration of its own, with a
// home and a work directory of its own (the work directory current while it
// lives), released at the end.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "payvantor/include/payvantor.h"
#include "testing/support/LibraryConfig.h"
#include "testing/support/TempFiles.h"

namespace vantortest {

class TestLibrary {
public:
    TestLibrary(const char* homeName, const char* workName) : home(homeName), work(workName), m_cwd(work.path) {
        setenv("VESPRAHOME", home.path.c_str(), 1);
    }
    ~TestLibrary() { release(); }
    TestLibrary(const TestLibrary&) = delete;
    TestLibrary& operator=(const TestLibrary&) = delete;

    // Writes res/payvantor.cfg (the lines, then the work directory's records
    // and debug log) and starts the library.
    bool startWith(const std::string& lines) {
        std::filesystem::create_directories(home.at("res"));
        pvtest::putFile(home.at("res/payvantor.cfg"), lines + pvtest::workDirConfig(work.path));
        m_id = vaInitInstance(nullptr);
        return m_id > 1;
    }
    // Releases the instance (once).
    void release() {
        if (m_id > 0)
            vaReleaseInstance(m_id);
        m_id = 0;
    }
    int32_t id() const { return m_id; }

    static std::string tcpLine(uint16_t port) { return pvtest::pinpadLineConfig(true, port, ""); }
    static std::string serialLine(const std::string& path) { return pvtest::pinpadLineConfig(false, 0, path); }

    pvtest::TempDir home;
    pvtest::TempDir work;

private:
    pvtest::CwdGuard m_cwd;
    int32_t m_id = 0;
};

} // namespace vantortest
