/*
 * Runs a Java VM inside the test process and gives the tests a scripted Java side to work against.
 * The VM is created once, on first need, and JNI work obtains its environment through jniEnv,
 * which also attaches the calling thread. The script functions set up and query a Java class by
 * static calls, while AndroidHelper supplies an activity object and loads classes from a chosen
 * directory. Failures surface as null, false or empty results, with Java exceptions cleared by
 * takeException; only the VM's own start leaves a text, in jvmError.
 */
#include "testing/addin_host/jvm_host.h"

#include "platform/addin1c/wchar_conv.h"

#include <dlfcn.h>

#include <mutex>
#include <sstream>

#ifndef PV_JVM_LIB
#error "PV_JVM_LIB names the Java VM library"
#endif
#ifndef PV_ADDIN_JAVA_DIR
#error "PV_ADDIN_JAVA_DIR names the compiled test classes"
#endif

namespace addinhost {

namespace {

struct Vm {
  JavaVM* vm = nullptr;
  std::string error;
};

// The outcome of the single attempt is kept for the whole process: after a failure, later calls
// see the same null vm and error without trying again.
Vm& vmState() {
  static Vm state;
  static std::once_flag once;
  std::call_once(once, [] {
    // The handle is not kept or closed, so the VM library stays loaded; RTLD_GLOBAL lets libraries
    // loaded later resolve symbols from it.
    void* lib = dlopen(PV_JVM_LIB, RTLD_NOW | RTLD_GLOBAL);
    if (!lib) {
      const char* e = dlerror();
      state.error = e ? e : "cannot load the Java VM";
      return;
    }
    using CreateFn = jint (*)(JavaVM**, void**, void*);
    auto create = reinterpret_cast<CreateFn>(dlsym(lib, "JNI_CreateJavaVM"));
    if (!create) {
      state.error = "JNI_CreateJavaVM missing";
      return;
    }
    std::string cp = std::string("-Djava.class.path=") + PV_ADDIN_JAVA_DIR + "/classes";
    // -Xrs keeps the VM from taking over signals such as SIGINT and SIGTERM; the serial collector
    // and small heap keep it light.
    std::vector<std::string> opts = {cp, "-Xrs", "-XX:-UsePerfData", "-XX:+UseSerialGC",
                                     "-XX:TieredStopAtLevel=1", "-Xmx64m", "-Xss1m"};
    std::vector<JavaVMOption> options(opts.size());
    for (size_t i = 0; i < opts.size(); ++i) {
      // Points into opts, which therefore must not change or go away before create returns.
      options[i].optionString = opts[i].data();
      options[i].extraInfo = nullptr;
    }
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_6;
    args.nOptions = static_cast<jint>(options.size());
    args.options = options.data();
    // An option the VM does not know makes creation fail instead of being skipped.
    args.ignoreUnrecognized = JNI_FALSE;
    JNIEnv* env = nullptr;
    jint rc = create(&state.vm, reinterpret_cast<void**>(&env), &args);
    if (rc != JNI_OK) {
      state.vm = nullptr;
      state.error = "JNI_CreateJavaVM failed: " + std::to_string(rc);
    }
  });
  return state;
}

jclass scriptClass(JNIEnv* env) { return env->FindClass("com/brightel/tamsoecr1c/test/Script"); }

// Passes UTF-16 with an explicit length, as NewStringUTF would expect JNI's modified UTF-8. The
// result is a local reference the caller deletes.
jstring jstr(JNIEnv* env, const std::string& utf8) {
  const std::u16string u = addin1c::utf8ToShortWchar(utf8);
  return env->NewString(reinterpret_cast<const jchar*>(u.data()), static_cast<jsize>(u.size()));
}

std::string cstr(JNIEnv* env, jstring s) {
  if (!s) return std::string();
  const jsize n = env->GetStringLength(s);
  std::u16string u(static_cast<size_t>(n), u'\0');
  // GetStringRegion copies into u, so there is no pinned buffer to release. The length is in
  // UTF-16 units, as the converter expects.
  env->GetStringRegion(s, 0, n, reinterpret_cast<jchar*>(u.data()));
  return addin1c::shortWcharToUtf8(u.data(), u.size());
}

// The pointers given choose the call's shape, and sig must agree: none, a alone, or a with b.
// nullB makes the second argument a Java null, which a null b alone could not express.
void callScript(const char* name, const char* sig, const std::string* a, const std::string* b,
                bool nullB = false) {
  JNIEnv* env = jniEnv();
  if (!env) return;
  jclass cls = scriptClass(env);
  if (!cls) {
    takeException();
    return;
  }
  jmethodID m = env->GetStaticMethodID(cls, name, sig);
  if (m) {
    jstring ja = a ? jstr(env, *a) : nullptr;
    jstring jb = b && !nullB ? jstr(env, *b) : nullptr;
    if (b || nullB)
      env->CallStaticVoidMethod(cls, m, ja, jb);
    else if (a)
      env->CallStaticVoidMethod(cls, m, ja);
    else
      env->CallStaticVoidMethod(cls, m);
    // References are deleted by hand because a thread attached from native code has no returning
    // Java frame to drop them.
    if (ja) env->DeleteLocalRef(ja);
    if (jb) env->DeleteLocalRef(jb);
  }
  // Clears an exception thrown by the method as well as the NoSuchMethodError left when it was not
  // found, so the next JNI call starts without one.
  takeException();
  env->DeleteLocalRef(cls);
}

// A final newline adds no entry: "a\nb\n" gives two lines, and an empty text gives none.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  std::string line;
  while (std::getline(ss, line)) out.push_back(line);
  return out;
}

// The Java method returns its list as one newline-separated string. An empty result can also mean
// that the VM, class or method was not available.
std::vector<std::string> scriptList(const char* name) {
  JNIEnv* env = jniEnv();
  if (!env) return {};
  jclass cls = scriptClass(env);
  if (!cls) {
    takeException();
    return {};
  }
  std::string text;
  jmethodID m = env->GetStaticMethodID(cls, name, "()Ljava/lang/String;");
  if (m) {
    auto s = static_cast<jstring>(env->CallStaticObjectMethod(cls, m));
    text = cstr(env, s);
    if (s) env->DeleteLocalRef(s);
  }
  takeException();
  env->DeleteLocalRef(cls);
  return lines(text);
}

}  // namespace

JavaVM* javaVm() { return vmState().vm; }

const std::string& jvmError() { return vmState().error; }

JNIEnv* jniEnv() {
  JavaVM* vm = javaVm();
  if (!vm) return nullptr;
  JNIEnv* env = nullptr;
  jint rc = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
  // The thread that created the VM is already attached; another one is attached on its first use,
  // and later calls find its environment through GetEnv.
  if (rc == JNI_EDETACHED) rc = vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
  return rc == JNI_OK ? env : nullptr;
}

// Must run on the thread that made the JNI call, since a pending exception belongs to one thread.
// The exception's text is dropped.
bool takeException() {
  JNIEnv* env = jniEnv();
  if (!env || !env->ExceptionCheck()) return false;
  env->ExceptionClear();
  return true;
}

std::string driverClassDir(const std::string& variant) {
  // These directories are apart from the "/classes" class path, so their classes are reached
  // through AndroidHelper's loader: variant "a" gives ".../driver_a".
  return std::string(PV_ADDIN_JAVA_DIR) + "/driver_" + variant;
}

AndroidHelper::AndroidHelper(std::string classDir) : dir_(std::move(classDir)) {
  JNIEnv* env = jniEnv();
  if (!env) return;
  jclass cls = env->FindClass("android/app/Activity");
  if (!cls) {
    takeException();
    return;
  }
  jmethodID ctor = env->GetMethodID(cls, "<init>", "(Ljava/lang/String;)V");
  if (ctor) {
    jstring name = jstr(env, "test-activity");
    jobject obj = env->NewObject(cls, ctor, name);
    if (obj) {
      // A global reference outlives this call and is valid on other threads, where GetActivity may
      // be called; a local one would not be.
      activity_ = env->NewGlobalRef(obj);
      env->DeleteLocalRef(obj);
    }
    env->DeleteLocalRef(name);
  }
  takeException();
  env->DeleteLocalRef(cls);
}

AndroidHelper::~AndroidHelper() {
  JNIEnv* env = jniEnv();
  if (env && activity_) env->DeleteGlobalRef(activity_);
}

jobject AndroidHelper::GetActivity() {
  // Counts requests answered with null too.
  ++activityRequests;
  JNIEnv* env = jniEnv();
  // The caller gets its own local reference and may delete it without affecting activity_.
  return env && activity_ ? env->NewLocalRef(activity_) : nullptr;
}

jclass AndroidHelper::FindClass(const char16_t* className) {
  JNIEnv* env = jniEnv();
  if (!env || !className) return nullptr;
  const std::string name = addin1c::shortWcharToUtf8(className, addin1c::shortWcharLen(className));
  // The name is noted before the lookup, so failed loads are listed as well.
  loadedNames.push_back(name);
  jclass loader = env->FindClass("pvhost/Loader");
  if (!loader) {
    takeException();
    return nullptr;
  }
  jclass result = nullptr;
  jmethodID m =
      env->GetStaticMethodID(loader, "load", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/Class;");
  if (m) {
    jstring jd = jstr(env, dir_);
    jstring jn = jstr(env, name);
    result = static_cast<jclass>(env->CallStaticObjectMethod(loader, m, jd, jn));
    env->DeleteLocalRef(jd);
    env->DeleteLocalRef(jn);
  }
  // After an exception the call's return value has no meaning, so it is replaced by null.
  if (takeException()) result = nullptr;
  env->DeleteLocalRef(loader);
  return result;
}

namespace script {

void reset() { callScript("reset", "()V", nullptr, nullptr); }

void set(const std::string& method, const std::string& value) {
  callScript("set", "(Ljava/lang/String;Ljava/lang/String;)V", &method, &value);
}

void setNull(const std::string& method) {
  callScript("set", "(Ljava/lang/String;Ljava/lang/String;)V", &method, nullptr, true);
}

void throwOn(const std::string& method) {
  callScript("throwOn", "(Ljava/lang/String;)V", &method, nullptr);
}

std::vector<std::string> calls() { return scriptList("calls"); }

std::vector<std::string> threads() { return scriptList("threads"); }

}  // namespace script

bool systemLoad(const std::string& path) {
  JNIEnv* env = jniEnv();
  if (!env) return false;
  jclass cls = env->FindClass("com/stepCounterPackage/stepCounterLib/StepCounterClass");
  if (!cls) {
    takeException();
    return false;
  }
  jmethodID m = env->GetStaticMethodID(cls, "load", "(Ljava/lang/String;)V");
  if (m) {
    jstring jp = jstr(env, path);
    env->CallStaticVoidMethod(cls, m, jp);
    env->DeleteLocalRef(jp);
  }
  // A void call shows failure only through a pending exception, which takeException both detects
  // and clears.
  bool failed = !m || takeException();
  env->DeleteLocalRef(cls);
  return !failed;
}

// Returns true when the Java call finished without an exception; what it did with the text is not
// checked here.
bool callNativeTrace(const std::string& text) {
  JNIEnv* env = jniEnv();
  if (!env) return false;
  jclass cls = env->FindClass("com/stepCounterPackage/stepCounterLib/StepCounterClass");
  if (!cls) {
    takeException();
    return false;
  }
  jmethodID m = env->GetStaticMethodID(cls, "NativeTrace", "(Ljava/lang/String;)V");
  if (m) {
    jstring jt = jstr(env, text);
    env->CallStaticVoidMethod(cls, m, jt);
    env->DeleteLocalRef(jt);
  }
  bool failed = !m || takeException();
  env->DeleteLocalRef(cls);
  return !failed;
}

}  // namespace addinhost
