// The 1C component "CAddInTAMSOEcr": the payment-terminal driver interface of
// the platform over CTAMSOEcrControl.
#pragma once

#include "addin/driver/TAMSOEcrControl.h"
#include "platform/addin1c/AddInDefBase.h"
#include "platform/addin1c/ComponentBase.h"
#include "platform/addin1c/IMemoryManager.h"

#include <clocale>
#include <cstdint>

class CAddInTAMSOEcr : public IComponentBase {
 public:
  static constexpr long kInfo = 3300;
  static constexpr long kMethodCount = 26;

  CAddInTAMSOEcr();
  ~CAddInTAMSOEcr() override;

  CAddInTAMSOEcr(const CAddInTAMSOEcr&) = delete;
  CAddInTAMSOEcr& operator=(const CAddInTAMSOEcr&) = delete;

  // IInitDoneBase
  bool Init(void* connection) override;
  bool setMemManager(void* memoryManager) override;
  long GetInfo() override;
  void Done() override;
  // ILanguageExtenderBase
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
  // LocaleBase
  void SetLocale(const WCHAR_T* locale) override;

  // Hands an error to the platform connection's error report.
  void addError(uint32_t code, const wchar_t* source, const wchar_t* description, long scode);

  CTAMSOEcrControl& Driver() { return m_driver; }

  // The method tables (English, Russian) and parameter counts.
  static const wchar_t* const* MethodNames(long lang);
  static long ParamCount(long num);

 private:
  // A copy of text in platform memory as a 2-byte string; null when refused.
  WCHAR_T* platformString(const wchar_t* text);
  bool dispatch(long num, tVariant* params, long count);

  CTAMSOEcrControl m_driver;
  IAddInDefBase* m_iConnect = nullptr;
  IMemoryManager* m_iMemory = nullptr;
  // Locale of the frame's conversions (none: the process's locale).
  locale_t m_locale = static_cast<locale_t>(0);
};

// Index of the first exact match of name in the table of count names, or -1.
long findName(const wchar_t* const* names, const wchar_t* name, long count);
