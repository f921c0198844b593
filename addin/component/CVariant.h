// One platform variant, wrapped for the duration of one call of the component:
// the shared views and, beside them, a character view and a string view whose
// narrow text follows the calling thread's locale.
#pragma once

#include "addin/frame/AddInVariant.h"

#include <cstddef>
#include <string>

class CVariant : public AddInVariant {
 public:
  // Character view size, terminator included.
  static constexpr size_t kCharsSize = 20000;
  // Most wide characters handed back as a 2-byte string.
  static constexpr size_t kMaxWide = 20000;

  explicit CVariant(tVariant* var) : AddInVariant(var) {}

  // Each selects its view as the output and returns it.
  char (&GetChars())[kCharsSize];
  std::string& GetString();

  // One wrapper per element of params, in order, in a new array (*result).
  static void newCVariant(tVariant* params, long count, CVariant*** result) {
    newWrappers(params, count, result);
  }
  static void deleteCVariant(long count, CVariant** wrappers) { deleteWrappers(count, wrappers); }

 protected:
  void loadText(const char* text, size_t n) override;
  void loadWide(const WCHAR_T* text, uint32_t units) override;
  bool saveText(IMemoryManager* memory) override;

 private:
  void setChars(const char* text, size_t n);

  char m_szChars[kCharsSize] = {};
  std::string m_sString;
};
