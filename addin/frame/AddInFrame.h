// The frame both 1C components "CAddInTAMSOEcr" build on (the Linux one over
// the driver, the Android one over the Java driver): the platform's
// connection and memory manager, the extension name "TAMSOEcr", no
// properties, the method count, the error report and platform copies of
// texts. A component adds its method tables, its calls and its locale, and
// overrides the few answers in which its platform differs.
#pragma once

#include "platform/addin1c/AddInDefBase.h"
#include "platform/addin1c/ComponentBase.h"
#include "platform/addin1c/IMemoryManager.h"

#include <cstddef>
#include <cstdint>
#include <string>

class AddInFrame : public IComponentBase {
 public:
  static constexpr long kInfo = 3300;

  ~AddInFrame() override = default;
  AddInFrame(const AddInFrame&) = delete;
  AddInFrame& operator=(const AddInFrame&) = delete;

  // IInitDoneBase
  bool Init(void* connection) override;
  bool setMemManager(void* memoryManager) override;
  long GetInfo() override;
  void Done() override;
  // ILanguageExtenderBase: the extension name, no properties, the methods' count.
  bool RegisterExtensionAs(WCHAR_T** extensionName) override;
  long GetNProps() override;
  long FindProp(const WCHAR_T* name) override;
  const WCHAR_T* GetPropName(long num, long lang) override;
  bool GetPropVal(long num, tVariant* value) override;
  bool SetPropVal(long num, tVariant* value) override;
  bool IsPropReadable(long num) override;
  bool IsPropWritable(long num) override;
  long GetNMethods() override;
  bool GetParamDefValue(long num, long param, tVariant* defValue) override;
  bool HasRetVal(long num) override;
  bool CallAsProc(long num, tVariant* params, long count) override;
  // LocaleBase: hands the locale's name, as UTF-8, to useLocale.
  void SetLocale(const WCHAR_T* locale) override;

  // Hands an error to the platform connection's error report.
  void addError(uint32_t code, const wchar_t* source, const wchar_t* description, long scode);

 protected:
  explicit AddInFrame(long methodCount) : m_methodCount(methodCount) {}

  // A copy of units 2-byte characters of text, terminated, in platform memory;
  // null when there is no text or no memory manager, or the memory is refused.
  WCHAR_T* platformString(const WCHAR_T* text, size_t units);

  // The platform's locale name (SetLocale).
  virtual void useLocale(const std::string& name) = 0;

  // A method's answer: its success as a truth value (result may be null).
  static void answerSuccess(tVariant* result, bool ok);

  IAddInDefBase* connection() const { return m_iConnect; }
  void forgetConnection() { m_iConnect = nullptr; }
  IMemoryManager* memory() const { return m_iMemory; }

 private:
  const long m_methodCount;
  IAddInDefBase* m_iConnect = nullptr;
  IMemoryManager* m_iMemory = nullptr;
};
