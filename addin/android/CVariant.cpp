#include "addin/android/CVariant.h"

#include "platform/addin1c/wchar_conv.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

int32_t truncateToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

CVariant::CVariant(tVariant* var) : m_pVar(var), m_pChars(new char[kTextSize]) { m_pChars[0] = 0; }

void CVariant::setChars(const char* text, size_t n) {
  const size_t len = addin1c::utf8Prefix(text, n, kTextSize - 1);
  std::memcpy(m_pChars.get(), text, len);
  m_pChars[len] = 0;
}

void CVariant::LoadFromVariant() {
  if (!m_pVar) return;
  char buf[400];
  switch (m_pVar->vt) {
    case VTYPE_I4:
      m_nInt = m_pVar->lVal;
      m_bBool = m_nInt != 0;
      m_dDouble = m_nInt;
      snprintf(buf, sizeof buf, "%d", m_nInt);
      setChars(buf, strlen(buf));
      break;
    case VTYPE_R8:
      m_dDouble = m_pVar->dblVal;
      m_nInt = truncateToInt(m_dDouble);
      snprintf(buf, sizeof buf, "%.2lf", m_dDouble);  // at most 309 digits before the point
      setChars(buf, strlen(buf));
      break;
    case VTYPE_PSTR:
      if (m_pVar->pstrVal) {
        const void* z = std::memchr(m_pVar->pstrVal, 0, m_pVar->strLen);
        const size_t n = z ? static_cast<size_t>(static_cast<const char*>(z) - m_pVar->pstrVal)
                           : m_pVar->strLen;
        setChars(m_pVar->pstrVal, n);
      } else {
        m_pChars[0] = 0;
      }
      break;
    case VTYPE_BOOL:
      m_bBool = m_pVar->bVal;
      m_nInt = m_bBool ? 1 : 0;
      setChars(m_bBool ? "true" : "false", m_bBool ? 4 : 5);
      break;
    case VTYPE_PWSTR:
      if (!m_pVar->pwstrVal) {
        m_pChars[0] = 0;
        break;
      }
      {
        // Up to an embedded zero, at most the character count.
        size_t units = 0;
        while (units < m_pVar->wstrLen && m_pVar->pwstrVal[units]) ++units;
        addin1c::shortWcharToUtf8(m_pVar->pwstrVal, units, m_pChars.get(), kTextSize);
      }
      break;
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

char* CVariant::GetChars() {
  m_nOutput = kChars;
  return m_pChars.get();
}

bool& CVariant::GetBool() {
  m_nOutput = kBool;
  return m_bBool;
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
    case kBool:
      tVarInit(m_pVar);
      m_pVar->vt = VTYPE_BOOL;
      m_pVar->bVal = m_bBool;
      return true;
    case kChars: {
      if (!memory) return false;
      const size_t n = strnlen(m_pChars.get(), kTextSize);
      // An empty text still gets one byte, so the platform never sees a zero-size block.
      void* p = nullptr;
      if (!memory->AllocMemory(&p, static_cast<unsigned long>(n ? n : 1)) || !p) return false;
      std::memcpy(p, m_pChars.get(), n);
      if (n == 0) static_cast<char*>(p)[0] = 0;
      tVarInit(m_pVar);
      m_pVar->vt = VTYPE_PSTR;
      m_pVar->pstrVal = static_cast<char*>(p);
      m_pVar->strLen = static_cast<uint32_t>(n);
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
