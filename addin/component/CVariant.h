// One platform variant, wrapped for the duration of one call: the views the
// driver reads and writes, and the rules that move them in and out.
#pragma once

#include "platform/addin1c/IMemoryManager.h"
#include "platform/addin1c/addin_types.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CVariant {
 public:
  // Character view size, terminator included.
  static constexpr size_t kCharsSize = 20000;
  // Most wide characters handed back as a 2-byte string.
  static constexpr size_t kMaxWide = 20000;

  enum OutputKind { kNone = 0, kInt = 1, kDouble = 2, kChars = 3, kBool = 4, kString = 5 };

  // Wraps var (not owned; may be null: then nothing is loaded or saved).
  explicit CVariant(tVariant* var);
  virtual ~CVariant() = default;

  CVariant(const CVariant&) = delete;
  CVariant& operator=(const CVariant&) = delete;

  // Fills the views from the wrapped variant. Narrow text follows the calling
  // thread's locale.
  void LoadFromVariant();

  // Each selects its view as the output and returns it.
  int32_t& GetInt();
  double& GetDouble();
  char (&GetChars())[kCharsSize];
  bool& GetBool();
  std::string& GetString();

  // Writes the selected view into the wrapped variant; text goes into memory of
  // the memory manager. False, with the variant untouched, when there is no
  // variant, no memory manager for a text, or the memory is refused.
  bool SaveToVariant(IMemoryManager* memory);

  int GetOutputKind() const { return m_nOutput; }

  // One wrapper per element of params, in order, in a new array (*result).
  static void newCVariant(tVariant* params, long count, CVariant*** result);
  static void deleteCVariant(long count, CVariant** wrappers);

 private:
  void setChars(const char* text, size_t n);
  bool saveNarrow(IMemoryManager* memory, const char* text, size_t n, bool terminator);

  tVariant* m_pVar;
  int32_t m_nInt = 0;
  double m_dDouble = 0;
  char m_szChars[kCharsSize] = {};
  bool m_bBool = false;
  std::string m_sString;
  int m_nOutput = kNone;
};
