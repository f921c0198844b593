/*
 * Answers the platform's calls on the component: it finds methods by English or Russian name,
 * reports their parameter counts and runs them. A call enters at CallAsFunc, which handles numbers
 * 0 and 2 itself and hands the others to dispatch. There the parameters are wrapped in CVariant
 * views, m_control talks to the Java driver, and the output positions are written back. Init has
 * to bind m_control first, otherwise the driver operations answer false. Method numbers are row
 * indexes of kMethods, shared by name lookup, counts and the switch in dispatch. Debug text
 * gathers separately in m_debug until a line feed sends it.
 */
#include "addin/android/AddInTAMSOEcr.h"

#include "addin/android/CVariant.h"
#include "platform/addin1c/wchar_conv.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

namespace {

// The event the library raises. The platform takes these as modifiable texts;
// it only reads them.
WCHAR_T kEventSource[] = u"CAddInTAMSOEcr";
WCHAR_T kEventName[] = u"OnChange";
WCHAR_T kEventData[] = u"_";

// The two counts may differ: GetLastError announces 1 parameter but needs 0, so it can also be
// called for the code alone.
struct MethodRow {
  const WCHAR_T* en;
  const WCHAR_T* ru;
  long params;  // announced by GetNParams
  long min;     // needed by CallAsFunc
};

// The row index is the method number, and the case labels in dispatch repeat it, so inserting or
// moving a row means renumbering them. A row short of kMethodCount would leave null names, which
// sameText would dereference.
const MethodRow kMethods[CAddInTAMSOEcr::kMethodCount] = {
    {u"GetInterfaceRevision", u"ПолучитьРевизиюИнтерфейса", 0, 0},
    {u"GetDescription", u"ПолучитьОписание", 1, 1},
    {u"GetLastError", u"ПолучитьОшибку", 1, 0},
    {u"GetParameters", u"ПолучитьПараметры", 1, 1},
    {u"SetParameter", u"УстановитьПараметр", 2, 2},
    {u"Open", u"Подключить", 1, 1},
    {u"Close", u"Отключить", 1, 1},
    {u"DeviceTest", u"ТестУстройства", 2, 2},
    {u"GetAdditionalActions", u"ПолучитьДополнительныеДействия", 1, 1},
    {u"DoAdditionalAction", u"ВыполнитьДополнительноеДействие", 1, 1},
    {u"TerminalParamters", u"ПараметрыТерминала", 2, 2},
    {u"PayByPaymentCard", u"ОплатитьПлатежнойКартой", 8, 8},
    {u"ReturnPaymentByPaymentCard", u"ВернутьПлатежПоПлатежнойКарте", 8, 8},
    {u"CancelPaymentByPaymentCard", u"ОтменитьПлатежПоПлатежнойКарте", 8, 8},
    {u"AuthorisationByPaymentCard", u"ПреавторизацияПоПлатежнойКарте", 8, 8},
    {u"AuthConfirmationByPaymentCard", u"ЗавершитьПреавторизациюПоПлатежнойКарте", 8, 8},
    {u"CancelAuthorisationByPaymentCard", u"ОтменитьПреавторизациюПоПлатежнойКарте", 8, 8},
    // The letter before "Выдачей" is the Latin capital C.
    {u"PayByPaymentCardWithCashWithdrawal", u"ОплатитьПлатежнойКартой" u"C" u"ВыдачейНаличных", 9, 9},
    // Announced with 7 parameters; the handler needs 9.
    {u"GetCardParametrs", u"ПолучитьПараметрыКарты", 7, 9},
    {u"PayElectronicCertificate", u"ОплатитьЭлектроннымСертификатом", 11, 11},
    {u"ReturnElectronicCertificate", u"ВернутьЭлектроннымСертификатом", 11, 11},
    {u"EmergencyReversal", u"АварийнаяОтменаОперации", 1, 1},
    {u"Settlement", u"ИтогиДняПоКартам", 2, 2},
};

bool sameText(const WCHAR_T* a, const WCHAR_T* b) {
  // Stops at the first difference or at the end of a. "Open" against "OpenX" stops with zero
  // against 'X', so a mere prefix does not match.
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

}  // namespace

CAddInTAMSOEcr::CAddInTAMSOEcr() : AddInFrame(kMethodCount) {}

CAddInTAMSOEcr::~CAddInTAMSOEcr() = default;

bool CAddInTAMSOEcr::Init(void* connection) {
  if (!AddInFrame::Init(connection)) return false;
  try {
    // If building the Java binding throws, setIConnect has already dropped the old recorder. Init
    // still reports success, and later operations answer false through CTamsoControl::ready.
    m_control.setIConnect(static_cast<IAddInDefBaseEx*>(connection));
  } catch (...) {
  }
  return true;
}

void CAddInTAMSOEcr::Done() { forgetConnection(); }

bool CAddInTAMSOEcr::SetPropVal(long, tVariant*) { return true; }

long CAddInTAMSOEcr::FindMethod(const WCHAR_T* name) {
  if (!name) return -1;
  // All English names are tried before the Russian ones; the comparison is exact, case included.
  for (long i = 0; i < kMethodCount; ++i)
    if (sameText(kMethods[i].en, name)) return i;
  for (long i = 0; i < kMethodCount; ++i)
    if (sameText(kMethods[i].ru, name)) return i;
  return -1;
}

const WCHAR_T* CAddInTAMSOEcr::GetMethodName(long num, long lang) {
  // Language 0 selects the English name and 1 the Russian one; another language or a number
  // outside the table gives null.
  if (num < 0 || num >= kMethodCount || (lang != 0 && lang != 1)) return nullptr;
  const WCHAR_T* name = lang == 0 ? kMethods[num].en : kMethods[num].ru;
  return platformString(name, addin1c::shortWcharLen(name));
}

long CAddInTAMSOEcr::GetNParams(long num) {
  return num >= 1 && num < kMethodCount ? kMethods[num].params : 0;
}

long CAddInTAMSOEcr::MinParamCount(long num) {
  return num >= 0 && num < kMethodCount ? kMethods[num].min : 0;
}

bool CAddInTAMSOEcr::GetParamDefValue(long, long, tVariant* defValue) {
  tVarInit(defValue);
  return false;
}

// Runs nothing: the driver operations are reached through CallAsFunc, also when the caller has no
// use for the result.
bool CAddInTAMSOEcr::CallAsProc(long, tVariant*, long) { return true; }

bool CAddInTAMSOEcr::dispatch(long num, tVariant* params, long count) {
  // kMethods is indexed without a range check, because CallAsFunc has already refused numbers
  // outside the table. The minimum count guarantees that each position used in the switch exists.
  if (count < kMethods[num].min || !params) return false;
  AddInWrappers<CVariant> w(params, count);
  for (long i = 0; i < count; ++i) w[i].LoadFromVariant();
  // The three accessors give direct access to a wrapper's own storage, so what the driver writes
  // through the pointer or reference is what save later sends back.
  auto S = [&](long i) { return w[i].GetChars(); };
  auto N = [&](long i) -> int32_t& { return w[i].GetInt(); };
  auto D = [&](long i) -> double& { return w[i].GetDouble(); };
  // Both ends are inclusive. The switch calls it whatever ok says, so output positions are written
  // back after a failed operation too.
  auto save = [&](long from, long to) {
    for (long i = from; i <= to && i < count; ++i) w[i].SaveToVariant(memory());
  };
  CTamsoControl& c = m_control;
  bool ok = false;
  switch (num) {
    case 1:
      ok = c.GetDescription(S(0));
      save(0, 0);
      break;
    case 3:
      ok = c.GetParameters(S(0));
      save(0, 0);
      break;
    case 4:
      ok = c.SetParameter(S(0), S(1));
      break;
    case 5:
      ok = c.Open(S(0));
      save(0, 0);
      break;
    case 6:
      ok = c.Close(S(0));
      break;
    case 7:
      ok = c.DeviceTest(S(0), S(1));
      save(0, 1);
      break;
    case 8:
      ok = c.GetAdditionalActions(S(0));
      save(0, 0);
      break;
    case 9:
      ok = c.DoAdditionalAction(S(0));
      break;
    case 10:
      ok = c.TerminalParamters(S(0), S(1));
      save(1, 1);
      break;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
      // Numbers 11 to 16 map to operations 0 to 5: 13 gives 2, the third row in RunCardOperation,
      // which is the payment cancellation. Positions 3 to 7 serve as input and output at once.
      ok = c.OnRecorder<&CTamsoRecorder::RunCardOperation>(static_cast<CardOp>(num - 11), S(0),
                                                          N(1), D(2), S(3), S(4), S(5), S(6),
                                                          S(7));
      save(3, 7);
      break;
    case 17:
      ok = c.OnRecorder<&CTamsoRecorder::PayByPaymentCardWithCashWithdrawal>(
          S(0), N(1), D(2), D(3), S(4), S(5), S(6), S(7), S(8));
      save(4, 8);
      break;
    case 18:
      ok = c.OnRecorder<&CTamsoRecorder::GetCardParametrs>(S(0), w[1].GetBool(), S(2), S(3), S(4),
                                                          S(5), N(8));
      save(2, 5);
      break;
    case 19:
    case 20: {
      // Text positions first, so the integer views stay selected for 1 and 9.
      char* basket = S(2);
      char *card = S(5), *receipt = S(6), *rrn = S(7), *auth = S(8), *slip = S(10);
      int32_t& status = N(9);
      ok = num == 19 ? c.OnRecorder<&CTamsoRecorder::PayElectronicCertificate>(
                           S(0), N(1), basket, D(3), D(4), card, receipt, rrn, auth, status, slip)
                     : c.OnRecorder<&CTamsoRecorder::ReturnElectronicCertificate>(
                           S(0), N(1), basket, D(3), D(4), card, receipt, rrn, auth, status, slip);
      // Position 2 is the basket and 5 to 10 run from the card number to the slip, with the
      // integer status at 9. The amounts at 3 and 4 are input and are not written back.
      save(2, 2);
      save(5, 10);
      break;
    }
    case 21:
      ok = c.EmergencyReversal(S(0));
      break;
    case 22:
      ok = c.Settlement(S(0), S(1));
      save(1, 1);
      break;
    default:
      break;
  }
  return ok;
}

bool CAddInTAMSOEcr::CallAsFunc(long num, tVariant* result, tVariant* params, long count) {
  try {
    // With no parameter array the count becomes 0, so dispatch refuses the call and GetLastError
    // takes its path without a text.
    if (!params) count = 0;
    if (num == 0) {
      int32_t revision = 0;
      const bool ok = m_control.GetInterfaceRevision(revision);
      if (result) {
        tVarInit(result);
        if (ok) {
          result->vt = VTYPE_I4;
          result->lVal = revision;
        } else {
          result->vt = VTYPE_BOOL;
          result->bVal = false;
        }
      }
      return true;
    }
    if (num == 2) {
      int32_t code = 0;
      // Without a parameter the text has nowhere to go.
      std::unique_ptr<char[]> text(count >= 1 ? new char[CVariant::kTextSize] : nullptr);
      if (text) text[0] = 0;
      const bool ok = m_control.GetLastError(code, text.get());
      // The caller's parameter is touched only after a successful query; on failure it keeps its
      // value and the result becomes boolean false.
      if (ok && text) {
        CVariant param(&params[0]);
        const size_t n = strnlen(text.get(), CVariant::kTextSize - 1);
        std::memcpy(param.GetChars(), text.get(), n);
        param.GetChars()[n] = 0;
        param.SaveToVariant(memory());
      }
      if (result) {
        tVarInit(result);
        if (ok) {
          result->vt = VTYPE_I4;
          result->lVal = code;
        } else {
          result->vt = VTYPE_BOOL;
          result->bVal = false;
        }
      }
      return true;
    }
    if (num < 0 || num >= kMethodCount) return false;
    // The outcome of the operation goes into the result value, while the return value only says
    // that the call was carried out. A driver failure therefore still returns true; a bad number
    // or an exception returns false.
    answerSuccess(result, dispatch(num, params, count));
    return true;
  } catch (...) {
    return false;
  }
}

void CAddInTAMSOEcr::useLocale(const std::string& name) { m_control.SetLocal(name.c_str()); }

void CAddInTAMSOEcr::logDebug(const char* text) {
  if (!text) return;
  // The full length n is kept beside the shortened one so that the line feed test below looks at
  // the original text. A text that was cut still flushes the buffer if it ended in a line feed.
  const size_t n = strlen(text);
  // Whatever does not fit is cut at a character boundary.
  const size_t fit = addin1c::utf8Prefix(text, n, kDebugSize - 1 - m_debugLen);
  // m_debugLen never exceeds kDebugSize - 1, which leaves room for the terminator. With 99990
  // bytes stored, at most 9 more are taken.
  std::memcpy(m_debug + m_debugLen, text, fit);
  m_debugLen += fit;
  m_debug[m_debugLen] = 0;
  if (n > 0 && text[n - 1] == '\n') {
    m_control.debugMessage(m_debug);
    m_debugLen = 0;
    m_debug[0] = 0;
  }
}

void CAddInTAMSOEcr::logDebug(int value) {
  // The longest int, "-2147483648", needs 11 characters and the terminator, so 16 bytes are
  // enough.
  char buf[16];
  snprintf(buf, sizeof buf, "%d", value);
  logDebug(buf);
}

void CAddInTAMSOEcr::logDebug(const unsigned char* bytes, size_t length) {
  if (!bytes) return;
  std::string hex;
  hex.reserve(length * 2);
  char buf[4];
  for (size_t i = 0; i < length; ++i) {
    // Two digits per byte with a leading zero: bytes 0x0A and 0xFF become "0AFF". The hex text
    // holds no line feed, so it waits in the buffer for a later text that ends in one.
    snprintf(buf, sizeof buf, "%02X", bytes[i]);
    hex += buf;
  }
  logDebug(hex.c_str());
}

ADDIN_CALLS_PLATFORM void CAddInTAMSOEcr::sendMessageFromEvent() {
  if (IAddInDefBase* c = connection()) c->ExternalEvent(kEventSource, kEventName, kEventData);
}
