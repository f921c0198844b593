/*
 * Keeps the two pointers the platform hands over and gives the answers that do not depend on a
 * component's own methods. Init and setMemManager store the connection and the memory manager.
 * platformString works only with a memory manager, so RegisterExtensionAs fails until one is set,
 * while addError does nothing without a connection. SetLocale and addError convert text between
 * encodings and stop exceptions there, so none crosses into the platform.
 */
#include "addin/frame/AddInFrame.h"

#include "platform/addin1c/wchar_conv.h"

#include <cstring>
#include <cwchar>
#include <string>

namespace {

const WCHAR_T kExtensionName[] = u"TAMSOEcr";

}  // namespace

bool AddInFrame::Init(void* connection) {
  m_iConnect = static_cast<IAddInDefBase*>(connection);
  return m_iConnect != nullptr;
}

bool AddInFrame::setMemManager(void* memoryManager) {
  m_iMemory = static_cast<IMemoryManager*>(memoryManager);
  return m_iMemory != nullptr;
}

long AddInFrame::GetInfo() { return kInfo; }

void AddInFrame::Done() {}

// Exactly units characters are read, so text needs no terminator of its own. For the 8 characters
// of "TAMSOEcr" it asks for 18 bytes, copies 16 and sets the last 2 to zero.
WCHAR_T* AddInFrame::platformString(const WCHAR_T* text, size_t units) {
  if (!m_iMemory || !text) return nullptr;
  const size_t bytes = (units + 1) * sizeof(WCHAR_T);
  void* p = nullptr;
  if (!m_iMemory->AllocMemory(&p, static_cast<unsigned long>(bytes)) || !p) return nullptr;
  std::memcpy(p, text, bytes - sizeof(WCHAR_T));
  static_cast<WCHAR_T*>(p)[units] = 0;
  return static_cast<WCHAR_T*>(p);
}

bool AddInFrame::RegisterExtensionAs(WCHAR_T** extensionName) {
  if (!extensionName) return false;
  WCHAR_T* name = platformString(kExtensionName, addin1c::shortWcharLen(kExtensionName));
  // The caller's pointer is written only once the copy exists, so a failure leaves it as it was.
  if (!name) return false;
  *extensionName = name;
  return true;
}

long AddInFrame::GetNProps() { return 0; }
long AddInFrame::FindProp(const WCHAR_T*) { return -1; }
const WCHAR_T* AddInFrame::GetPropName(long, long) { return nullptr; }
bool AddInFrame::GetPropVal(long, tVariant*) { return false; }
bool AddInFrame::SetPropVal(long, tVariant*) { return false; }
bool AddInFrame::IsPropReadable(long) { return false; }
bool AddInFrame::IsPropWritable(long) { return false; }

long AddInFrame::GetNMethods() { return m_methodCount; }

bool AddInFrame::GetParamDefValue(long, long, tVariant*) { return false; }

bool AddInFrame::HasRetVal(long) { return true; }

bool AddInFrame::CallAsProc(long, tVariant*, long) { return false; }

void AddInFrame::SetLocale(const WCHAR_T* locale) {
  if (!locale) return;
  try {
    // The call to useLocale is inside the try as well, so an exception from a component's override
    // also ends here.
    useLocale(addin1c::shortWcharToUtf8(locale, addin1c::shortWcharLen(locale)));
  } catch (...) {
  }
}

void AddInFrame::answerSuccess(tVariant* result, bool ok) {
  if (!result) return;
  tVarInit(result);
  result->vt = VTYPE_BOOL;
  result->bVal = ok;
}

ADDIN_CALLS_PLATFORM void AddInFrame::addError(uint32_t code, const wchar_t* source,
                                               const wchar_t* description, long scode) {
  if (!m_iConnect) return;
  try {
    // A null text is passed on as an empty one. Both converted strings are locals that live until
    // AddError returns.
    const std::u16string src = addin1c::toShortWchar(source ? source : L"", source ? std::wcslen(source) : 0);
    const std::u16string descr =
        addin1c::toShortWchar(description ? description : L"", description ? std::wcslen(description) : 0);
    m_iConnect->AddError(static_cast<unsigned short>(code), src.c_str(), descr.c_str(), scode);
  } catch (...) {
  }
}
