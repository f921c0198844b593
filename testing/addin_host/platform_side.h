// The platform's side of the 1C add-in interface as this stand-in host lays it
// out, written from the platform's published layout and kept apart from the
// add-in's own headers, so a slip in those shows up as a failing test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace addinhost::platform {

// A variant: a union of every value form, then a 32-bit element count and a
// 16-bit type, padded to the union's alignment.
#if defined(_WIN64)
constexpr size_t kVariantSize = 48, kElementsAt = 40, kTypeAt = 44;
#elif defined(__x86_64__) || defined(__aarch64__)
constexpr size_t kVariantSize = 64, kElementsAt = 56, kTypeAt = 60;
#elif defined(__i386__)
constexpr size_t kVariantSize = 52, kElementsAt = 44, kTypeAt = 48;
#else
#error "no platform layout for this target"
#endif
// A string is a pointer at offset 0 followed by a 32-bit length.
constexpr size_t kLengthAt = sizeof(void*);

// One variant in the platform's bytes; parameter arrays are arrays of these.
struct alignas(8) Variant {
  unsigned char bytes[kVariantSize];

  template <typename T>
  T get(size_t at) const {
    T v;
    std::memcpy(&v, bytes + at, sizeof v);
    return v;
  }
  template <typename T>
  void put(size_t at, T v) {
    std::memcpy(bytes + at, &v, sizeof v);
  }

  uint16_t type() const { return get<uint16_t>(kTypeAt); }
  void setType(uint16_t t) { put<uint16_t>(kTypeAt, t); }
  uint32_t elements() const { return get<uint32_t>(kElementsAt); }
  int32_t i4() const { return get<int32_t>(0); }
  double r8() const { return get<double>(0); }
  bool boolean() const { return get<bool>(0); }
  void* pointer() const { return get<void*>(0); }
  uint32_t length() const { return get<uint32_t>(kLengthAt); }
};
static_assert(sizeof(Variant) == kVariantSize, "variant size");

// Extra interfaces: an empty record, no virtual function.
struct Interface {};

// The connection's slots, in the platform's order. Texts are 2-byte characters.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual bool AddError(unsigned short code, const char16_t* source, const char16_t* description,
                        long scode) = 0;
  virtual bool Read(char16_t* propName, Variant* value, long* errCode, char16_t** errDescriptor) = 0;
  virtual bool Write(char16_t* propName, Variant* value) = 0;
  virtual bool RegisterProfileAs(char16_t* profileName) = 0;
  virtual bool SetEventBufferDepth(long depth) = 0;
  virtual long GetEventBufferDepth() = 0;
  virtual bool ExternalEvent(char16_t* source, char16_t* message, char16_t* data) = 0;
  virtual void CleanEventBuffer() = 0;
  virtual bool SetStatusLine(char16_t* text) = 0;
  virtual void ResetStatusLine() = 0;
  // The extended connection's one further slot.
  virtual Interface* GetInterface(int id) = 0;
};

}  // namespace addinhost::platform
