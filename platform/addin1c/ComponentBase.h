// Component interfaces of the 1C add-in interface, in the platform's slot order.
#pragma once

#include "platform/addin1c/addin_types.h"

// Declares the abstract interfaces through which the platform drives a component: setup and
// shutdown, properties and methods addressed by number, and the locale. The platform calls through
// virtual tables, so the order of the virtual functions, destructors included, is a binary
// contract: moving one sends a call to the wrong function. FindProp and FindMethod turn a name
// into the number that the other calls take. IComponentBase joins the interfaces in one object,
// and the exported functions hand components over by that type.
class IInitDoneBase {
 public:
  virtual ~IInitDoneBase() = default;
  virtual bool Init(void* connection) = 0;
  virtual bool setMemManager(void* memoryManager) = 0;
  virtual long GetInfo() = 0;
  virtual void Done() = 0;
};

class ILanguageExtenderBase {
 public:
  virtual ~ILanguageExtenderBase() = default;
  virtual bool RegisterExtensionAs(WCHAR_T** extensionName) = 0;
  virtual long GetNProps() = 0;
  virtual long FindProp(const WCHAR_T* name) = 0;
  virtual const WCHAR_T* GetPropName(long num, long lang) = 0;
  virtual bool GetPropVal(long num, tVariant* value) = 0;
  virtual bool SetPropVal(long num, tVariant* value) = 0;
  virtual bool IsPropReadable(long num) = 0;
  virtual bool IsPropWritable(long num) = 0;
  virtual long GetNMethods() = 0;
  virtual long FindMethod(const WCHAR_T* name) = 0;
  virtual const WCHAR_T* GetMethodName(long num, long lang) = 0;
  virtual long GetNParams(long num) = 0;
  virtual bool GetParamDefValue(long num, long param, tVariant* defValue) = 0;
  virtual bool HasRetVal(long num) = 0;
  virtual bool CallAsProc(long num, tVariant* params, long count) = 0;
  virtual bool CallAsFunc(long num, tVariant* result, tVariant* params, long count) = 0;
};

class LocaleBase {
 public:
  virtual ~LocaleBase() = default;
  virtual void SetLocale(const WCHAR_T* locale) = 0;
};

// The order of the bases counts as much as the order of functions: each base brings its own table
// pointer, and swapping two bases would swap the tables the platform reaches.
class IComponentBase : public IInitDoneBase, public ILanguageExtenderBase, public LocaleBase {
 public:
  ~IComponentBase() override = default;
};

// Capability value the platform announces to a component library.
enum AppCapabilities : int {
  eAppCapabilitiesInvalid = -1,
  eAppCapabilities1 = 1,
};

// The functions a component library exports, as the platform calls them.
extern "C" {
using GetClassNamesFn = const WCHAR_T* (*)();
using GetClassObjectFn = long (*)(const WCHAR_T* className, IComponentBase** component);
using DestroyObjectFn = long (*)(IComponentBase** component);
using SetPlatformCapabilitiesFn = AppCapabilities (*)(AppCapabilities capabilities);
}
