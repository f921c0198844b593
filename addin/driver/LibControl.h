// Binding of the Tamso client library and the request and answer records of one
// terminal operation.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "addin_platform.h"
#include "tamsoecr.h"

// One request: seven fields, each at most 99 characters, sent as "key=value\n"
// lines in field order; empty fields are left out.
class CInputControl {
 public:
  static constexpr size_t kFieldSize = 100;  // 99 characters and the terminator

  // Values are trimmed of blanks, tabs, CR, LF, VT and FF at both ends (as the
  // library trims request values). A value that is then longer than 99
  // characters (or null), or that keeps a control byte inside (a line feed
  // would make a request line of its own), makes the record invalid.
  CInputControl(const char* messageId, const char* ecrNumber, const char* receiptNumber,
                const char* amount, const char* currency, const char* srvSubfunction,
                const char* trxId);
  virtual ~CInputControl() = default;

  static CInputControl CreatePUR(double amount, const std::string& receiptNumber);
  static CInputControl CreateREF(double amount, const std::string& receiptNumber,
                                 const std::string& rrn);
  static CInputControl CreateVOI(double amount, const std::string& receiptNumber);
  static CInputControl CreateSTL(const std::string& receiptNumber);
  static CInputControl CreateJRN(const std::string& receiptNumber);
  static CInputControl CreateSRV(const std::string& receiptNumber);

  // False when a value did not fit its field or the amount was out of range.
  bool IsValid() const { return m_bValid; }
  // The request key of the first value refused ("" none), and why.
  const std::string& InvalidField() const { return m_sInvalidField; }
  const char* InvalidReason() const { return m_pInvalidReason; }
  // The request text.
  std::string ToString() const;
  const char* GetMessageID() const { return m_MessageID; }
  const char* GetAmount() const { return m_TransactionAmount; }
  const char* GetCurrency() const { return m_Currency; }

  // The amount in kopecks as "%d" text, rounded half away from zero; empty when
  // amount * 100 is not a number or lies outside the signed 32-bit range.
  static std::string AmountToChar(double amount);
  // Rounding half away from zero.
  static double Round(double x);

 private:
  static void ParamToStr(std::string& out, const char* name, const char* value);
  bool Store(char (&field)[kFieldSize], const char* name, const char* value);

  char m_MessageID[kFieldSize] = {};
  char m_ECRnumber[kFieldSize] = {};
  char m_ECRReceiptNumber[kFieldSize] = {};
  char m_TransactionAmount[kFieldSize] = {};
  char m_Currency[kFieldSize] = {};
  char m_SRVsubfunction[kFieldSize] = {};
  char m_TrxID[kFieldSize] = {};
  bool m_bValid = true;
  std::string m_sInvalidField;
  const char* m_pInvalidReason = "";
};

// One answer: the answer lines as a map and the formatted receipt.
class COutputControl {
 public:
  COutputControl() = default;
  virtual ~COutputControl() = default;

  // Stores an answer; an answer without any line, or with a key given twice
  // with two values, leaves the record without data.
  void SetParams(const std::string& answerLines, const std::string& receipt);
  // True when the answer has a line of that key.
  bool Has(const char* key) const;
  // True while no answer data is stored.
  bool IsNull() const { return !m_bHasData; }

  std::string GetDeviceId() const { return Get("TerminalID", ""); }
  std::string GetRRN() const { return Get("RRN", ""); }
  std::string GetAuthorizationCode() const { return Get("AuthorizationID", ""); }
  std::string GetApprove() const { return Get("Approve", "Y"); }
  std::string GetSucces() const { return Get("Success", "1"); }
  std::string GetErrorReason() const { return Get("ErrorReason", "0"); }
  std::string GetInvoiceNumber() const { return Get("InvoiceNumber", ""); }
  std::string GetCardNumber() const { return Get("PAN", ""); }
  std::string GetResponseCode() const { return Get("ResponseCode", "00"); }
  // The formatted receipt (code page 1251).
  const std::string& GetSlip() const { return m_sSlip; }
  // The value of a key, or def when the answer has none.
  std::string Get(const char* key, const char* def = "") const;

  // Receipt lines cleaned (FormatString) and re-coded (UTF8to1251).
  static std::string SlipFormat(const std::string& receipt);

 private:
  bool m_bHasData = false;
  std::map<std::string, std::string> m_map;
  std::string m_sSlip;
};

// The process-wide binding of "tamsoecr.so".
class CLibControl {
 public:
  static CLibControl& Instance();

  // Binds the library of a directory; a relative directory is taken from the
  // current working directory. Reloads only when the directory changed or
  // nothing is loaded.
  void SetPath(const std::string& dir);
  // 0 started (or already), 1 functions not bound, 2 settings file missing,
  // 3 KOLVA_Init failed.
  int Init();
  // 0 done, 1 library not loaded or not started, 2 request refused or KOLVA_Proc
  // failed, 3 KOLVA_GetRsp failed or answer lengths out of range.
  int DoOperation(const CInputControl& request, COutputControl& answer);
  // Calls KOLVA_Close when loaded and started.
  void Close();
  // Unloads the library and forgets the path.
  void UnloadDLL();

  // The bound directory (absolute, ending in the separator), "" when none.
  const std::string& GetPath() const { return m_sPath; }
  bool IsLoaded() const { return m_bLoaded; }
  bool IsInitialised() const { return m_bInitialised; }

  // Largest answer-lines or receipt length accepted from KOLVA_Proc.
  static constexpr int kMaxAnswerLength = 1 << 20;

  CLibControl(const CLibControl&) = delete;
  CLibControl& operator=(const CLibControl&) = delete;

 private:
  CLibControl();
  ~CLibControl();

  std::string m_sPath;
  addin::LibHandle m_hLib = nullptr;
  bool m_bLoaded = false;
  bool m_bInitialised = false;
  KOLVA_Init_t m_pInit = nullptr;
  KOLVA_InitEx_t m_pInitEx = nullptr;
  KOLVA_Proc_t m_pProc = nullptr;
  KOLVA_ProcEx_t m_pProcEx = nullptr;
  KOLVA_GetRsp_t m_pGetRsp = nullptr;
  KOLVA_GetRspEx_t m_pGetRspEx = nullptr;
  KOLVA_Close_t m_pClose = nullptr;
};

// Answer lines as a map: key before the first '=', value after it trimmed of
// blanks and control white space; a later key replaces an earlier one (and sets
// *givenTwice when its value differs); a line without '=' is stored under
// itself; empty lines are skipped.
std::map<std::string, std::string> get_map_msg(const std::string& text,
                                               bool* givenTwice = nullptr);
// Decimal digits alone (one leading sign when allowSign), at most 18; false
// for anything else.
bool ReadDecimal(const std::string& text, long long& value, bool allowSign = false);

extern const char* const kTrimChars;  // tab, LF, VT, FF, CR and blank
std::string ltrim(const std::string& text, const std::string& chars = kTrimChars);
std::string rtrim(const std::string& text, const std::string& chars = kTrimChars);
std::string trim(const std::string& text, const std::string& chars = kTrimChars);

// Splits text at every separator; the text after the last one (even empty) is
// the last piece.
void Tokenize(const std::string& text, const std::string& separator,
              std::vector<std::string>& list);
// Receipt lines: split at the four characters "\r\n" when present, else at CR LF;
// empty lines and lines starting with '~' dropped; a leading '!', '#' or '&'
// removed; each kept line ended by LF.
std::string FormatString(const std::string& text);
// UTF-8 to code page 1251 for the Russian letters; other non-ASCII dropped.
std::string UTF8to1251(const std::string& text);
// True when the file can be opened for reading.
bool IsFileExist(const std::string& path);
// A directory made absolute against the working directory and normalised
// lexically ("." and ".." segments, repeated separators).
std::string MakeAbsoluteDir(const std::string& dir);
