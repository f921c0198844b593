// The variant wrapper's rules in and out, and the component's error report,
// in process.
#include "addin/component/AddInTAMSOEcr.h"
#include "addin/component/CVariant.h"
#include "testing/addin_host/addin_host.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>

using addinhost::Args;
using addinhost::text;

namespace {

// The calling thread runs under the UTF-8 locale while the object lives.
class Utf8Thread {
 public:
  // uselocale affects the calling thread alone, so other threads and the process-wide locale keep
  // theirs. If newlocale fails nothing is switched, which is why the tests check ok() first.
  Utf8Thread() : loc_(newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
    if (loc_) prev_ = uselocale(loc_);
  }
  ~Utf8Thread() {
    if (loc_) {
      // The previous locale has to be back in place before loc_ is freed, because a locale still
      // in use must not be freed.
      uselocale(prev_);
      freelocale(loc_);
    }
  }
  bool ok() const { return loc_ != nullptr; }

 private:
  locale_t loc_;
  locale_t prev_ = static_cast<locale_t>(0);
};

// "Ж" repeated: two bytes in UTF-8.
std::string cyrillic(size_t letters) {
  // The count is in letters, so the string is twice as long in bytes: cyrillic(9999) is 19998
  // bytes.
  std::string s;
  for (size_t i = 0; i < letters; ++i) s += "Ж";
  return s;
}

}  // namespace

TEST(AddinCompVariant, NewWrapperIsEmpty) {
  tVariant v{};
  CVariant w(&v);
  // This has to be asked before any getter, because each getter also selects its view as the one
  // to save. After the getters below, the last one called, GetString, has set the kind.
  EXPECT_EQ(w.GetOutputKind(), CVariant::kNone);
  EXPECT_EQ(w.GetInt(), 0);
  EXPECT_EQ(w.GetDouble(), 0.0);
  EXPECT_FALSE(w.GetBool());
  EXPECT_STREQ(w.GetChars(), "");
  EXPECT_EQ(w.GetString(), "");
  EXPECT_EQ(w.GetOutputKind(), CVariant::kString);
}

TEST(AddinCompVariant, LoadFillsEveryViewByType) {
  Utf8Thread utf8;
  ASSERT_TRUE(utf8.ok());
  struct Case {
    const char* name;
    int32_t i;
    double d;
    bool b;
    const char* s;
  };
  Args a;
  // The order must match the cases below, since entry k is checked against parameter k.
  a.i4(250).r8(12.99).r8(-7.9).boolean(true).boolean(false).str("abc").wstr("Привет").nullWstr();
  // A double is cut toward zero for the integer view, so -7.9 gives -7, and is printed with two
  // decimals as "-7.90". It leaves the boolean view false, while a nonzero integer sets it to
  // true. A boolean fills the integer view but not the double one, and text fills no number.
  const Case cases[] = {
      {"i4", 250, 250.0, true, "250"},
      {"r8", 12, 12.99, false, "12.99"},
      {"negative r8", -7, -7.9, false, "-7.90"},
      {"bool true", 1, 0, true, "true"},
      {"bool false", 0, 0, false, "false"},
      {"pstr", 0, 0, false, "abc"},
      {"pwstr", 0, 0, false, "Привет"},
      {"null pwstr", 0, 0, false, ""},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    CVariant w(&a[k]);
    w.LoadFromVariant();
    EXPECT_EQ(w.GetInt(), c.i) << c.name;
    EXPECT_DOUBLE_EQ(w.GetDouble(), c.d) << c.name;
    EXPECT_EQ(w.GetBool(), c.b) << c.name;
    EXPECT_STREQ(w.GetChars(), c.s) << c.name;
    EXPECT_EQ(w.GetString(), c.s) << c.name;
  }
}

TEST(AddinCompVariant, DoubleOutsideTheIntegerRangeIsHeld) {
  for (double d : {1e20, -1e20, std::nan("")}) {
    tVariant v{};
    v.vt = VTYPE_R8;
    v.dblVal = d;
    CVariant w(&v);
    w.LoadFromVariant();
    // C++ leaves the conversion of a double outside the integer range undefined, so the wrapper
    // holds it at the nearest limit. NaN is tested first, because d > 0 is false for it and it
    // would otherwise be expected as INT32_MIN.
    const int32_t expect = std::isnan(d) ? 0 : d > 0 ? INT32_MAX : INT32_MIN;
    EXPECT_EQ(w.GetInt(), expect) << d;
  }
}

TEST(AddinCompVariant, NarrowTextStopsAtItsLengthOrZero) {
  char raw[] = {'a', 'b', 'c', 'd', 'e'};  // no terminator
  tVariant v{};
  v.vt = VTYPE_PSTR;
  v.pstrVal = raw;
  v.strLen = 3;
  // strLen is the only bound here: reading past it would run on into "de" and beyond the array.
  CVariant w(&v);
  w.LoadFromVariant();
  EXPECT_EQ(w.GetString(), "abc");

  char withZero[] = {'x', 0, 'y', 'z'};
  v.pstrVal = withZero;
  // The length allows 4 bytes, but the zero at index 1 ends the text earlier, leaving "x".
  v.strLen = 4;
  CVariant z(&v);
  z.LoadFromVariant();
  EXPECT_EQ(z.GetString(), "x");
}

TEST(AddinCompVariant, OverlongTextIsCutAtACharacterBoundary) {
  Utf8Thread utf8;
  ASSERT_TRUE(utf8.ok());
  // 10000 two-byte letters do not fit in 19999 bytes: 9999 of them do.
  Args a;
  a.wstr(cyrillic(10000)).str(std::string(30000, 'q'));
  CVariant w(&a[0]);
  w.LoadFromVariant();
  EXPECT_EQ(w.GetString(), cyrillic(9999));
  CVariant n(&a[1]);
  n.LoadFromVariant();
  // Single-byte letters fill the limit exactly; one byte of kCharsSize is kept for the terminator.
  EXPECT_EQ(n.GetString().size(), CVariant::kCharsSize - 1);

  // On the way back at most 20000 characters are handed over.
  addinhost::CountingMemory mem;
  tVariant out{};
  CVariant back(&out);
  // GetString is not bound by the size of the character buffer: these 20500 letters take 41000
  // bytes. Only the limit on handing over cuts them.
  back.GetString() = cyrillic(20500);
  ASSERT_TRUE(back.SaveToVariant(&mem));
  ASSERT_EQ(out.vt, VTYPE_PWSTR);
  EXPECT_EQ(out.wstrLen, CVariant::kMaxWide);
  // The terminator is allocated in addition to wstrLen and is not counted in it.
  EXPECT_TRUE(mem.contains(out.pwstrVal, (size_t{out.wstrLen} + 1) * 2));
  EXPECT_EQ(out.pwstrVal[out.wstrLen], 0);
}

TEST(AddinCompVariant, SaveWritesTheSelectedView) {
  Utf8Thread utf8;
  ASSERT_TRUE(utf8.ok());
  addinhost::CountingMemory mem;
  tVariant v[6] = {};
  CVariant none(&v[0]);
  // No getter was called, so no view is selected: the save reports false and the variant keeps its
  // type.
  EXPECT_FALSE(none.SaveToVariant(&mem));
  EXPECT_EQ(v[0].vt, VTYPE_EMPTY);

  CVariant i(&v[1]);
  // The getter returns a reference, so this line both selects the integer view and sets it.
  i.GetInt() = -5;
  ASSERT_TRUE(i.SaveToVariant(&mem));
  EXPECT_EQ(v[1].vt, VTYPE_I4);
  EXPECT_EQ(v[1].lVal, -5);

  CVariant d(&v[2]);
  d.GetDouble() = 2.5;
  ASSERT_TRUE(d.SaveToVariant(&mem));
  EXPECT_EQ(v[2].vt, VTYPE_R8);
  EXPECT_EQ(v[2].dblVal, 2.5);

  CVariant b(&v[3]);
  b.GetBool() = true;
  ASSERT_TRUE(b.SaveToVariant(&mem));
  EXPECT_EQ(v[3].vt, VTYPE_BOOL);
  EXPECT_TRUE(v[3].bVal);

  // Characters: exactly the text's bytes, no terminator.
  CVariant c(&v[4]);
  std::strcpy(c.GetChars(), "Жук");
  ASSERT_TRUE(c.SaveToVariant(&mem));
  EXPECT_EQ(v[4].vt, VTYPE_PSTR);
  // Built from pointer and length, because a narrow string saved from the character view has no
  // zero behind it.
  EXPECT_EQ(std::string(v[4].pstrVal, v[4].strLen), "Жук");
  EXPECT_TRUE(mem.contains(v[4].pstrVal, v[4].strLen));

  // A string valid in the locale becomes a 2-byte string; one that is not (cp1251
  // bytes under UTF-8) goes back as its bytes.
  CVariant s(&v[5]);
  s.GetString() = "Жук";
  ASSERT_TRUE(s.SaveToVariant(&mem));
  EXPECT_EQ(v[5].vt, VTYPE_PWSTR);
  EXPECT_EQ(std::u16string(v[5].pwstrVal, v[5].wstrLen), u"Жук");
  // The same word "Жук" in cp1251. Saving again through the same wrapper replaces both the type
  // and the text of the variant.
  s.GetString() = "\xC6\xF3\xEA";
  ASSERT_TRUE(s.SaveToVariant(&mem));
  EXPECT_EQ(v[5].vt, VTYPE_PSTR);
  EXPECT_EQ(std::string(v[5].pstrVal, v[5].strLen), "\xC6\xF3\xEA");
  // Unlike the character view, the string view puts a zero after the bytes it falls back to.
  EXPECT_EQ(v[5].pstrVal[3], 0);
  // One for the characters and one for each of the two strings; the integer, double and boolean
  // are stored in the variant itself and need no memory.
  EXPECT_EQ(mem.allocations(), 3u);
}

TEST(AddinCompVariant, RefusedOrMissingMemoryLeavesTheVariant) {
  addinhost::CountingMemory mem;
  mem.refuse(true);
  Args a;
  a.wstr("keep");
  CVariant w(&a[0]);
  w.GetString() = "new";
  EXPECT_FALSE(w.SaveToVariant(&mem));
  EXPECT_FALSE(w.SaveToVariant(nullptr));
  // The parameter must still point at the caller's own text, not merely hold equal words.
  EXPECT_TRUE(a.ownsText(a[0]));
  EXPECT_EQ(text(a[0]), "keep");
  // A wrapper may stand over no variant at all: loading does nothing, its views can still be set,
  // and saving reports false.
  CVariant nothing(nullptr);
  nothing.LoadFromVariant();
  nothing.GetInt() = 1;
  EXPECT_FALSE(nothing.SaveToVariant(&mem));
}

TEST(AddinCompVariant, WrapperArraysFollowTheParameters) {
  Args a;
  a.i4(1).i4(2).i4(3);
  CVariant** w = nullptr;
  CVariant::newCVariant(a.data(), a.count(), &w);
  ASSERT_NE(w, nullptr);
  for (int i = 0; i < 3; ++i) {
    w[i]->LoadFromVariant();
    EXPECT_EQ(w[i]->GetInt(), i + 1);
  }
  // The count has to be the one the array was made with, since the array does not carry its own
  // length.
  CVariant::deleteCVariant(a.count(), w);
  // With no parameters there is no array, and w, which still held the released one, is set to
  // null.
  CVariant::newCVariant(a.data(), 0, &w);
  EXPECT_EQ(w, nullptr);
}

TEST(AddinCompComponent, ErrorReportGoesToTheConnection) {
  CAddInTAMSOEcr comp;
  comp.addError(1006, L"TAMSOEcr", L"нет связи", 42);  // no connection: nothing happens
  addinhost::RecordingConnection conn;
  ASSERT_TRUE(comp.Init(&conn));
  comp.addError(1006, L"TAMSOEcr", L"нет связи", 42);
  // Exactly one entry: the report made before Init was dropped and not kept for later delivery.
  ASSERT_EQ(conn.errors.size(), 1u);
  EXPECT_EQ(conn.errors[0].code, 1006);
  // The texts go in as wchar_t strings and arrive as 2-byte strings.
  EXPECT_EQ(conn.errors[0].source, u"TAMSOEcr");
  EXPECT_EQ(conn.errors[0].description, u"нет связи");
  EXPECT_EQ(conn.errors[0].scode, 42);
}

TEST(AddinCompComponent, FindNameSearchesOneTableExactly) {
  const wchar_t* const names[] = {L"Alpha", L"Beta", L"Бета"};
  EXPECT_EQ(findName(names, L"Beta", 3), 1);
  EXPECT_EQ(findName(names, L"Бета", 3), 2);
  EXPECT_EQ(findName(names, L"beta", 3), -1);
  // The count bounds the search: the name is at index 2, so a search of the first two entries does
  // not reach it.
  EXPECT_EQ(findName(names, L"Бета", 2), -1);
}
