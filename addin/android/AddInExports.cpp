// The component functions the platform looks up in the Android add-in; the JNI
// entry points are in jni_support.cpp.
#include "addin/android/AddInTAMSOEcr.h"
#include "addin/frame/AddInExports.h"

ADDIN_EXPORT const WCHAR_T* GetClassNames() { return kAddInClassNames; }

ADDIN_EXPORT long GetClassObject(const WCHAR_T* /*className*/, IComponentBase** component) {
  return addinNewObject<CAddInTAMSOEcr>(component);
}

ADDIN_EXPORT long DestroyObject(IComponentBase** component) { return addinDestroyObject(component); }

ADDIN_EXPORT AppCapabilities SetPlatformCapabilities(const AppCapabilities /*capabilities*/) {
  return eAppCapabilities1;
}
