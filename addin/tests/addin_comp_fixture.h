// Shared helpers of the component tests: the stand-in platform loading
// "libTamsoecrAT.so", and a temporary library and log directory.
#pragma once

#include "testing/addin_host/addin_host.h"
#include "testing/kolva_standin/kolva_standin_ctl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include "testing/support/TempFiles.h"

namespace comptest {

// PV_TEST_LIB_DIR has to be a string literal, since it is joined to the file name by literal
// concatenation.
inline std::string addinPath() { return PV_TEST_LIB_DIR "/libTamsoecrAT.so"; }

// Gives two upper-case digits and a space for each byte, so CE CF becomes "CE CF ". The loop
// variable is unsigned because a negative char would index before the digit table.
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

// Binary mode keeps the "\r\n" line ends that the log checks look for. A file that cannot be
// opened gives an empty string, the same as an empty file.
inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class TempDirs {
 public:
  TempDirs() {
    std::string tmpl = pvtest::tempBase() + "/addin_comp_XXXXXX";
    // mkdtemp replaces the XXXXXX inside tmpl, so root_ may be copied only after this call.
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = tmpl;
    lib_ = root_ + "/TAMSOEcr";
    log_ = root_ + "/log";
    std::filesystem::create_directories(lib_);
    std::filesystem::create_directories(log_);
  }
  ~TempDirs() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::string& lib() const { return lib_; }
  const std::string& log() const { return log_; }
  // Today's add-in log, "TAMSOEcr.1C_MMDD.log".
  std::string logText() const {
    time_t t = time(nullptr);
    tm lt{};
    localtime_r(&t, &lt);
    char md[32];
    // tm_mon counts from 0, hence the + 1: 5 March gives "0305".
    snprintf(md, sizeof md, "%02d%02d", lt.tm_mon + 1, lt.tm_mday);
    return readFile(log_ + "/TAMSOEcr.1C_" + md + ".log");
  }
  // Copies a built module in as "tamsoecr.so".
  void install(const std::string& module) const {
    std::filesystem::copy_file(std::string(PV_TEST_LIB_DIR) + "/" + module, lib_ + "/tamsoecr.so",
                               std::filesystem::copy_options::overwrite_existing);
  }
  void script(const std::string& text) const { kolva_standin::writeScript(lib_, text); }
  // Keeps the journal's order, so back() is the request of the latest KOLVA_Proc call.
  std::vector<std::string> procRequests() const {
    std::vector<std::string> out;
    for (const auto& c : kolva_standin::readJournal(lib_))
      if (c.function == "KOLVA_Proc") out.push_back(c.request);
    return out;
  }

 private:
  std::string root_, lib_, log_;
};

// The add-in started by the stand-in platform, its settings pointing at the
// temporary directories.
class CompTest : public ::testing::Test {
 protected:
  void SetUp() override {
    addin_ = std::make_unique<addinhost::AddIn>(addinPath());
    ASSERT_TRUE(addin_->loaded()) << addin_->error();
    ASSERT_NE(addin_->start(u"C.UTF-8"), nullptr);
    // A fatal failure inside setParameter leaves only that helper, but gtest still skips the test
    // body once SetUp has recorded it.
    setParameter("LogFileName", dirs_.log());
    setParameter("PathToTAMSOEcr", dirs_.lib());
  }
  void TearDown() override { addin_.reset(); }

  void setParameter(const std::string& name, const std::string& value) {
    addinhost::Args a;
    a.wstr(name).wstr(value);
    auto r = addin_->call("SetParameter", a);
    ASSERT_TRUE(r.returned);
    ASSERT_EQ(r.value.vt, VTYPE_BOOL);
    ASSERT_TRUE(r.value.bVal) << name;
  }
  // GetLastError through the platform: the code, and the text into *text.
  int lastError(std::string* text = nullptr) {
    // The checks below are EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    addinhost::Args a;
    a.wstr("");
    auto r = addin_->call("GetLastError", a);
    EXPECT_TRUE(r.returned);
    EXPECT_EQ(r.value.vt, VTYPE_I4);
    if (text) *text = addinhost::text(a[0]);
    return r.value.lVal;
  }

  // Declared before addin_, so the directories outlive the add-in that works in them.
  TempDirs dirs_;
  std::unique_ptr<addinhost::AddIn> addin_;
};

}  // namespace comptest
