// The Android component "CAddInTAMSOEcr" (23 methods) on the shared component
// frame: every method is forwarded to the application's Java driver through
// CTamsoControl.
#pragma once

#include "addin/android/TamsoControl.h"
#include "addin/frame/AddInFrame.h"

#include <cstddef>
#include <cstdint>

class CAddInTAMSOEcr : public AddInFrame {
 public:
  static constexpr long kMethodCount = 23;
  static constexpr size_t kDebugSize = 100000;

  CAddInTAMSOEcr();
  ~CAddInTAMSOEcr() override;

  CAddInTAMSOEcr(const CAddInTAMSOEcr&) = delete;
  CAddInTAMSOEcr& operator=(const CAddInTAMSOEcr&) = delete;

  // Where the Android platform answers otherwise than the frame: the Java
  // driver gets the connection, Done forgets it, a property write and a
  // procedure call report success, a default value is emptied.
  bool Init(void* connection) override;
  void Done() override;
  bool SetPropVal(long num, tVariant* value) override;
  bool GetParamDefValue(long num, long param, tVariant* defValue) override;
  bool CallAsProc(long num, tVariant* params, long count) override;

  long FindMethod(const WCHAR_T* name) override;
  const WCHAR_T* GetMethodName(long num, long lang) override;
  long GetNParams(long num) override;
  bool CallAsFunc(long num, tVariant* result, tVariant* params, long count) override;

  // Debug text: appended to the buffer; a text ending in a line feed passes the
  // buffer to the Java "debugMessage" and empties it.
  void logDebug(const char* text);
  void logDebug(int value);
  void logDebug(const unsigned char* bytes, size_t length);
  // Raises the external event "OnChange" of "CAddInTAMSOEcr" with data "_".
  void sendMessageFromEvent();

  CTamsoControl& Driver() { return m_control; }
  const char* DebugBuffer() const { return m_debug; }

  // The least parameter count CallAsFunc needs for a method (0: none).
  static long MinParamCount(long num);

 private:
  bool dispatch(long num, tVariant* params, long count);
  void useLocale(const std::string& name) override;

  char m_debug[kDebugSize] = {};
  size_t m_debugLen = 0;
  CTamsoControl m_control;
};
