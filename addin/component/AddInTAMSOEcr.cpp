/*
 * Answers the platform's calls by method number and passes them to the terminal driver. The number
 * is the index into four parallel tables: English names, Russian names, announced parameter counts
 * and the dispatch descriptions. CallAsFunc sets the thread's locale, answers methods 0 and 2
 * itself and gives the rest to dispatch, which wraps the variants, loads the inputs, runs the
 * driver call and saves the outputs. A new method therefore needs an entry at the same position in
 * every table, and kMethodCount has to grow with them.
 */
#include "addin/component/AddInTAMSOEcr.h"

#include "addin/component/CVariant.h"
#include "addin/driver/addin_log.h"
#include "platform/addin1c/wchar_conv.h"

#include <cstring>
#include <cwchar>
#include <string>

namespace {

// The position is the method number that FindMethod returns and CallAsFunc receives, so reordering
// one table alone would send calls to the wrong driver function.
const wchar_t* const kNamesEn[CAddInTAMSOEcr::kMethodCount] = {
    L"GetInterfaceRevision",
    L"GetDescription",
    L"GetLastError",
    L"GetParameters",
    L"SetParameter",
    L"Open",
    L"Close",
    L"DeviceTest",
    L"GetAdditionalActions",
    L"DoAdditionalAction",
    L"GetLocalizationPattern",
    L"SetLocalization",
    L"TerminalParamters",
    L"PayByPaymentCard",
    L"ReturnPaymentByPaymentCard",
    L"CancelPaymentByPaymentCard",
    L"AuthorisationByPaymentCard",
    L"AuthConfirmationByPaymentCard",
    L"CancelAuthorisationByPaymentCard",
    L"PayByPaymentCardWithCashWithdrawal",
    L"GetCardParametrs",
    L"PayElectronicCertificate",
    L"ReturnElectronicCertificate",
    L"EmergencyReversal",
    L"GetOperationByCards",
    L"Settlement",
};

// Same order as kNamesEn: both names of a method lead to the same number.
const wchar_t* const kNamesRu[CAddInTAMSOEcr::kMethodCount] = {
    L"ПолучитьРевизиюИнтерфейса",
    L"ПолучитьОписание",
    L"ПолучитьОшибку",
    L"ПолучитьПараметры",
    L"УстановитьПараметр",
    L"Подключить",
    L"Отключить",
    L"ТестУстройства",
    L"ПолучитьДополнительныеДействия",
    L"ВыполнитьДополнительноеДействие",
    L"ПолучитьШаблонЛокализации",
    L"УстановитьЛокализацию",
    L"ПараметрыТерминала",
    L"ОплатитьПлатежнойКартой",
    L"ВернутьПлатежПоПлатежнойКарте",
    L"ОтменитьПлатежПоПлатежнойКарте",
    L"ПреавторизацияПоПлатежнойКарте",
    L"ЗавершитьПреавторизациюПоПлатежнойКарте",
    L"ОтменитьПреавторизациюПоПлатежнойКарте",
    // The letter before "Выдачей" is the Latin capital C.
    L"ОплатитьПлатежнойКартой" L"C" L"ВыдачейНаличных",
    L"ПолучитьПараметрыКарты",
    L"ОплатитьЭлектроннымСертификатом",
    L"ВернутьЭлектроннымСертификатом",
    L"АварийнаяОтменаОперации",
    L"ПолучитьОперацииПоКартам",
    L"ИтогиДняПоКартам",
};

// Counts announced to the platform through GetNParams. They are separate from the minimum that
// dispatch enforces: method 10 announces two parameters here, while its entry in kDispatch asks
// for one.
const long kParamCounts[CAddInTAMSOEcr::kMethodCount] = {
    0, 1, 1, 1, 2, 1, 1, 2, 1, 1, 2, 2, 2, 9, 9, 10, 9, 9, 9, 10, 8, 12, 12, 1, 2, 2,
};

// Views of the dispatch table.
using Params = CVariant* const*;
// These accessors return references into the wrappers, so the driver writes its results straight
// into the objects that dispatch saves afterwards.
std::string& T(Params p, int i) { return p[i]->GetString(); }
int32_t& N(Params p, int i) { return p[i]->GetInt(); }
double& D(Params p, int i) { return p[i]->GetDouble(); }
bool& B(Params p, int i) { return p[i]->GetBool(); }

// The position must lie below 32, the width of the mask; a larger shift is undefined.
constexpr uint32_t bit(int i) { return 1u << i; }
// Mask of the positions a to b, both included, built by recursion at compile time. range(4, 8)
// sets bits 4, 5, 6, 7 and 8, which is 0x1F0; a range with b below a is empty.
constexpr uint32_t range(int a, int b) { return b < a ? 0 : bit(a) | range(a + 1, b); }

// One method: the least parameter count, the parameters in order ("T*" a text
// read from the caller, "N" an integer starting at zero, ...), the positions
// written back, and the driver call.
struct Dispatch {
  // A call with fewer parameters is refused before any wrapper is made, which keeps the fixed
  // indexes in run within the array.
  long minCount;
  // One letter per position, without gaps, since the n-th letter is applied to the n-th parameter.
  // The list must not be longer than minCount.
  const char* params;
  // Bit k set means that parameter k is saved to the caller's variant after the call, whether or
  // not it was also loaded.
  uint32_t writtenBack;
  bool (*run)(CTAMSOEcrControl& d, Params p);
};

// Shared call for the operations that take the same nine parameters, four inputs followed by five
// texts. The driver method comes as a member pointer, so the positions are spelled out only once.
bool payLike(bool (CTAMSOEcrControl::*op)(const std::string&, int, const std::string&, double,
                                          std::string&, std::string&, std::string&, std::string&,
                                          std::string&),
             CTAMSOEcrControl& d, Params p) {
  return (d.*op)(T(p, 0), N(p, 1), T(p, 2), D(p, 3), T(p, 4), T(p, 5), T(p, 6), T(p, 7), T(p, 8));
}

// Entries 0 and 2 have no run function because CallAsFunc answers those numbers before it reaches
// dispatch. The letters, the mask and the indexes in run describe the same positions and have to
// be changed together.
const Dispatch kDispatch[CAddInTAMSOEcr::kMethodCount] = {
    /* 0 */ {0, "", 0, nullptr},
    /* 1 */ {1, "T", bit(0), [](CTAMSOEcrControl& d, Params p) { return d.GetDescription(T(p, 0)); }},
    /* 2 */ {0, "", 0, nullptr},
    /* 3 */ {1, "T", bit(0), [](CTAMSOEcrControl& d, Params p) { return d.GetParameters(T(p, 0)); }},
    /* 4 */
    {2, "T* T*", 0,
     [](CTAMSOEcrControl& d, Params p) { return d.SetParameter(T(p, 0), T(p, 1)); }},
    /* 5 */ {1, "T", bit(0), [](CTAMSOEcrControl& d, Params p) { return d.Open(T(p, 0)); }},
    /* 6 */ {1, "T*", 0, [](CTAMSOEcrControl& d, Params p) { return d.Close(T(p, 0)); }},
    /* 7 */
    {2, "T T", bit(0) | bit(1),
     [](CTAMSOEcrControl& d, Params p) { return d.DeviceTest(T(p, 0), T(p, 1)); }},
    /* 8 */
    {1, "T", bit(0), [](CTAMSOEcrControl& d, Params p) { return d.GetAdditionalActions(T(p, 0)); }},
    /* 9 */
    {1, "T*", 0, [](CTAMSOEcrControl& d, Params p) { return d.DoAdditionalAction(T(p, 0)); }},
    /* 10 */
    {1, "T", bit(0),
     [](CTAMSOEcrControl& d, Params p) { return d.GetLocalizationPattern(T(p, 0)); }},
    /* 11 */
    {2, "T* T", 0,
     [](CTAMSOEcrControl& d, Params p) { return d.SetLocalization(T(p, 0), T(p, 1)); }},
    /* 12 */
    {2, "T* T", bit(1),
     [](CTAMSOEcrControl& d, Params p) { return d.TerminalParamters(T(p, 0), T(p, 1)); }},
    /* 13 */
    {9, "T* N* T* D* T* T* T T T", range(4, 8),
     [](CTAMSOEcrControl& d, Params p) { return payLike(&CTAMSOEcrControl::PayByPaymentCard, d, p); }},
    /* 14 */
    {9, "T* N* T* D* T* T* T* T* T", range(4, 8),
     [](CTAMSOEcrControl& d, Params p) {
       return payLike(&CTAMSOEcrControl::ReturnPaymentByPaymentCard, d, p);
     }},
    /* 15 */
    {10, "T* N* T* D* D* T* T* T* T* T", bit(5) | bit(6) | bit(9),
     [](CTAMSOEcrControl& d, Params p) {
       // A second amount at position 4 moves the texts up by one, so payLike does not fit.
       // Positions 7 and 8 are inputs only and are left out of the mask.
       return d.CancelPaymentByPaymentCard(T(p, 0), N(p, 1), T(p, 2), D(p, 3), D(p, 4), T(p, 5),
                                           T(p, 6), T(p, 7), T(p, 8), T(p, 9));
     }},
    /* 16 */
    {9, "T* N* T* D* T* T* T T T", range(4, 8),
     [](CTAMSOEcrControl& d, Params p) {
       return payLike(&CTAMSOEcrControl::AuthorisationByPaymentCard, d, p);
     }},
    /* 17 */
    {9, "T* N* T* D* T* T* T T T", range(4, 8),
     [](CTAMSOEcrControl& d, Params p) {
       return payLike(&CTAMSOEcrControl::AuthConfirmationByPaymentCard, d, p);
     }},
    /* 18 */
    {9, "T* N* T* D* T* T* T T T", range(4, 8),
     [](CTAMSOEcrControl& d, Params p) {
       return payLike(&CTAMSOEcrControl::CancelAuthorisationByPaymentCard, d, p);
     }},
    /* 19 */
    {10, "T* N* T* D* D* T T T T T", range(5, 9),
     [](CTAMSOEcrControl& d, Params p) {
       // Two amounts again, but here the five texts at 5 to 9 are pure outputs: they are not
       // loaded, and all of them are written back.
       return d.PayByPaymentCardWithCashWithdrawal(T(p, 0), N(p, 1), T(p, 2), D(p, 3), D(p, 4),
                                                   T(p, 5), T(p, 6), T(p, 7), T(p, 8), T(p, 9));
     }},
    /* 20 */
    {8, "T* T* B* T T T T N", range(3, 7),
     [](CTAMSOEcrControl& d, Params p) {
       // Position 2 is read as a boolean. The integer at 7 is an output that starts at zero and is
       // saved with the texts at 3 to 6.
       return d.GetCardParametrs(T(p, 0), T(p, 1), B(p, 2), T(p, 3), T(p, 4), T(p, 5), T(p, 6),
                                 N(p, 7));
     }},
    /* 21 */
    {12, "T* N* T* T* D* D* T T T T N T", bit(3) | range(6, 11),
     [](CTAMSOEcrControl& d, Params p) {
       // Position 3 works both ways: it is loaded from the caller and its bit is in the mask, so
       // the driver's value replaces it. Position 10 is the one integer among the outputs.
       return d.PayElectronicCertificate(T(p, 0), N(p, 1), T(p, 2), T(p, 3), D(p, 4), D(p, 5),
                                         T(p, 6), T(p, 7), T(p, 8), T(p, 9), N(p, 10), T(p, 11));
     }},
    /* 22 */
    {12, "T* N* T* T* D* D* T T T T N T", bit(3) | range(6, 11),
     [](CTAMSOEcrControl& d, Params p) {
       // Same layout as entry 21, including the two-way text at position 3.
       return d.ReturnElectronicCertificate(T(p, 0), N(p, 1), T(p, 2), T(p, 3), D(p, 4), D(p, 5),
                                            T(p, 6), T(p, 7), T(p, 8), T(p, 9), N(p, 10),
                                            T(p, 11));
     }},
    /* 23 */
    {1, "T*", 0, [](CTAMSOEcrControl& d, Params p) { return d.EmergencyReversal(T(p, 0)); }},
    /* 24 */
    {2, "T* T", bit(1),
     [](CTAMSOEcrControl& d, Params p) { return d.GetOperationByCards(T(p, 0), T(p, 1)); }},
    /* 25 */
    {2, "T* T", bit(1),
     [](CTAMSOEcrControl& d, Params p) { return d.Settlement(T(p, 0), T(p, 1)); }},
};

// Selects a parameter's view.
void selectView(CVariant& v, char view) {
  // The returned references are dropped; the getters are called because they also choose which
  // view SaveToVariant will write. Without this an output the caller passed in empty would have no
  // type to be saved as.
  switch (view) {
    case 'T': v.GetString(); break;
    case 'N': v.GetInt(); break;
    case 'D': v.GetDouble(); break;
    case 'B': v.GetBool(); break;
    default: break;
  }
}

// The frame's locale for the calling thread while a call runs.
class LocaleScope {
 public:
  explicit LocaleScope(locale_t loc) {
    // A zero locale leaves m_prev zero, and the destructor then changes nothing. uselocale affects
    // the calling thread only, so the platform's other threads keep their settings.
    if (loc) m_prev = uselocale(loc);
  }
  ~LocaleScope() {
    // Runs on every way out of the call, exceptions included, so the platform's thread gets its
    // former locale back.
    if (m_prev) uselocale(m_prev);
  }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

 private:
  locale_t m_prev = static_cast<locale_t>(0);
};

}  // namespace

// The comparison is exact and case-sensitive. A null table or name counts as not found.
long findName(const wchar_t* const* names, const wchar_t* name, long count) {
  if (!names || !name) return -1;
  for (long i = 0; i < count; ++i)
    if (std::wcscmp(names[i], name) == 0) return i;
  return -1;
}

CAddInTAMSOEcr::CAddInTAMSOEcr() : AddInFrame(kMethodCount) {}

CAddInTAMSOEcr::~CAddInTAMSOEcr() {
  if (m_locale) freelocale(m_locale);
}

// Converts the text to 2-byte units and lets the frame copy them into platform memory. The
// conversion allocates and may throw, which the caller has to catch.
WCHAR_T* CAddInTAMSOEcr::platformString(const wchar_t* text) {
  if (!memory() || !text) return nullptr;
  const std::u16string units = addin1c::toShortWchar(text, std::wcslen(text));
  return AddInFrame::platformString(units.c_str(), units.size());
}

// Language 0 is English and 1 is Russian; another number gives null, which GetMethodName passes
// on.
const wchar_t* const* CAddInTAMSOEcr::MethodNames(long lang) {
  return lang == 0 ? kNamesEn : lang == 1 ? kNamesRu : nullptr;
}

long CAddInTAMSOEcr::ParamCount(long num) {
  return num >= 0 && num < kMethodCount ? kParamCounts[num] : 0;
}

// The name is widened to wchar_t to match the tables. Both languages are tried, English first, and
// an exception becomes "not found" so that it does not cross into the platform.
long CAddInTAMSOEcr::FindMethod(const WCHAR_T* name) {
  if (!name) return -1;
  try {
    const std::wstring wide = addin1c::fromShortWchar(name);
    long i = findName(kNamesEn, wide.c_str(), kMethodCount);
    if (i < 0) i = findName(kNamesRu, wide.c_str(), kMethodCount);
    return i;
  } catch (...) {
    return -1;
  }
}

const WCHAR_T* CAddInTAMSOEcr::GetMethodName(long num, long lang) {
  const wchar_t* const* names = MethodNames(lang);
  // The range is checked before the table is indexed, because the number comes from outside.
  if (!names || num < 0 || num >= kMethodCount) return nullptr;
  try {
    return platformString(names[num]);
  } catch (...) {
    return nullptr;
  }
}

long CAddInTAMSOEcr::GetNParams(long num) { return ParamCount(num); }

// Expects a number already checked against the tables and other than 0 and 2, whose run pointer is
// null. The result is the driver's answer, or false when parameters are missing.
bool CAddInTAMSOEcr::dispatch(long num, tVariant* params, long count) {
  const Dispatch& d = kDispatch[num];
  if (count < d.minCount || !params) return false;
  AddInWrappers<CVariant> w(params, count);
  CVariant* const* p = w.get();
  long i = 0;
  // Walks the letters and the wrappers side by side. With "T* T", parameter 0 is loaded and shown
  // as text, the space is skipped, and parameter 1 is only given the text view, so the driver
  // finds an empty string there.
  for (const char* s = d.params; *s; ++s) {
    if (*s == ' ') continue;
    const char view = *s;
    if (s[1] == '*') {
      p[i]->LoadFromVariant();
      // Steps over the star, which would otherwise be taken for the next parameter.
      ++s;
    }
    selectView(*p[i], view);
    ++i;
  }
  const bool ok = d.run(m_driver, p);
  // Outputs are saved even when the driver answered false, so whatever it filled in still reaches
  // the caller. The limit of 32 keeps bit within the mask when the caller passes more parameters
  // than the method has.
  for (long k = 0; k < count && k < 32; ++k)
    if (d.writtenBack & bit(static_cast<int>(k))) p[k]->SaveToVariant(memory());
  return ok;
}

// Returns false only for an unknown number or an exception. A driver refusal is a completed call:
// it returns true with a boolean false in result.
bool CAddInTAMSOEcr::CallAsFunc(long num, tVariant* result, tVariant* params, long count) {
  try {
    addin_outlog(4, "CallAsFunc: Number - %d CountParam - %d", static_cast<int>(num),
                 static_cast<int>(count));
    // Has to be in force before the first text is converted and stay until the last output is
    // saved, because CVariant converts by the thread's locale.
    LocaleScope scope(m_locale);
    // A null array is treated as no parameters whatever count says, so method 2 does not index it.
    if (!params) count = 0;
    // Methods 0 and 2 answer with an integer where the others answer with a boolean, so they
    // bypass dispatch.
    if (num == 0) {
      CVariant ret(result);
      ret.GetInt() = m_driver.GetInterfaceRevision();
      ret.SaveToVariant(memory());
      return true;
    }
    if (num == 2) {
      CVariant ret(result);
      // Without a parameter the text has nowhere to go.
      CVariant text(count >= 1 ? &params[0] : nullptr);
      // The code becomes the method's result and the message goes into the first parameter, both
      // from one driver call.
      ret.GetInt() = m_driver.GetLastError(text.GetString());
      ret.SaveToVariant(memory());
      text.SaveToVariant(memory());
      addin_outlog(4, "Return method GetLastError");
      return true;
    }
    if (num < 0 || num >= kMethodCount) return false;
    answerSuccess(result, dispatch(num, params, count));
    return true;
  } catch (...) {
    return false;
  }
}

// An unknown name is logged and leaves the former locale in use, since the new one is created
// before the old one is freed.
void CAddInTAMSOEcr::useLocale(const std::string& name) {
  locale_t loc = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0));
  if (!loc) {
    addin_outlog(1, "SetLocale: locale \"%s\" is not available", name.c_str());
    return;
  }
  if (m_locale) freelocale(m_locale);
  m_locale = loc;
}
