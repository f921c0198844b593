// JNI state of the Android add-in: the Java VM kept from JNI_OnLoad, the
// calling thread's environment, and the trace to the Android log.
#pragma once

#include <jni.h>

#include <string>

// The calling thread's environment for JNI 1.6; a thread the VM does not know
// is attached as a daemon thread for good. Null without a VM or on failure.
JNIEnv* getJniEnv();

// The kept Java VM (null before JNI_OnLoad and after JNI_OnUnload).
JavaVM* keptJavaVm();

// Writes to the Android log: priority information, tag "StepCounterNative".
void trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// True, and the exception cleared, when a Java exception is pending.
bool clearJavaException(JNIEnv* env);

// A Java string from UTF-8 text (invalid bytes become U+FFFD); null on failure.
jstring newJavaString(JNIEnv* env, const char* utf8);
// A Java string's text as UTF-8 into out (capacity cap), zero-terminated and
// cut at a character boundary; a null string gives empty text.
void javaStringToUtf8(JNIEnv* env, jstring s, char* out, size_t cap);
std::string javaStringToUtf8(JNIEnv* env, jstring s);

extern "C" {
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* reserved);
JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* vm, void* reserved);
JNIEXPORT void JNICALL Java_com_stepCounterPackage_stepCounterLib_StepCounterClass_NativeTrace(
    JNIEnv* env, jclass cls, jstring text);
}
