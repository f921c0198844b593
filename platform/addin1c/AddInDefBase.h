// The platform connection handed to a component's Init, in the platform's slot
// order.
#pragma once

#include "platform/addin1c/addin_types.h"

// Marks a function that calls the platform's objects: they come from the
// platform's binary, whose type information the sanitizer cannot know.
#if defined(__clang__) || defined(__GNUC__)
#define ADDIN_CALLS_PLATFORM __attribute__((no_sanitize("vptr")))
#else
#define ADDIN_CALLS_PLATFORM
#endif

// Identifiers of the extra interfaces a connection may offer.
enum Interfaces {
  eIMsgBox = 0,
  eIPlatformInfo = 1,
  eIAndroidComponentHelper = 2,  // Android only
};

// Base of every extra interface: an empty record without virtual functions, so
// an interface's own functions take its first slots.
struct IInterface {};

class IAddInDefBase {
 public:
  virtual ~IAddInDefBase() = default;
  // Error report: a code, its source and description texts, a further code.
  virtual bool AddError(unsigned short code, const WCHAR_T* source, const WCHAR_T* description,
                        long scode) = 0;
  // Reads a saved value of the component's profile.
  virtual bool Read(WCHAR_T* propName, tVariant* value, long* errCode, WCHAR_T** errDescriptor) = 0;
  // Saves a value to the component's profile.
  virtual bool Write(WCHAR_T* propName, tVariant* value) = 0;
  virtual bool RegisterProfileAs(WCHAR_T* profileName) = 0;
  // Depth of the external-event buffer.
  virtual bool SetEventBufferDepth(long depth) = 0;
  virtual long GetEventBufferDepth() = 0;
  // Raises an external event.
  virtual bool ExternalEvent(WCHAR_T* source, WCHAR_T* message, WCHAR_T* data) = 0;
  virtual void CleanEventBuffer() = 0;
  virtual bool SetStatusLine(WCHAR_T* text) = 0;
  virtual void ResetStatusLine() = 0;
};

class IAddInDefBaseEx : public IAddInDefBase {
 public:
  // The interface with the identifier, or null when the platform has none.
  virtual IInterface* GetInterface(Interfaces id) = 0;
};
