// One platform variant, wrapped for one call of the Android component: the
// shared views and a character view through which every text travels as UTF-8.
#pragma once

#include "addin/frame/AddInVariant.h"

#include <cstddef>
#include <memory>

class CVariant : public AddInVariant {
 public:
  // Character view size, terminator included.
  static constexpr size_t kTextSize = 2000000;

  explicit CVariant(tVariant* var);

  // The character view, kTextSize bytes; selects it as the output. It is
  // written back as a narrow string (type 8).
  char* GetChars();

  static void newCVariant(tVariant* params, long count, CVariant*** result) {
    newWrappers(params, count, result);
  }
  static void deleteCVariant(long count, CVariant** wrappers) { deleteWrappers(count, wrappers); }

 protected:
  void loadText(const char* text, size_t n) override;
  void loadWide(const WCHAR_T* text, uint32_t units) override;
  bool saveText(IMemoryManager* memory) override;

 private:
  std::unique_ptr<char[]> m_pChars;
};
