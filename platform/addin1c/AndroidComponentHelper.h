// The platform's Android-support interface (identifier eIAndroidComponentHelper).
#pragma once

#include "platform/addin1c/AddInDefBase.h"

#include <jni.h>

// Exactly two slots; the platform owns the object.
class IAndroidComponentHelper : public IInterface {
 public:
  // A local reference to the application's activity, or null.
  virtual jobject GetActivity() = 0;
  // Loads a class of the application by its dotted name; a local reference,
  // or null when it does not load.
  virtual jclass FindClass(const WCHAR_T* className) = 0;

 protected:
  ~IAndroidComponentHelper() = default;
};
