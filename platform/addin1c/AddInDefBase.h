// The platform connection handed to a component's Init.
#pragma once

#include "platform/addin1c/addin_types.h"

// Identifiers of the extra interfaces a connection may offer.
enum Interfaces {
  eIAndroidComponentHelper = 2,
};

// Base of every extra interface.
class IInterface {
 public:
  virtual ~IInterface() = default;
};

class IAddInDefBase {
 public:
  virtual ~IAddInDefBase() = default;
  // Error report: a code, its source and description texts, a further code.
  virtual bool AddError(unsigned short code, const WCHAR_T* source, const WCHAR_T* description,
                        long scode) = 0;
  // Depth of the external-event buffer.
  virtual bool SetEventBufferDepth(long depth) = 0;
  virtual long GetEventBufferDepth() = 0;
  // Raises an external event.
  virtual bool ExternalEvent(const WCHAR_T* source, const WCHAR_T* message,
                             const WCHAR_T* data) = 0;
};

class IAddInDefBaseEx : public IAddInDefBase {
 public:
  // The interface with the identifier, or null when the platform has none.
  virtual IInterface* GetInterface(Interfaces id) = 0;
};
