// One platform variant, wrapped for one call of a 1C component: the part both
// components share. It keeps the integer, double and truth-value views and
// which view the driver selected, loads every variant type and writes the
// scalar views back; a component's wrapper adds its text views (how a text is
// kept, loaded and written back).
#pragma once

#include "platform/addin1c/IMemoryManager.h"
#include "platform/addin1c/addin_types.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class AddInVariant {
 public:
  enum OutputKind { kNone = 0, kInt = 1, kDouble = 2, kChars = 3, kBool = 4, kString = 5 };

  // Wraps var (not owned; may be null: then nothing is loaded or saved).
  explicit AddInVariant(tVariant* var) : m_pVar(var) {}
  virtual ~AddInVariant() = default;

  AddInVariant(const AddInVariant&) = delete;
  AddInVariant& operator=(const AddInVariant&) = delete;

  // Fills the views from the wrapped variant.
  void LoadFromVariant();

  // Each selects its view as the output and returns it.
  int32_t& GetInt();
  double& GetDouble();
  bool& GetBool();

  // Writes the selected view into the wrapped variant; text goes into memory of
  // the memory manager. False, with the variant untouched, when there is no
  // variant, no memory manager for a text, or the memory is refused.
  bool SaveToVariant(IMemoryManager* memory);

  int GetOutputKind() const { return m_nOutput; }

  // One wrapper of type V per element of params (none when params is null),
  // in order, in a new array (*result); deleteWrappers releases it.
  template <class V>
  static void newWrappers(tVariant* params, long count, V*** result);
  template <class V>
  static void deleteWrappers(long count, V** wrappers);

 protected:
  // The text of a number, a truth value or a narrow text: n bytes.
  virtual void loadText(const char* text, size_t n) = 0;
  // A 2-byte text of at most units characters; text may be null.
  virtual void loadWide(const WCHAR_T* text, uint32_t units) = 0;
  // Writes the selected text view (kChars or kString).
  virtual bool saveText(IMemoryManager* memory) = 0;

  void selectOutput(int kind) { m_nOutput = kind; }
  // Writes n bytes of text as a narrow string (type 8) in platform memory, with
  // a terminating zero when asked; an empty text still gets one byte, so the
  // platform never sees a zero-size block.
  bool saveNarrow(IMemoryManager* memory, const char* text, size_t n, bool terminator);

  tVariant* m_pVar;

 private:
  int32_t m_nInt = 0;
  double m_dDouble = 0;
  bool m_bBool = false;
  int m_nOutput = kNone;
};

template <class V>
void AddInVariant::newWrappers(tVariant* params, long count, V*** result) {
  if (!result) return;
  *result = nullptr;
  if (count <= 0) return;
  auto wrappers = std::make_unique<V*[]>(static_cast<size_t>(count));
  long made = 0;
  try {
    for (; made < count; ++made) wrappers[made] = new V(params ? &params[made] : nullptr);
  } catch (...) {
    for (long i = 0; i < made; ++i) delete wrappers[i];
    throw;
  }
  *result = wrappers.release();
}

template <class V>
void AddInVariant::deleteWrappers(long count, V** wrappers) {
  if (!wrappers) return;
  for (long i = 0; i < count; ++i) delete wrappers[i];
  delete[] wrappers;
}

// Owns the wrappers of one call.
template <class V>
class AddInWrappers {
 public:
  AddInWrappers(tVariant* params, long count) : m_count(count) {
    AddInVariant::newWrappers(params, count, &m_p);
  }
  ~AddInWrappers() { AddInVariant::deleteWrappers(m_count, m_p); }
  AddInWrappers(const AddInWrappers&) = delete;
  AddInWrappers& operator=(const AddInWrappers&) = delete;

  V* const* get() const { return m_p; }
  V& operator[](long i) const { return *m_p[i]; }

 private:
  long m_count;
  V** m_p = nullptr;
};
