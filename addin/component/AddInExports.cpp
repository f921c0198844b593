// The four functions the platform looks up in the component library.
#include "addin/component/AddInTAMSOEcr.h"

#include <new>

#define ADDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const WCHAR_T kClassNames[] = u"CAddInTAMSOEcr";

AppCapabilities g_capabilities = eAppCapabilitiesInvalid;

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

ADDIN_EXPORT AppCapabilities SetPlatformCapabilities(const AppCapabilities capabilities) {
  g_capabilities = capabilities;
  return eAppCapabilities1;
}
