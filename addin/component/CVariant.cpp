/*
 * Converts text between the platform's variant and the two views of the wrapper, using the locale
 * of the calling thread. Loading fills the character buffer first and copies the string from it,
 * so both views hold the same text, cut at the buffer's size. Whichever getter was called last
 * decides what saveText writes: the buffer goes back as narrow text, the string as 2-byte text.
 */
#include "addin/component/CVariant.h"

#include "platform/addin1c/wchar_conv.h"

#include <climits>
#include <cstring>
#include <cwchar>

void CVariant::setChars(const char* text, size_t n) {
  // Cut before a character that would not fit, by the thread's locale.
  size_t pos = 0;
  std::mbstate_t st{};
  while (pos < n) {
    size_t len = std::mbrlen(text + pos, n - pos, &st);
    if (len == 0 || len == static_cast<size_t>(-1) || len == static_cast<size_t>(-2)) {
      len = 1;  // a byte the locale does not accept stands for itself
      st = std::mbstate_t{};
    }
    // One byte is kept for the terminator. At position 19998 a two-byte character would end at
    // 20000, past the limit of 19999, so the text stops before it.
    if (pos + len > kCharsSize - 1) break;
    pos += len;
  }
  std::memcpy(m_szChars, text, pos);
  m_szChars[pos] = 0;
}

void CVariant::loadText(const char* text, size_t n) {
  setChars(text, n);
  m_sString = m_szChars;
}

void CVariant::loadWide(const WCHAR_T* text, uint32_t units) {
  m_szChars[0] = 0;
  if (!text) return;
  const std::wstring wide = addin1c::fromShortWchar(text, units);
  size_t pos = 0;
  char one[MB_LEN_MAX];
  std::mbstate_t st{};
  for (wchar_t wc : wide) {
    // An embedded zero unit ends the text, whatever length the variant gave.
    if (wc == 0) break;
    size_t len = std::wcrtomb(one, wc, &st);
    if (len == static_cast<size_t>(-1)) {  // not representable in the locale
      one[0] = '?';
      len = 1;
      st = std::mbstate_t{};
    }
    if (pos + len > kCharsSize - 1) break;
    std::memcpy(m_szChars + pos, one, len);
    pos += len;
  }
  m_szChars[pos] = 0;
  m_sString = m_szChars;
}

char (&CVariant::GetChars())[CVariant::kCharsSize] {
  selectOutput(kChars);
  return m_szChars;
}

std::string& CVariant::GetString() {
  selectOutput(kString);
  return m_sString;
}

bool CVariant::saveText(IMemoryManager* memory) {
  if (GetOutputKind() == kChars)
    return saveNarrow(memory, m_szChars, strnlen(m_szChars, kCharsSize), false);
  if (!memory) return false;
  // Narrow to wide by the thread's locale, at most kMaxWide characters.
  const char* s = m_sString.c_str();
  const size_t n = strlen(s);
  std::wstring wide;
  std::mbstate_t st{};
  size_t pos = 0;
  bool valid = true;
  while (pos < n && wide.size() < kMaxWide) {
    wchar_t wc;
    size_t len = std::mbrtowc(&wc, s + pos, n - pos, &st);
    if (len == static_cast<size_t>(-1) || len == static_cast<size_t>(-2)) {
      valid = false;
      break;
    }
    if (len == 0) break;
    wide.push_back(wc);
    pos += len;
  }
  // Bytes the locale cannot read are handed back unchanged as narrow text, so the answer is not
  // lost.
  if (!valid) return saveNarrow(memory, s, n, true);
  const std::u16string units = addin1c::toShortWchar(wide);
  if (units.size() > UINT32_MAX / 2 - 1) return false;
  void* p = nullptr;
  const size_t bytes = (units.size() + 1) * sizeof(WCHAR_T);
  // Memory is obtained before the variant is touched: if it is refused, the caller's value stays
  // as it was.
  if (!memory->AllocMemory(&p, static_cast<unsigned long>(bytes)) || !p) return false;
  std::memcpy(p, units.c_str(), bytes);
  tVarInit(m_pVar);
  m_pVar->vt = VTYPE_PWSTR;
  m_pVar->pwstrVal = static_cast<WCHAR_T*>(p);
  // The length leaves out the terminator, although the block has room for it.
  m_pVar->wstrLen = static_cast<uint32_t>(units.size());
  return true;
}
