// The functions the platform looks up in a 1C component library, for the one
// component class C the library offers; each library's exports call these.
#pragma once

#include "platform/addin1c/ComponentBase.h"

#include <new>

#define ADDIN_EXPORT extern "C" __attribute__((visibility("default")))

// The class names a component library announces.
inline constexpr WCHAR_T kAddInClassNames[] = u"CAddInTAMSOEcr";

// GetClassObject: a new component in *component (which must be empty); its
// address, 0 when none was made.
template <class C>
long addinNewObject(IComponentBase** component) {
  if (!component || *component) return 0;
  try {
    auto* obj = new (std::nothrow) C();
    if (!obj) return 0;
    *component = obj;
    return reinterpret_cast<long>(obj);
  } catch (...) {
    return 0;
  }
}

// DestroyObject: deletes the component and empties *component; -1 when there
// was none.
inline long addinDestroyObject(IComponentBase** component) {
  if (!component || !*component) return -1;
  try {
    delete *component;
  } catch (...) {
  }
  *component = nullptr;
  return 0;
}
