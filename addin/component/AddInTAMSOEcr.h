// The 1C component "CAddInTAMSOEcr": the payment-terminal driver interface of
// the platform over CTAMSOEcrControl, on the shared component frame.
#pragma once

#include "addin/driver/TAMSOEcrControl.h"
#include "addin/frame/AddInFrame.h"

#include <clocale>
#include <cstdint>

class CAddInTAMSOEcr : public AddInFrame {
 public:
  static constexpr long kMethodCount = 26;

  CAddInTAMSOEcr();
  ~CAddInTAMSOEcr() override;

  CAddInTAMSOEcr(const CAddInTAMSOEcr&) = delete;
  CAddInTAMSOEcr& operator=(const CAddInTAMSOEcr&) = delete;

  // ILanguageExtenderBase
  long FindMethod(const WCHAR_T* name) override;
  const WCHAR_T* GetMethodName(long num, long lang) override;
  long GetNParams(long num) override;
  bool CallAsFunc(long num, tVariant* result, tVariant* params, long count) override;

  CTAMSOEcrControl& Driver() { return m_driver; }

  // The method tables (English, Russian) and parameter counts.
  static const wchar_t* const* MethodNames(long lang);
  static long ParamCount(long num);

 private:
  // A copy of text in platform memory as a 2-byte string; null when refused.
  WCHAR_T* platformString(const wchar_t* text);
  void useLocale(const std::string& name) override;
  bool dispatch(long num, tVariant* params, long count);

  CTAMSOEcrControl m_driver;
  // Locale of the frame's conversions (none: the process's locale).
  locale_t m_locale = static_cast<locale_t>(0);
};

// Index of the first exact match of name in the table of count names, or -1.
long findName(const wchar_t* const* names, const wchar_t* name, long count);
