// Value types of the 1C add-in interface: 2-byte characters and the variant.
#pragma once

#include <cstdint>
#include <cstring>

// The platform's 2-byte character (UTF-16, little-endian on this target).
using WCHAR_T = char16_t;

// Variant type codes.
using TYPEVAR = uint16_t;
enum : TYPEVAR {
  VTYPE_EMPTY = 0,
  VTYPE_I4 = 3,      // signed 32-bit integer
  VTYPE_R8 = 5,      // double
  VTYPE_PSTR = 8,    // narrow string with a byte length
  VTYPE_BOOL = 11,   // boolean
  VTYPE_PWSTR = 22,  // 2-byte string with a character count
};

// One value exchanged with the platform. String memory belongs to whoever
// allocated it through the platform's memory manager.
struct tVariant {
  union {
    int32_t lVal;
    double dblVal;
    bool bVal;
    struct {
      char* pstrVal;
      uint32_t strLen;
    };
    struct {
      WCHAR_T* pwstrVal;
      uint32_t wstrLen;
    };
  };
  TYPEVAR vt;
};

// Resets a variant to empty.
inline void tVarInit(tVariant* v) {
  if (v) std::memset(v, 0, sizeof *v);
}
