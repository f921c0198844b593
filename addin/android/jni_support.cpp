/*
 * Keeps the process's Java VM pointer and builds the JNI helpers on top of it. JNI_OnLoad stores
 * the pointer and JNI_OnUnload clears it; in between, getJniEnv turns it into an environment for
 * the calling thread, attaching the thread when the VM does not know it. The string helpers work
 * with such an environment and convert between UTF-8 and Java's UTF-16 units, and NativeTrace uses
 * one of them to pass Java text to the Android log.
 */
#include "addin/android/jni_support.h"

#include "platform/addin1c/android_log.h"
#include "platform/addin1c/wchar_conv.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Atomic because load and unload write it while other native threads may be reading it.
std::atomic<JavaVM*> g_vm{nullptr};

const char* const kTag = "StepCounterNative";

}  // namespace

JavaVM* keptJavaVm() { return g_vm.load(); }

void trace(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  __android_log_vprint(ANDROID_LOG_INFO, kTag, fmt, ap);
  va_end(ap);
}

JNIEnv* getJniEnv() {
  trace("getJniEnv()");
  JavaVM* vm = g_vm.load();
  if (!vm) return nullptr;
  JNIEnv* env = nullptr;
  jint rc = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
  // Daemon attachment keeps the VM's shutdown from waiting for this thread. No detach follows, so
  // the thread's next call gets its environment from GetEnv.
  if (rc == JNI_EDETACHED) {
    JavaVMAttachArgs args;
    args.version = JNI_VERSION_1_6;
    args.name = nullptr;
    args.group = nullptr;
    if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), &args) != JNI_OK || !env)
      return nullptr;
    trace("AttachCurrentThreadAsDaemon(), env = %08X",
          static_cast<unsigned>(reinterpret_cast<uintptr_t>(env)));
    return env;
  }
  if (rc != JNI_OK || !env) return nullptr;
  trace("GetEnv(), env = %08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(env)));
  return env;
}

bool clearJavaException(JNIEnv* env) {
  if (!env || !env->ExceptionCheck()) return false;
  env->ExceptionClear();
  return true;
}

jstring newJavaString(JNIEnv* env, const char* utf8) {
  if (!env) return nullptr;
  // Goes through UTF-16 because NewStringUTF expects modified UTF-8, which encodes characters
  // beyond U+FFFF differently.
  const std::u16string u = addin1c::utf8ToShortWchar(utf8 ? utf8 : "", utf8 ? strlen(utf8) : 0);
  return env->NewString(reinterpret_cast<const jchar*>(u.data()), static_cast<jsize>(u.size()));
}

void javaStringToUtf8(JNIEnv* env, jstring s, char* out, size_t cap) {
  if (!out || cap == 0) return;
  out[0] = 0;
  if (!env || !s) return;
  const jsize n = env->GetStringLength(s);
  const jchar* chars = env->GetStringChars(s, nullptr);
  if (!chars) return;
  const WCHAR_T* text = reinterpret_cast<const WCHAR_T*>(chars);
  const size_t written = addin1c::shortWcharToUtf8(text, static_cast<size_t>(n), out, cap);
  // A text that does not fit is cut, and the cut said.
  if (static_cast<size_t>(n) * 3 + 1 > cap) {
    // A UTF-16 unit takes at most 3 UTF-8 bytes, so with cap 100 a 33-unit text skips this second
    // conversion and a 34-unit one is measured.
    const size_t whole = addin1c::shortWcharToUtf8(text, static_cast<size_t>(n)).size();
    if (whole > written) trace("text cut to %zu of %zu bytes", written, whole);
  }
  env->ReleaseStringChars(s, chars);
}

std::string javaStringToUtf8(JNIEnv* env, jstring s) {
  if (!env || !s) return std::string();
  const jsize n = env->GetStringLength(s);
  const jchar* chars = env->GetStringChars(s, nullptr);
  if (!chars) return std::string();
  std::string out = addin1c::shortWcharToUtf8(reinterpret_cast<const WCHAR_T*>(chars), static_cast<size_t>(n));
  env->ReleaseStringChars(s, chars);
  return out;
}

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
  trace("JNI_OnLoad()");
  g_vm.store(vm);
  return JNI_VERSION_1_6;
}

extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* /*vm*/, void* /*reserved*/) {
  g_vm.store(nullptr);
}

extern "C" JNIEXPORT void JNICALL Java_com_stepCounterPackage_stepCounterLib_StepCounterClass_NativeTrace(
    JNIEnv* env, jclass /*cls*/, jstring text) {
  // A C++ exception must not unwind into the VM's frames.
  try {
    const std::string s = javaStringToUtf8(env, text);
    trace("%s", s.c_str());
  } catch (...) {
  }
}
