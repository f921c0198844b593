// One platform variant, wrapped for one call of the Android component. Every
// text travels through the character view as UTF-8.
#pragma once

#include "platform/addin1c/IMemoryManager.h"
#include "platform/addin1c/addin_types.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class CVariant {
 public:
  // Character view size, terminator included.
  static constexpr size_t kTextSize = 2000000;

  enum OutputKind { kNone = 0, kInt = 1, kDouble = 2, kChars = 3, kBool = 4 };

  // Wraps var (not owned; may be null: then nothing is loaded or saved).
  explicit CVariant(tVariant* var);
  virtual ~CVariant() = default;

  CVariant(const CVariant&) = delete;
  CVariant& operator=(const CVariant&) = delete;

  void LoadFromVariant();

  int32_t& GetInt();
  double& GetDouble();
  // The character view, kTextSize bytes.
  char* GetChars();
  bool& GetBool();

  // Writes the selected view back; text as a narrow string (type 8) in memory of
  // the memory manager. False, with the variant untouched, when there is no
  // variant, no memory manager for a text, or the memory is refused.
  bool SaveToVariant(IMemoryManager* memory);

  int GetOutputKind() const { return m_nOutput; }

  static void newCVariant(tVariant* params, long count, CVariant*** result);
  static void deleteCVariant(long count, CVariant** wrappers);

 private:
  void setChars(const char* text, size_t n);

  tVariant* m_pVar;
  int32_t m_nInt = 0;
  double m_dDouble = 0;
  std::unique_ptr<char[]> m_pChars;
  bool m_bBool = false;
  int m_nOutput = kNone;
};
