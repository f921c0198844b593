/*
 * Turns one platform variant into integer, double, truth and text views and writes one of them
 * back. LoadFromVariant chooses by the variant's type and leaves text to the loadText and loadWide
 * of the derived class. Each getter hands out a reference and marks its view as the output, so the
 * last selection decides what SaveToVariant writes. A value changed through such a reference is
 * not carried over to the other views.
 */
#include "addin/frame/AddInVariant.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// A double truncated toward zero, held within the 32-bit range (NaN gives 0).
int32_t truncateToInt(double v) {
  // NaN compares false with both limits, so it needs its own test, and the limits come before the
  // cast because casting a value out of range is undefined. 2.9 gives 2, -2.9 gives -2 and 3e9
  // gives 2147483647.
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

void AddInVariant::LoadFromVariant() {
  if (!m_pVar) return;
  char buf[400];  // "%.2lf" of any double: at most 309 digits before the point
  switch (m_pVar->vt) {
    case VTYPE_I4:
      m_nInt = m_pVar->lVal;
      m_bBool = m_nInt != 0;
      m_dDouble = m_nInt;
      snprintf(buf, sizeof buf, "%d", m_nInt);
      loadText(buf, strlen(buf));
      break;
    case VTYPE_R8:
      // 150.5 gives the integer 150 and, where the locale's decimal sign is a point, the text
      // "150.50".
      m_dDouble = m_pVar->dblVal;
      m_nInt = truncateToInt(m_dDouble);
      snprintf(buf, sizeof buf, "%.2lf", m_dDouble);
      loadText(buf, strlen(buf));
      break;
    // Text is not parsed into a number here.
    case VTYPE_PSTR:
      if (m_pVar->pstrVal)
        loadText(m_pVar->pstrVal, boundedLen(m_pVar->pstrVal, m_pVar->strLen));
      else
        loadText("", 0);
      break;
    case VTYPE_BOOL:
      m_bBool = m_pVar->bVal;
      m_nInt = m_bBool ? 1 : 0;
      loadText(m_bBool ? "true" : "false", m_bBool ? 4 : 5);
      break;
    case VTYPE_PWSTR:
      loadWide(m_pVar->pwstrVal, m_pVar->wstrLen);
      break;
    default:
      break;
  }
}

int32_t& AddInVariant::GetInt() {
  m_nOutput = kInt;
  return m_nInt;
}

double& AddInVariant::GetDouble() {
  m_nOutput = kDouble;
  return m_dDouble;
}

bool& AddInVariant::GetBool() {
  m_nOutput = kBool;
  return m_bBool;
}

bool AddInVariant::saveNarrow(IMemoryManager* memory, const char* text, size_t n, bool terminator) {
  // The limit leaves room for the extra byte within 32 bits.
  if (!memory || n > UINT32_MAX - 1) return false;
  // Three bytes of text take 3 bytes, or 4 with a terminator, and strLen is 3 either way.
  size_t bytes = n + (terminator || n == 0 ? 1 : 0);
  void* p = nullptr;
  if (!memory->AllocMemory(&p, static_cast<unsigned long>(bytes)) || !p) return false;
  std::memcpy(p, text, n);
  if (bytes > n) static_cast<char*>(p)[n] = 0;
  // The variant is reset only after the allocation has succeeded, which keeps it untouched on
  // failure.
  tVarInit(m_pVar);
  m_pVar->vt = VTYPE_PSTR;
  m_pVar->pstrVal = static_cast<char*>(p);
  m_pVar->strLen = static_cast<uint32_t>(n);
  return true;
}

bool AddInVariant::SaveToVariant(IMemoryManager* memory) {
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
    case kChars:
    case kString:
      return saveText(memory);
    // Reached when no view was selected: the variant stays as it was.
    default:
      return false;
  }
}
