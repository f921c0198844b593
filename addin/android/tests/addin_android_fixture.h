// Shared helpers of the Android add-in tests: the stand-in platform with a
// Java VM, loading "libcom_brightel_tamsoecr1c.so" and the recording Java
// driver, and a capture of the standard error (where the Android log goes).
#pragma once

#include "testing/addin_host/addin_host.h"
#include "testing/addin_host/jvm_host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include "testing/support/TempFiles.h"

// The Java VM uses SIGSEGV and guard pages of its own: AddressSanitizer leaves
// that signal to it and looks for no leaks (ctest sets the same options).
extern "C" __attribute__((visibility("default"), used)) inline const char* __asan_default_options() {
  return "handle_segv=0:allow_user_segv_handler=1:detect_leaks=0";
}

namespace droidtest {

inline std::string addinPath() {
  return std::string(PV_TEST_LIB_DIR) + "/libcom_brightel_tamsoecr1c.so";
}

using OnLoadFn = jint (*)(JavaVM*, void*);

// Lines written to the standard error between construction and take().
class StderrCapture {
 public:
  StderrCapture() {
    std::string tmpl = pvtest::tempBase() + "/addin_android_err_XXXXXX";
    fd_ = mkstemp(tmpl.data());
    path_ = tmpl;
    fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    if (fd_ >= 0) dup2(fd_, STDERR_FILENO);
  }
  ~StderrCapture() {
    restore();
    if (fd_ >= 0) close(fd_);
    unlink(path_.c_str());
  }
  std::vector<std::string> take() {
    restore();
    std::ifstream f(path_);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(f, line)) out.push_back(line);
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  int fd_ = -1;
  int saved_ = -1;
  std::string path_;
};

inline size_t countPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  size_t n = 0;
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) ++n;
  return n;
}

// The add-in started with the Java driver of one build ("normal", "missing").
class AndroidTest : public ::testing::Test {
 protected:
  virtual std::string variant() const { return "normal"; }
  virtual bool offerHelper() const { return true; }

  void SetUp() override {
    ASSERT_NE(addinhost::javaVm(), nullptr) << addinhost::jvmError();
    addin_ = std::make_unique<addinhost::AddIn>(addinPath());
    ASSERT_TRUE(addin_->loaded()) << addin_->error();
    auto onLoad = reinterpret_cast<OnLoadFn>(addin_->symbol("JNI_OnLoad"));
    ASSERT_NE(onLoad, nullptr);
    ASSERT_EQ(onLoad(addinhost::javaVm(), nullptr), 0x10006);
    helper_ = std::make_unique<addinhost::AndroidHelper>(addinhost::driverClassDir(variant()));
    if (offerHelper()) addin_->connection.offer(addinhost::platform::kAndroidComponentHelper, helper_.get());
    addinhost::script::reset();
    ASSERT_NE(addin_->start(u"ru_RU"), nullptr);
  }
  void TearDown() override {
    addin_.reset();
    helper_.reset();
  }

  std::vector<std::string> calls() const { return addinhost::script::calls(); }
  // The calls after the driver's construction and the locale.
  std::vector<std::string> callsSinceStart() const {
    auto all = calls();
    size_t skip = 0;
    while (skip < all.size() &&
           (all[skip].rfind("<init>", 0) == 0 || all[skip].rfind("setLocale", 0) == 0))
      ++skip;
    return std::vector<std::string>(all.begin() + static_cast<long>(skip), all.end());
  }

  std::unique_ptr<addinhost::AndroidHelper> helper_;
  std::unique_ptr<addinhost::AddIn> addin_;
};

}  // namespace droidtest
