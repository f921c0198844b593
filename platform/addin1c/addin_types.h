// Value types of the 1C add-in interface: the platform's character and the
// variant, laid out as the platform lays them out on each target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>

// The platform's character: 2 bytes (UTF-16, little-endian) on Linux and
// Android, the compiler's wchar_t on Windows.
#if defined(_WIN32)
using WCHAR_T = wchar_t;
#else
using WCHAR_T = char16_t;
#endif
static_assert(sizeof(WCHAR_T) == 2, "the platform's characters are 2 bytes");

// Variant type codes.
using TYPEVAR = unsigned short;
enum : TYPEVAR {
  VTYPE_EMPTY = 0,
  VTYPE_I4 = 3,      // signed 32-bit integer
  VTYPE_R8 = 5,      // double
  VTYPE_PSTR = 8,    // narrow string with a byte length
  VTYPE_BOOL = 11,   // boolean
  VTYPE_PWSTR = 22,  // 2-byte string with a character count
};

// A 16-byte interface identifier.
struct IID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};

using DATE = double;

// One value exchanged with the platform: a union of every value form, then the
// element count and the type. String memory belongs to whoever allocated it
// through the platform's memory manager. Parameter arrays are arrays of this
// record.
struct tVariant {
  union {
    int8_t i8Val;
    int16_t shortVal;
    int32_t lVal;
    int intVal;
    unsigned int uintVal;
    int64_t llVal;
    uint8_t ui8Val;
    uint16_t ushortVal;
    uint32_t ulVal;
    uint64_t ullVal;
    int32_t errCode;
    long hRes;
    float fltVal;
    double dblVal;
    bool bVal;
    char chVal;
    wchar_t wchVal;
    DATE date;
    IID IDVal;
    struct tVariant* pvarVal;
    struct tm tmVal;
    struct {
      void* pInterfaceVal;
      IID InterfaceID;
    };
    struct {
      char* pstrVal;
      uint32_t strLen;  // bytes
    };
    struct {
      WCHAR_T* pwstrVal;
      uint32_t wstrLen;  // characters
    };
  };
  uint32_t cbElements;
  TYPEVAR vt;
};

// The platform's layout, per target.
#if defined(_WIN64)
static_assert(sizeof(tVariant) == 48 && offsetof(tVariant, cbElements) == 40 &&
                  offsetof(tVariant, vt) == 44,
              "tVariant layout (Windows x64)");
#elif defined(__x86_64__) || defined(__aarch64__)
static_assert(sizeof(tVariant) == 64 && offsetof(tVariant, cbElements) == 56 &&
                  offsetof(tVariant, vt) == 60,
              "tVariant layout (Linux x86-64, Android AArch64)");
#elif defined(__i386__)
static_assert(sizeof(tVariant) == 52 && offsetof(tVariant, cbElements) == 44 &&
                  offsetof(tVariant, vt) == 48,
              "tVariant layout (Linux i386)");
#endif

// Resets a variant to empty.
inline void tVarInit(tVariant* v) {
  if (v) std::memset(static_cast<void*>(v), 0, sizeof *v);
}
