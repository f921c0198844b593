// Shared helpers of the add-in driver tests: a temporary tree with the library
// directory, the log directory, and the stand-in library copied in as
// "tamsoecr.so".
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "addin/driver/LibControl.h"
#include "testing/kolva_standin/kolva_standin_ctl.h"
#include "testing/support/TempFiles.h"

namespace drvtest {

inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void writeFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
}

// "<prefix>MMDD.log" for today.
inline std::string dayLog(const std::string& prefix) {
  time_t t = time(nullptr);
  tm lt{};
  localtime_r(&t, &lt);
  char md[8];  // the month and the day, bounded so that the compiler sees they fit
  snprintf(md, sizeof md, "%02u%02u", static_cast<unsigned>(lt.tm_mon + 1) % 100u,
           static_cast<unsigned>(lt.tm_mday) % 100u);
  return prefix + md + ".log";
}

class TempTree {
 public:
  TempTree() {
    std::string tmpl = pvtest::tempBase() + "/addin_drv_XXXXXX";
    root_ = mkdtemp(tmpl.data());
    lib_ = root_ + "/TAMSOEcr";
    log_ = root_ + "/log";
    std::filesystem::create_directories(lib_);
    std::filesystem::create_directories(log_);
  }
  ~TempTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::string& root() const { return root_; }
  // PathToTAMSOEcr.
  const std::string& lib() const { return lib_; }
  // LogFileName.
  const std::string& log() const { return log_; }
  std::string logFile() const { return dayLog(log_ + "/TAMSOEcr.1C_"); }

  // Copies a built module (file name without directory) in as "tamsoecr.so".
  void installLibrary(const std::string& module) const {
    std::filesystem::copy_file(PV_TEST_LIB_DIR "/" + module, lib_ + "/tamsoecr.so",
                               std::filesystem::copy_options::overwrite_existing);
  }
  void script(const std::string& text) const { kolva_standin::writeScript(lib_, text); }
  std::vector<kolva_standin::Call> journal() const { return kolva_standin::readJournal(lib_); }
  std::vector<std::string> journalFunctions() const {
    std::vector<std::string> out;
    for (const auto& c : journal()) out.push_back(c.function);
    return out;
  }

 private:
  std::string root_, lib_, log_;
};

// Every test leaves the process-wide binding empty.
class DrvTest : public ::testing::Test {
 protected:
  void TearDown() override { CLibControl::Instance().UnloadDLL(); }
  TempTree tree_;
};

inline std::string hex(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
    out += ' ';
  }
  return out;
}

}  // namespace drvtest
