// The Android component "CAddInTAMSOEcr" (23 methods): every method is
// forwarded to the application's Java driver through CTamsoControl.
#pragma once

#include "addin/android/TamsoControl.h"
#include "platform/addin1c/AddInDefBase.h"
#include "platform/addin1c/ComponentBase.h"
#include "platform/addin1c/IMemoryManager.h"

#include <cstddef>
#include <cstdint>

class CAddInTAMSOEcr : public IComponentBase {
 public:
  static constexpr long kInfo = 3300;
  static constexpr long kMethodCount = 23;
  static constexpr size_t kDebugSize = 100000;

  CAddInTAMSOEcr();
  ~CAddInTAMSOEcr() override;

  CAddInTAMSOEcr(const CAddInTAMSOEcr&) = delete;
  CAddInTAMSOEcr& operator=(const CAddInTAMSOEcr&) = delete;

  bool Init(void* connection) override;
  bool setMemManager(void* memoryManager) override;
  long GetInfo() override;
  void Done() override;
  bool RegisterExtensionAs(WCHAR_T** extensionName) override;
  long GetNProps() override;
  long FindProp(const WCHAR_T* name) override;
  const WCHAR_T* GetPropName(long num, long lang) override;
  bool GetPropVal(long num, tVariant* value) override;
  bool SetPropVal(long num, tVariant* value) override;
  bool IsPropReadable(long num) override;
  bool IsPropWritable(long num) override;
  long GetNMethods() override;
  long FindMethod(const WCHAR_T* name) override;
  const WCHAR_T* GetMethodName(long num, long lang) override;
  long GetNParams(long num) override;
  bool GetParamDefValue(long num, long param, tVariant* defValue) override;
  bool HasRetVal(long num) override;
  bool CallAsProc(long num, tVariant* params, long count) override;
  bool CallAsFunc(long num, tVariant* result, tVariant* params, long count) override;
  void SetLocale(const WCHAR_T* locale) override;

  // Debug text: appended to the buffer; a text ending in a line feed passes the
  // buffer to the Java "debugMessage" and empties it.
  void logDebug(const char* text);
  void logDebug(int value);
  void logDebug(const unsigned char* bytes, size_t length);
  // Raises the external event "OnChange" of "CAddInTAMSOEcr" with data "_".
  void sendMessageFromEvent();
  void addError(uint32_t code, const wchar_t* source, const wchar_t* description, long scode);

  CTamsoControl& Driver() { return m_control; }
  const char* DebugBuffer() const { return m_debug; }

  // The least parameter count CallAsFunc needs for a method (0: none).
  static long MinParamCount(long num);

 private:
  WCHAR_T* platformString(const WCHAR_T* text, size_t units);
  bool dispatch(long num, tVariant* params, long count);

  char m_debug[kDebugSize] = {};
  size_t m_debugLen = 0;
  IAddInDefBaseEx* m_iConnect = nullptr;
  IMemoryManager* m_iMemory = nullptr;
  CTamsoControl m_control;
};
