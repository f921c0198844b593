/*
 * Loads the terminal library at run time and carries one request to it and one answer back.
 * SetPath loads the library from a directory, Init starts it with setup.txt, and DoOperation sends
 * a CInputControl as "key=value" lines and fills a COutputControl from the reply; they have to be
 * called in that order. Library handle, function pointers and state flags live in the single
 * CLibControl instance. The text helpers at the top parse replies, turn receipts into CP1251 and
 * normalise paths.
 */
#include "LibControl.h"

#include <iniparser.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "addin_log.h"

// ---------------------------------------------------------------- helpers

const char* const kTrimChars = "\t\n\v\f\r ";

// A text made only of the given characters yields an empty string, as does an empty text.
std::string ltrim(const std::string& text, const std::string& chars) {
  size_t b = text.find_first_not_of(chars);
  return b == std::string::npos ? std::string() : text.substr(b);
}

std::string rtrim(const std::string& text, const std::string& chars) {
  size_t e = text.find_last_not_of(chars);
  return e == std::string::npos ? std::string() : text.substr(0, e + 1);
}

std::string trim(const std::string& text, const std::string& chars) {
  return ltrim(rtrim(text, chars), chars);
}

// Appends to list without clearing it. Empty pieces are kept, so "a,,b" split at "," gives "a", ""
// and "b", and an empty text gives one empty piece.
void Tokenize(const std::string& text, const std::string& separator,
              std::vector<std::string>& list) {
  if (separator.empty()) {
    list.push_back(text);
    return;
  }
  size_t pos = 0;
  for (;;) {
    size_t at = text.find(separator, pos);
    if (at == std::string::npos) {
      list.push_back(text.substr(pos));
      return;
    }
    list.push_back(text.substr(pos, at - pos));
    pos = at + separator.size();
  }
}

// Blank lines are skipped and a line without "=" serves as both key and value. Values are trimmed,
// keys are not. When a key repeats the last value stays; the flag is raised only if the values
// differ, so "A=1" twice is accepted quietly while "A=1" and "A=2" set it.
std::map<std::string, std::string> get_map_msg(const std::string& text, bool* givenTwice) {
  std::map<std::string, std::string> m;
  if (givenTwice) *givenTwice = false;
  std::vector<std::string> lines;
  Tokenize(text, "\n", lines);
  for (const std::string& line : lines) {
    if (trim(line).empty()) continue;
    // Only the first "=" separates, so "K=a=b" gives the value "a=b".
    size_t eq = line.find('=');
    const std::string key = eq == std::string::npos ? line : line.substr(0, eq);
    const std::string value = trim(eq == std::string::npos ? line : line.substr(eq + 1));
    auto [it, fresh] = m.emplace(key, value);
    if (fresh) continue;
    if (givenTwice && it->second != value) *givenTwice = true;
    it->second = value;
  }
  return m;
}

// Accepts plain digits, with one leading sign if allowed, and leaves value untouched on failure.
// "-42" is collected as 42 and negated at the end.
bool ReadDecimal(const std::string& text, long long& value, bool allowSign) {
  size_t i = 0;
  bool negative = false;
  if (allowSign && !text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    i = 1;
  }
  // Refuses an empty number or a lone sign. Eighteen digits are at most 999999999999999999, which
  // fits a long long, so the loop below cannot overflow.
  if (i >= text.size() || text.size() - i > 18) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  value = negative ? -v : v;
  return true;
}

// Receipt lines are separated either by a real CR LF or by the four visible characters \r\n; if
// the visible form occurs anywhere, it is used for the whole text. Empty lines and those starting
// with "~" are dropped, and a leading "!", "#" or "&" is removed. Lines "!A", "~B" and "C" come
// out as "A" and "C", each ended by a line feed.
std::string FormatString(const std::string& text) {
  static const std::string kEscaped = "\\r\\n";
  std::vector<std::string> lines;
  Tokenize(text, text.find(kEscaped) != std::string::npos ? kEscaped : std::string("\r\n"), lines);
  std::string out;
  for (std::string& line : lines) {
    if (line.empty() || line[0] == '~') continue;
    if (line[0] == '!' || line[0] == '#' || line[0] == '&') line.erase(0, 1);
    out += line;
    out += '\n';
  }
  return out;
}

// Covers ASCII and the Russian letters; other characters are left out of the result, so it can be
// shorter than the text seen on screen.
std::string UTF8to1251(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // Bytes that cannot start a two-byte sequence are skipped singly. A three-byte character such
    // as E2 82 AC disappears this way, one byte per turn.
    if (c < 0xC0 || c > 0xDF) {
      ++i;
      continue;
    }
    if (i + 1 >= n) break;  // lead byte without its second byte
    unsigned char c2 = static_cast<unsigned char>(text[i + 1]);
    i += 2;
    // The Russian letters lie in two runs, each at a fixed distance from CP1251: D0 90 becomes
    // 0x90 + 0x30 = 0xC0, and D1 80 becomes 0x80 + 0x70 = 0xF0. The letter Ё stands outside the
    // runs in both cases and is mapped by hand below. Pairs that match no branch add nothing.
    if (c == 0xD0 && c2 >= 0x90 && c2 <= 0xBF)
      out += static_cast<char>(c2 + 0x30);
    else if (c == 0xD1 && c2 >= 0x80 && c2 <= 0x8F)
      out += static_cast<char>(c2 + 0x70);
    else if (c == 0xD0 && c2 == 0x81)
      out += static_cast<char>(0xA8);
    else if (c == 0xD1 && c2 == 0x91)
      out += static_cast<char>(0xB8);
  }
  return out;
}

// Tests by opening for reading, so a file the process may not read counts as absent.
bool IsFileExist(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

// Works on the text alone and does not resolve symbolic links or check that the directory exists.
// "/opt/a/../b" becomes "/opt/b/", and ".." at the root is ignored. The result ends with a slash,
// which callers rely on when they append a file name. An empty path stays empty, and a relative
// one comes back unchanged if the current directory cannot be read.
std::string MakeAbsoluteDir(const std::string& dir) {
  if (dir.empty()) return dir;
  std::string full = dir;
  if (full[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return dir;
    full = std::string(cwd) + "/" + dir;
  }
  std::vector<std::string> parts, kept;
  Tokenize(full, "/", parts);
  for (const std::string& p : parts) {
    if (p.empty() || p == ".") continue;
    if (p == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(p);
  }
  std::string out = "/";
  for (const std::string& p : kept) out += p + "/";
  return out;
}

// ---------------------------------------------------------------- CInputControl

CInputControl::CInputControl(const char* messageId, const char* ecrNumber,
                             const char* receiptNumber, const char* amount, const char* currency,
                             const char* srvSubfunction, const char* trxId) {
  // The chain stops at the first refused field, so the name and reason kept for the log belong to
  // that one and later fields are not stored.
  m_bValid = Store(m_MessageID, "MessageID", messageId) &&
             Store(m_ECRnumber, "ECRnumber", ecrNumber) &&
             Store(m_ECRReceiptNumber, "ECRReceiptNumber", receiptNumber) &&
             Store(m_TransactionAmount, "TransactionAmount", amount) &&
             Store(m_Currency, "Currency", currency) &&
             Store(m_SRVsubfunction, "SRVsubfunction", srvSubfunction) &&
             Store(m_TrxID, "TrxID", trxId);
}

// Trims the value and copies it only after all the checks, so a refused field keeps its earlier
// content.
bool CInputControl::Store(char (&field)[kFieldSize], const char* name, const char* value) {
  auto refuse = [&](const char* reason) {
    m_sInvalidField = name;
    m_pInvalidReason = reason;
    return false;
  };
  if (!value) return refuse("has no value");
  const std::string v = trim(value);
  // A value of exactly kFieldSize bytes is refused too, because the terminator needs a place.
  if (v.size() >= kFieldSize) return refuse("does not fit");
  // A line feed inside a value would start a new "key=value" line in ToString and so add a field
  // to the request. The unsigned type matters: as signed chars, bytes above 0x7F would be negative
  // and be refused as control characters.
  for (unsigned char c : v)
    if (c < 0x20 || c == 0x7F) return refuse("holds a control character");
  memcpy(field, v.c_str(), v.size() + 1);
  return true;
}

namespace {

// A value as a C text: a zero byte inside becomes a control byte, which the
// record refuses (a C text would end there and lose the rest unseen).
std::string asText(const std::string& value) {
  std::string v = value;
  for (char& c : v)
    if (c == '\0') c = '\x01';
  return v;
}

// A request whose amount could not be expressed stays invalid.
CInputControl amountRequest(const char* id, double amount, const std::string& receipt,
                            const std::string& trxId) {
  std::string kop = CInputControl::AmountToChar(amount);
  // An amount that cannot be expressed arrives as an empty string and is passed as null, which
  // Store refuses. An empty string would be accepted, and the request would go out without its
  // amount.
  return CInputControl(id, "01", asText(receipt).c_str(), kop.empty() ? nullptr : kop.c_str(),
                       "643", "", asText(trxId).c_str());
}

}  // namespace

CInputControl CInputControl::CreatePUR(double amount, const std::string& receiptNumber) {
  return amountRequest("PUR", amount, receiptNumber, "");
}

CInputControl CInputControl::CreateREF(double amount, const std::string& receiptNumber,
                                       const std::string& rrn) {
  // The caller's rrn travels in the TrxID field.
  return amountRequest("REF", amount, receiptNumber, rrn);
}

CInputControl CInputControl::CreateVOI(double amount, const std::string& receiptNumber) {
  // The receipt number is sent twice, as the receipt and as the TrxID of the operation.
  return amountRequest("VOI", amount, receiptNumber, receiptNumber);
}

CInputControl CInputControl::CreateSTL(const std::string& receiptNumber) {
  // Amount, currency and TrxID are empty: valid for Store, and left out of the text by ToString.
  return CInputControl("STL", "01", asText(receiptNumber).c_str(), "", "", "", "");
}

CInputControl CInputControl::CreateJRN(const std::string& receiptNumber) {
  return CInputControl("JRN", "01", asText(receiptNumber).c_str(), "", "", "", "");
}

CInputControl CInputControl::CreateSRV(const std::string& receiptNumber) {
  // Differs from the other requests in filling SRVsubfunction.
  return CInputControl("SRV", "01", asText(receiptNumber).c_str(), "", "", "0E", "");
}

void CInputControl::ParamToStr(std::string& out, const char* name, const char* value) {
  if (!*value) return;
  out += name;
  out += '=';
  out += value;
  out += '\n';
}

// Fields are written in a fixed order and empty ones are omitted. CreatePUR(12.5, "7") gives the
// lines MessageID=PUR, ECRnumber=01, ECRReceiptNumber=7, TransactionAmount=1250 and Currency=643.
std::string CInputControl::ToString() const {
  std::string out;
  ParamToStr(out, "MessageID", m_MessageID);
  ParamToStr(out, "ECRnumber", m_ECRnumber);
  ParamToStr(out, "ECRReceiptNumber", m_ECRReceiptNumber);
  ParamToStr(out, "TransactionAmount", m_TransactionAmount);
  ParamToStr(out, "Currency", m_Currency);
  ParamToStr(out, "SRVsubfunction", m_SRVsubfunction);
  ParamToStr(out, "TrxID", m_TrxID);
  return out;
}

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
double CInputControl::Round(double x) { return x < 0 ? std::ceil(x - 0.5) : std::floor(x + 0.5); }

std::string CInputControl::AmountToChar(double amount) {
  // Rounding is needed because decimal fractions are inexact in binary: 19.99 * 100 is slightly
  // below 1999, and a plain cast would give 1998.
  double kop = Round(amount * 100);
  // NaN has to be caught by isfinite, as it would pass both comparisons. The range check comes
  // before the cast, which is undefined for values outside int32_t; the largest amount accepted is
  // 21474836.47.
  if (!std::isfinite(kop) || kop < static_cast<double>(INT32_MIN) ||
      kop > static_cast<double>(INT32_MAX))
    return std::string();
  char buf[32];
  snprintf(buf, sizeof buf, "%d", static_cast<int32_t>(kop));
  return buf;
}

// ---------------------------------------------------------------- COutputControl

void COutputControl::SetParams(const std::string& answerLines, const std::string& receipt) {
  // Replaces the whole former answer. An ambiguous reply is treated as one without data, although
  // the slip is kept.
  bool givenTwice = false;
  m_map = get_map_msg(answerLines, &givenTwice);
  m_sSlip = SlipFormat(receipt);
  m_bHasData = !m_map.empty();
  if (givenTwice) {
    // Which of two values is the terminal's cannot be told: no answer.
    addin_outlog(1, "COutputControl::SetParams a key given twice with two values");
    m_map.clear();
    m_bHasData = false;
  }
}

bool COutputControl::Has(const char* key) const { return m_map.count(key) != 0; }

std::string COutputControl::SlipFormat(const std::string& receipt) {
  if (receipt.empty()) return std::string();
  return UTF8to1251(FormatString(receipt));
}

// The default is used only when the key is missing; a key that came with an empty value returns
// the empty string.
std::string COutputControl::Get(const char* key, const char* def) const {
  auto it = m_map.find(key);
  return it == m_map.end() ? std::string(def) : it->second;
}

// ---------------------------------------------------------------- CLibControl

CLibControl& CLibControl::Instance() {
  // Built on first use and shared by all callers, so there is one loaded library per process.
  static CLibControl instance;
  return instance;
}

CLibControl::CLibControl() {
  // The log state is built first, so it is still there when this one goes.
  addin_log_is_bound();
}

// Unloading at process exit also closes a library that is still started.
CLibControl::~CLibControl() { UnloadDLL(); }

void CLibControl::SetPath(const std::string& dir) {
  std::string d = dir;
  if (!d.empty() && d.back() != addin::kPathSep) d += addin::kPathSep;
  d = MakeAbsoluteDir(d);
  // Setting the same directory again is free once the library is loaded. After a failed load the
  // flag is false, so the same path is tried afresh.
  if (d == m_sPath && m_bLoaded) return;
  UnloadDLL();
  // Assigned after UnloadDLL because that call clears m_sPath.
  m_sPath = d;
  if (m_sPath.empty()) return;

#ifdef _WIN32
  addin_outlog(4, "CLibControl::SetPath LoadLibraryA x64");
#else
  addin_outlog(4, "CLibControl::SetPath dlopen");
#endif
  m_hLib = addin::libOpen(m_sPath + addin::kLibFileName);
  if (!m_hLib) {
    addin_outlog(1, "CLibControl::SetPath library not found");
#ifdef _WIN32
    addin_outlog(1, "Error %d", static_cast<int>(GetLastError()));
#else
    const char* err = dlerror();
    if (err) addin_outlog(4, "Error %s", err);
#endif
    return;
  }
  addin_outlog(4, "CLibControl::SetPath GetProcAddress/dlsym");
  m_pInit = reinterpret_cast<KOLVA_Init_t>(addin::libSymbol(m_hLib, "KOLVA_Init"));
  m_pInitEx = reinterpret_cast<KOLVA_InitEx_t>(addin::libSymbol(m_hLib, "KOLVA_InitEx"));
  m_pProc = reinterpret_cast<KOLVA_Proc_t>(addin::libSymbol(m_hLib, "KOLVA_Proc"));
  m_pProcEx = reinterpret_cast<KOLVA_ProcEx_t>(addin::libSymbol(m_hLib, "KOLVA_ProcEx"));
  m_pGetRsp = reinterpret_cast<KOLVA_GetRsp_t>(addin::libSymbol(m_hLib, "KOLVA_GetRsp"));
  m_pGetRspEx = reinterpret_cast<KOLVA_GetRspEx_t>(addin::libSymbol(m_hLib, "KOLVA_GetRspEx"));
  m_pClose = reinterpret_cast<KOLVA_Close_t>(addin::libSymbol(m_hLib, "KOLVA_Close"));
  // All seven functions are required, so a library lacking one of them is unloaded at once and
  // Init will answer 1. The log functions bound further down are not part of this check.
  if (!m_pInit || !m_pInitEx || !m_pProc || !m_pProcEx || !m_pGetRsp || !m_pGetRspEx || !m_pClose) {
    addin_outlog(1, "CLibControl::SetPath functions not found");
    UnloadDLL();
    return;
  }
  m_bLoaded = true;
  // From here on the add-in writes through the library's log.
  addin_log_bind(reinterpret_cast<open_log_t>(addin::libSymbol(m_hLib, "open_log")),
                 reinterpret_cast<close_log_t>(addin::libSymbol(m_hLib, "close_log")),
                 reinterpret_cast<outlog_t>(addin::libSymbol(m_hLib, "outlog")));
}

// Answers 0 when started or already running, 1 without a loaded library, 2 without setup.txt and 3
// when KOLVA_Init fails. After a failure it can be called again.
int CLibControl::Init() {
  if (m_bInitialised) return 0;
  if (!m_bLoaded || !m_pInit) {
    addin_outlog(1, "CLibControl::SetPath functions not found");
    return 1;
  }
  const std::string file = m_sPath + "setup.txt";
  if (!IsFileExist(file)) {
    addin_outlog(1, "CLibControl::Init file 'setup.txt' not found in path");
    return 2;
  }
  addin_outlog(4, "CLibControl::SetPath run KOLVA_Init");
  int rc = m_pInit(file.c_str(), 0, 0);
  if (rc != 0) {
    addin_outlog(1, "CLibControl::Init error KOLVA_Init - %d", rc);
    return 3;
  }
  m_bInitialised = true;
  return 0;
}

// Runs in two steps: KOLVA_Proc performs the request and reports the lengths of its answer, then
// KOLVA_GetRsp copies the answer into buffers of that size. Returns 1 if the library is not
// started, 2 if the request was refused or failed, and 3 if no usable answer came. The answer
// object changes only on 0.
int CLibControl::DoOperation(const CInputControl& request, COutputControl& answer) {
  addin_outlog(1, "CLibControl::DoOperation I");
  if (!m_bLoaded || !m_bInitialised) return 1;
  if (!request.IsValid()) {
    addin_outlog(1, "CLibControl::DoOperation request refused: %s %s",
                 request.InvalidField().c_str(), request.InvalidReason());
    return 2;
  }
  addin_outlog(1, "Run KOLVA_Proc");
  int paramsLen = 0, receiptLen = 0;
  const std::string text = request.ToString();
  int rc = m_pProc(text.c_str(), &paramsLen, &receiptLen);
  addin_outlog(1, "return %d", rc);
  if (rc == -1) {
    // After this failure the library is closed, so Init has to succeed before another operation is
    // accepted.
    Close();
    return 2;
  }
  if (rc == KOLVA_PROC_LINE_HELD) {
    // Nothing reached the terminal: the library stays started for the next
    // operation.
    addin_outlog(1, "CLibControl::DoOperation the terminal's line is held by another process");
    return 2;
  }
  // The lengths come from the library and are checked before they size the buffers. Other return
  // codes also arrive here, so a reply is judged by its lengths and not by rc being zero.
  if (paramsLen < 1 || paramsLen > kMaxAnswerLength || receiptLen < 1 ||
      receiptLen > kMaxAnswerLength) {
    addin_outlog(1, "CLibControl::DoOperation answer lengths out of range: %d, %d", paramsLen,
                 receiptLen);
    return 3;
  }
  // The extra zero byte leaves room for a terminator beyond the reported length.
  std::vector<char> params(static_cast<size_t>(paramsLen) + 1, 0);
  std::vector<char> receipt(static_cast<size_t>(receiptLen) + 1, 0);
  rc = m_pGetRsp(params.data(), receipt.data());
  if (rc == -1) return 3;
  // Ends both texts even if the library filled the last byte, since SetParams reads them as C
  // strings.
  params.back() = 0;
  receipt.back() = 0;
  answer.SetParams(params.data(), receipt.data());
  return 0;
}

// Stops the library but keeps it loaded, so Init can start it again without SetPath. A second call
// does nothing.
void CLibControl::Close() {
  if (m_bLoaded && m_bInitialised) {
    m_pClose();
    m_bInitialised = false;
  }
}

void CLibControl::UnloadDLL() {
  addin_outlog(4, "CLibControl::UnloadDLL");
  if (m_hLib) {
    if (m_pClose) m_pClose();
    // The log goes through functions inside the library, so it has to be detached while their code
    // is still mapped. Closing comes earlier still, as m_pClose also points into it.
    addin_log_unbind();
    addin::libClose(m_hLib);
    // The library may have left its own iniparser error callback behind.
    iniparser_set_error_callback(nullptr);
    // Clearing the handle and all the pointers makes a repeated unload skip this block and keeps
    // later calls from jumping into unmapped code.
    m_hLib = nullptr;
    m_pInit = nullptr;
    m_pInitEx = nullptr;
    m_pProc = nullptr;
    m_pProcEx = nullptr;
    m_pGetRsp = nullptr;
    m_pGetRspEx = nullptr;
    m_pClose = nullptr;
  }
  m_bLoaded = false;
  m_bInitialised = false;
  m_sPath.clear();
}
