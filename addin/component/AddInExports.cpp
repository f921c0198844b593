// The four functions the platform looks up in the component library.
#include "addin/component/AddInTAMSOEcr.h"
#include "addin/frame/AddInExports.h"

namespace {

AppCapabilities g_capabilities = eAppCapabilitiesInvalid;

}  // namespace

ADDIN_EXPORT const WCHAR_T* GetClassNames() { return kAddInClassNames; }

ADDIN_EXPORT long GetClassObject(const WCHAR_T* /*className*/, IComponentBase** component) {
  return addinNewObject<CAddInTAMSOEcr>(component);
}

ADDIN_EXPORT long DestroyObject(IComponentBase** component) { return addinDestroyObject(component); }

ADDIN_EXPORT AppCapabilities SetPlatformCapabilities(const AppCapabilities capabilities) {
  g_capabilities = capabilities;
  return eAppCapabilities1;
}
