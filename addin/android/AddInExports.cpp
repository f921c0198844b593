// The component functions the platform looks up in the Android add-in; the JNI
// entry points are in jni_support.cpp.
#include "addin/android/AddInTAMSOEcr.h"

#include <new>

#define ADDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
const WCHAR_T kClassNames[] = u"CAddInTAMSOEcr";
}  // namespace

ADDIN_EXPORT const WCHAR_T* GetClassNames() { return kClassNames; }

ADDIN_EXPORT long GetClassObject(const WCHAR_T* /*className*/, IComponentBase** component) {
  if (!component || *component) return 0;
  try {
    auto* obj = new (std::nothrow) CAddInTAMSOEcr();
    if (!obj) return 0;
    *component = obj;
    return reinterpret_cast<long>(obj);
  } catch (...) {
    return 0;
  }
}

ADDIN_EXPORT long DestroyObject(IComponentBase** component) {
  if (!component || !*component) return -1;
  try {
    delete *component;
  } catch (...) {
  }
  *component = nullptr;
  return 0;
}

ADDIN_EXPORT AppCapabilities SetPlatformCapabilities(const AppCapabilities /*capabilities*/) {
  return eAppCapabilities1;
}
