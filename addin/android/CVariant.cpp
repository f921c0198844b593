/*
 * Fills a parameter's character buffer from narrow or wide platform text and saves it back as
 * narrow text; the buffer stays zero-terminated and over-long input is cut.
 */
#include "addin/android/CVariant.h"

#include "platform/addin1c/wchar_conv.h"

#include <cstring>

// Each wrapper allocates the full view, so a call with 11 parameters takes 22000000 bytes while it
// runs.
CVariant::CVariant(tVariant* var) : AddInVariant(var), m_pChars(new char[kTextSize]) { m_pChars[0] = 0; }

void CVariant::loadText(const char* text, size_t n) {
  // One byte is kept for the terminator, and utf8Prefix avoids splitting a multi-byte character.
  const size_t len = addin1c::utf8Prefix(text, n, kTextSize - 1);
  std::memcpy(m_pChars.get(), text, len);
  m_pChars[len] = 0;
}

void CVariant::loadWide(const WCHAR_T* text, uint32_t count) {
  if (!text) {
    m_pChars[0] = 0;
    return;
  }
  // Up to an embedded zero, at most the character count.
  size_t units = 0;
  while (units < count && text[units]) ++units;
  addin1c::shortWcharToUtf8(text, units, m_pChars.get(), kTextSize);
}

char* CVariant::GetChars() {
  selectOutput(kChars);
  return m_pChars.get();
}

bool CVariant::saveText(IMemoryManager* memory) {
  return saveNarrow(memory, m_pChars.get(), strnlen(m_pChars.get(), kTextSize), false);
}
