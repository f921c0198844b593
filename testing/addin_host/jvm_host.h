// The Java side of the stand-in platform: one Java VM per process, started on
// first use with the test classes on its class path, the Android-support
// interface, and access to the recording Java driver.
#pragma once

#include "platform/addin1c/addin_types.h"
#include "testing/addin_host/platform_side.h"

#include <jni.h>

#include <string>
#include <vector>

namespace addinhost {

// The process's Java VM (null when it cannot be started; see jvmError()).
JavaVM* javaVm();
const std::string& jvmError();
// The calling thread's environment; attaches the thread when needed.
JNIEnv* jniEnv();

// Directory of one build of the Java driver: "normal", or "missing" (the class
// without one method of the contract).
std::string driverClassDir(const std::string& variant);

namespace platform {
// Identifier of the Android-support interface.
constexpr int kAndroidComponentHelper = 2;
// Its two slots, in the platform's order, after no others.
class AndroidComponentHelper : public Interface {
 public:
  virtual jobject GetActivity() = 0;
  virtual jclass FindClass(const char16_t* className) = 0;

 protected:
  ~AndroidComponentHelper() = default;
};
}  // namespace platform

// The platform's Android-support interface: loads classes from one driver
// directory (falling back on the class path) and gives a stand-in activity.
class AndroidHelper final : public platform::AndroidComponentHelper {
 public:
  explicit AndroidHelper(std::string classDir);
  ~AndroidHelper();
  AndroidHelper(const AndroidHelper&) = delete;
  AndroidHelper& operator=(const AndroidHelper&) = delete;

  jobject GetActivity() override;
  jclass FindClass(const char16_t* className) override;

  std::vector<std::string> loadedNames;
  int activityRequests = 0;

 private:
  std::string dir_;
  jobject activity_ = nullptr;  // global reference
};

// The recorder behind the Java driver (class com.brightel.tamsoecr1c.test.Script).
namespace script {
void reset();
// The value a getter returns; a null value makes it return null.
void set(const std::string& method, const std::string& value);
void setNull(const std::string& method);
// The method throws when called.
void throwOn(const std::string& method);
// Every call so far, "name" or "name(argument)".
std::vector<std::string> calls();
// For every call, "<thread id> <daemon>" of the Java thread it ran on.
std::vector<std::string> threads();
}  // namespace script

// Loads a native library into the VM for the class StepCounterClass (its
// System.load), as an application would.
bool systemLoad(const std::string& path);
// Calls the static native com.stepCounterPackage.stepCounterLib.StepCounterClass.NativeTrace.
bool callNativeTrace(const std::string& text);

// True when an exception is pending on this thread's environment (and clears it).
bool takeException();

}  // namespace addinhost
