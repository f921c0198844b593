#include "addin/component/CVariant.h"

#include "platform/addin1c/wchar_conv.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>

namespace {

// A double truncated toward zero, held within the 32-bit range (NaN gives 0).
int32_t truncateToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Length of narrow text: up to a terminating zero, at most n bytes.
size_t boundedLen(const char* s, size_t n) {
  const void* z = std::memchr(s, 0, n);
  return z ? static_cast<size_t>(static_cast<const char*>(z) - s) : n;
}

}  // namespace

CVariant::CVariant(tVariant* var) : m_pVar(var) {}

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
    if (pos + len > kCharsSize - 1) break;
    pos += len;
  }
  std::memcpy(m_szChars, text, pos);
  m_szChars[pos] = 0;
}

void CVariant::LoadFromVariant() {
  if (!m_pVar) return;
  char buf[64];
  switch (m_pVar->vt) {
    case VTYPE_I4:
      m_nInt = m_pVar->lVal;
      m_bBool = m_nInt != 0;
      m_dDouble = m_nInt;
      snprintf(buf, sizeof buf, "%d", m_nInt);
      setChars(buf, strlen(buf));
      m_sString = m_szChars;
      break;
    case VTYPE_R8: {
      m_dDouble = m_pVar->dblVal;
      m_nInt = truncateToInt(m_dDouble);
      int n = snprintf(nullptr, 0, "%.2lf", m_dDouble);
      std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
      if (n > 0) snprintf(text.data(), text.size() + 1, "%.2lf", m_dDouble);
      setChars(text.data(), text.size());
      m_sString = m_szChars;
      break;
    }
    case VTYPE_PSTR:
      if (m_pVar->pstrVal)
        setChars(m_pVar->pstrVal, boundedLen(m_pVar->pstrVal, m_pVar->strLen));
      else
        m_szChars[0] = 0;
      m_sString = m_szChars;
      break;
    case VTYPE_BOOL:
      m_bBool = m_pVar->bVal;
      m_nInt = m_bBool ? 1 : 0;
      setChars(m_bBool ? "true" : "false", m_bBool ? 4 : 5);
      m_sString = m_szChars;
      break;
    case VTYPE_PWSTR: {
      m_szChars[0] = 0;
      if (!m_pVar->pwstrVal) break;
      const std::wstring wide = addin1c::fromShortWchar(m_pVar->pwstrVal, m_pVar->wstrLen);
      size_t pos = 0;
      char one[MB_LEN_MAX];
      std::mbstate_t st{};
      for (wchar_t wc : wide) {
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
      break;
    }
    default:
      break;
  }
}

int32_t& CVariant::GetInt() {
  m_nOutput = kInt;
  return m_nInt;
}

double& CVariant::GetDouble() {
  m_nOutput = kDouble;
  return m_dDouble;
}

char (&CVariant::GetChars())[CVariant::kCharsSize] {
  m_nOutput = kChars;
  return m_szChars;
}

bool& CVariant::GetBool() {
  m_nOutput = kBool;
  return m_bBool;
}

std::string& CVariant::GetString() {
  m_nOutput = kString;
  return m_sString;
}

bool CVariant::saveNarrow(IMemoryManager* memory, const char* text, size_t n, bool terminator) {
  if (!memory || n > UINT32_MAX - 1) return false;
  // An empty text still gets one byte, so the platform never sees a zero-size block.
  size_t bytes = n + (terminator || n == 0 ? 1 : 0);
  void* p = nullptr;
  if (!memory->AllocMemory(&p, static_cast<unsigned long>(bytes)) || !p) return false;
  std::memcpy(p, text, n);
  if (bytes > n) static_cast<char*>(p)[n] = 0;
  tVarInit(m_pVar);
  m_pVar->vt = VTYPE_PSTR;
  m_pVar->pstrVal = static_cast<char*>(p);
  m_pVar->strLen = static_cast<uint32_t>(n);
  return true;
}

bool CVariant::SaveToVariant(IMemoryManager* memory) {
  if (!m_pVar) return false;
  switch (m_nOutput) {
    case kInt:
      tVarInit(m_pVar);
      m_pVar->vt = VTYPE_I4;
      m_pVar->lVal = m_nInt;
      return true;
    case kDouble:
      tVarInit(m_pVar);
      m_pVar->vt = VTYPE_R8;
      m_pVar->dblVal = m_dDouble;
      return true;
    case kChars:
      return saveNarrow(memory, m_szChars, strnlen(m_szChars, kCharsSize), false);
    case kBool:
      tVarInit(m_pVar);
      m_pVar->vt = VTYPE_BOOL;
      m_pVar->bVal = m_bBool;
      return true;
    case kString: {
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
      if (!valid) return saveNarrow(memory, s, n, true);
      const std::u16string units = addin1c::toShortWchar(wide);
      if (units.size() > UINT32_MAX / 2 - 1) return false;
      void* p = nullptr;
      const size_t bytes = (units.size() + 1) * sizeof(WCHAR_T);
      if (!memory->AllocMemory(&p, static_cast<unsigned long>(bytes)) || !p) return false;
      std::memcpy(p, units.c_str(), bytes);
      tVarInit(m_pVar);
      m_pVar->vt = VTYPE_PWSTR;
      m_pVar->pwstrVal = static_cast<WCHAR_T*>(p);
      m_pVar->wstrLen = static_cast<uint32_t>(units.size());
      return true;
    }
    default:
      return false;
  }
}

void CVariant::newCVariant(tVariant* params, long count, CVariant*** result) {
  if (!result) return;
  *result = nullptr;
  if (count <= 0) return;
  auto wrappers = std::make_unique<CVariant*[]>(static_cast<size_t>(count));
  long made = 0;
  try {
    for (; made < count; ++made) wrappers[made] = new CVariant(params ? &params[made] : nullptr);
  } catch (...) {
    for (long i = 0; i < made; ++i) delete wrappers[i];
    throw;
  }
  *result = wrappers.release();
}

void CVariant::deleteCVariant(long count, CVariant** wrappers) {
  if (!wrappers) return;
  for (long i = 0; i < count; ++i) delete wrappers[i];
  delete[] wrappers;
}
