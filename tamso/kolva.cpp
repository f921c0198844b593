// KOLVA function interface: request lines in, answer lines and receipt out.
#include "tamsoecr.h"
#include "tanswer.h"
#include "tinit.h"
#include "tkolva.h"
#include "tlasting.h"
#include "tlog.h"
#include "tmask.h"
#include "ttask.h"

#include <cstring>
#include <string>

// Turns the text of a request into one terminal operation and keeps its answer for a later call.
// KOLVA_Proc splits the text into a map, finds the operation through this table, runs it and
// stores the result; KOLVA_GetRsp then copies that result into buffers the caller has sized from
// the reported lengths. KOLVA_Init must succeed before KOLVA_Proc does any work. The exported
// functions catch every exception, so none crosses the C boundary.
const msg_id s_msg_ids[22] = {
    {0, "PUR"},  {1, "REF"},  {2, "AUT"},  {3, "AUH"},  {4, "CMP"},  {5, "CSH"},
    {6, "CRE"},  {7, "BAL"},  {8, "VOI"},  {9, "STL"},  {10, "ACT"}, {11, "VAU"},
    {12, "XBA"}, {13, "XTR"}, {14, "XRE"}, {15, "SRV"}, {16, "JRN"}, {17, "VER"},
    {18, "CLR"}, {19, "PNG"}, {20, "SEL"}, {21, "RCD"},
};

namespace {

// Answer of the last KOLVA_Proc.
struct Answer {
  std::string params;   // "key=value\n" lines
  std::string receipt;  // RcptData
};

// The Answer that links two separate calls: rq_proc and store_answer write it, doGetRsp reads it.
Answer& answer() { return tamso_lasting<Answer>(); }

// A fixed set instead of isspace, whose result depends on the locale and which is undefined for
// negative char values.
bool isTrimmed(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && isTrimmed(s[b])) ++b;
  while (e > b && isTrimmed(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// A map entry as it may be logged: card data masked.
void logEntry(const std::string& key, const std::string& value) {
  // The PAN entry is masked by its key; the whole line is then masked again, which covers card
  // numbers under other keys.
  const std::string v = key == "PAN" ? mask_pan(value) : value;
  outlog(2, "%s", mask_card_numbers(key + ":" + v).c_str());
}

void setLengths(int* paramsLen, int* receiptLen, int p, int r) {
  if (paramsLen) *paramsLen = p;
  if (receiptLen) *receiptLen = r;
}

// Derives the log prefix from the settings path: "/a/b/set.ini" gives "/a/b/ovma_", while a path
// without a slash, or null, gives "ovma_". The log opens before init_lib runs, so a failed start
// is recorded too.
int doInit(const char* fn, const char* cfgPath) {
  const char* path = cfgPath ? cfgPath : "";
  const char* slash = strrchr(path, '/');
  std::string prefix = slash ? std::string(path, static_cast<size_t>(slash - path) + 1) : "";
  prefix += "ovma_";
  open_log(prefix.c_str(), 1);
  outlog(1, "%s()", fn);
  int rc = init_lib(path) ? 0 : 1;
  outlog(1, "%s() rc=%d", fn, rc);
  outlog(1, "%s", "");
  return rc;
}

int doProc(const char* fn, const char* request, int* paramsLen, int* receiptLen) {
  outlog(1, "%s()", fn);
  int rc;
  if (!tamso_is_initialised()) {
    outlog(1, "library not initialised");
    // A length of 1 stands for an empty text: just its terminating zero.
    setLengths(paramsLen, receiptLen, 1, 1);
    rc = -1;
  } else {
    rc = rq_proc(request, paramsLen, receiptLen);
  }
  outlog(1, "%s() rc=%d", fn, rc);
  outlog(1, "%s", "");
  return rc;
}

int doGetRsp(char* params, char* receipt) {
  const Answer& a = answer();
  // Copies the terminating zero as well, hence the + 1. A null buffer skips its part, and the
  // answer stays stored, so it can be fetched again.
  if (params) memcpy(params, a.params.c_str(), a.params.size() + 1);
  if (receipt) memcpy(receipt, a.receipt.c_str(), a.receipt.size() + 1);
  outlog(1, "params: <- [%d]", static_cast<int>(a.params.size()) + 1);
  out_txt(1, mask_card_numbers(a.params).c_str());
  outlog(1, "receipt: <- [%d]", static_cast<int>(a.receipt.size()) + 1);
  out_txt(1, mask_card_numbers(a.receipt).c_str());
  outlog(1, "---");
  return 0;
}

int doClose(const char* fn) {
  outlog(1, "%s()", fn);
  tamso_stop_exchange();
  tamso_free();
  // Logged before close_log, which has to come last for these lines to be written.
  outlog(1, "%s() rc=%d", fn, 0);
  outlog(1, "%s", "");
  close_log();
  return 0;
}

}  // namespace

// Returns 0 both for a code outside the table and for a listed one without a case, such as "VER";
// rq_proc rejects both alike.
int tamso_operation_code(const std::string& messageId) {
  for (const msg_id& m : s_msg_ids) {
    if (messageId != m.code) continue;
    switch (m.id) {
      case 0: return 1;     // purchase
      case 1: return 29;    // refund
      case 8: return 4;     // void
      case 9: return 59;    // settlement
      case 15: return 102;  // service
      case 16: return 101;  // journal
      case 21: return 30;   // card reading
      default: return 0;
    }
  }
  return 0;
}

// Cuts each line at its first '=', so a value may contain more of them. "A= 5\r" gives key "A" and
// value "5"; keys are not trimmed. Lines without '=' are skipped, a repeated key keeps its last
// value, and the last line needs no line feed.
void parse_request(const char* request, tamso_map& map) {
  if (!request) return;
  const char* p = request;
  while (*p) {
    const char* nl = strchr(p, '\n');
    size_t len = nl ? static_cast<size_t>(nl - p) : strlen(p);
    std::string line(p, len);
    size_t eq = line.find('=');
    if (eq != std::string::npos) map[line.substr(0, eq)] = trim(line.substr(eq + 1));
    if (!nl) break;
    p = nl + 1;
  }
}

void store_answer(const tamso_map& out, int* paramsLen, int* receiptLen) {
  Answer& a = answer();
  std::string params;
  a.receipt.clear();
  outlog(2, "out_map:");
  for (const auto& [k, value] : out) {
    if (k == "RcptData") {
      a.receipt = value;
      continue;
    }
    // Line breaks inside a value become spaces; otherwise one value could read as several answer
    // lines.
    const std::string v = tamso_line_value(value);
    logEntry(k, v);
    params += k;
    params += '=';
    params += v;
    params += '\n';
  }
  outlog(2, "---");
  a.params = std::move(params);
  // A sole entry Approve=Y makes 10 bytes with its line feed, so the lengths are 11 and 1.
  setLengths(paramsLen, receiptLen, static_cast<int>(a.params.size()) + 1,
             static_cast<int>(a.receipt.size()) + 1);
}

int rq_proc(const char* request, int* paramsLen, int* receiptLen) {
  const char* req = request ? request : "";
  Answer& a = answer();
  // Cleared before anything can fail, so a rejected or failed operation leaves no earlier answer
  // behind.
  a.params.clear();
  a.receipt.clear();

  outlog(1, "<- [%d]", static_cast<int>(strlen(req)));
  out_txt(1, mask_card_numbers(req).c_str());

  tamso_map in;
  parse_request(req, in);
  outlog(2, "in_map:");
  for (const auto& [k, v] : in) logEntry(k, v);
  outlog(2, "---");

  auto it = in.find("MessageID");
  std::string messageId = it == in.end() ? std::string() : it->second;
  int opCode = tamso_operation_code(messageId);
  if (opCode == 0) {
    outlog(0, "Unknown MessageID: '%s'", messageId.c_str());
    setLengths(paramsLen, receiptLen, 1, 1);
    outlog(1, "%s() rc=%d", "rq_proc", 1);
    outlog(1, "%s", "");
    return 1;
  }

  tamso_map out;
  const int rc = tamso_run_operation(opCode, in, out);
  // Only 1 means success. A held line gets its own code, so the caller can tell it from a failed
  // operation.
  if (rc != 1) {
    setLengths(paramsLen, receiptLen, 1, 1);
    return rc == kTaskLineHeld ? KOLVA_PROC_LINE_HELD : -1;
  }

  store_answer(out, paramsLen, receiptLen);
  return 0;
}

extern "C" {

int KOLVA_Init(const char* cfgPath, ...) {
  try {
    return doInit("KOLVA_Init", cfgPath);
  } catch (...) {
    return 1;
  }
}

int KOLVA_InitEx(const char* cfgPath, ...) {
  try {
    return doInit("KOLVA_InitEx", cfgPath);
  } catch (...) {
    return 1;
  }
}

int KOLVA_Proc(const char* request, int* paramsLen, int* receiptLen) {
  try {
    return doProc("KOLVA_Proc", request, paramsLen, receiptLen);
  } catch (...) {
    setLengths(paramsLen, receiptLen, 1, 1);
    return -1;
  }
}

int KOLVA_ProcEx(int /*reserved*/, const char* request, int* paramsLen, int* receiptLen) {
  try {
    return doProc("KOLVA_ProcEx", request, paramsLen, receiptLen);
  } catch (...) {
    setLengths(paramsLen, receiptLen, 1, 1);
    return -1;
  }
}

int KOLVA_GetRsp(char* params, char* receipt) {
  try {
    return doGetRsp(params, receipt);
  } catch (...) {
    return -1;
  }
}

int KOLVA_GetRspEx(int /*reserved*/, char* params, char* receipt) {
  try {
    return doGetRsp(params, receipt);
  } catch (...) {
    return -1;
  }
}

int KOLVA_Close(void) {
  try {
    return doClose("KOLVA_Close");
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
