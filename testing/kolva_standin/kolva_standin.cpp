// Stand-in KOLVA library: answers as its script says and journals every call.
// Script and journal formats: kolva_standin_ctl.h.
#include "tamso/tamsoecr.h"
#include "testing/support/ScriptValues.h"
#include "testing/support/StandinScript.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifndef STANDIN_INIT_RC
#define STANDIN_INIT_RC 0
#endif

namespace {

using pvtest::standin::readScriptLines;
using pvtest::standin::unescape;

// One answer of several: the lines a request must hold to get it, and it.
struct Choice {
  std::string name;
  std::vector<std::string> expects;
  std::string params;
  std::vector<std::string> receiptLines;
};

struct Script {
  int init = STANDIN_INIT_RC;
  std::vector<int> proc{0};
  std::string params;
  std::string receipt;
  std::vector<std::string> expects;  // lines every request must hold
  bool receiptSet = false;
  bool paramsLenSet = false, receiptLenSet = false;
  int paramsLen = 0, receiptLen = 0;
  int getrsp = 0;
  int paramsSpill = 0;
  int close = 0;
  int procDelayMs = 0;  // KOLVA_Proc returns this late
  bool procHang = false;  // KOLVA_Proc returns only once released
  std::vector<Choice> choices;  // each request answered by the first it holds
};

struct State {
  std::mutex mu;
  std::string dir;  // directory of the last KOLVA_Init path ("" before)
  bool initialised = false;
  size_t procCalls = 0;
  std::string params, receipt;
  int reportedParams = 1, reportedReceipt = 1;
};

State& state() {
  static State s;
  return s;
}

std::string dirOf(const char* path) {
  const char* slash = path ? strrchr(path, '/') : nullptr;
  return slash ? std::string(path, static_cast<size_t>(slash - path)) : std::string(".");
}

Script readScript(const std::string& dir) {
  Script s;
  std::vector<std::string> receiptLines;
  for (const auto& [key, value] : readScriptLines(dir + "/kolva_standin.script")) {
    if (key == "init") s.init = atoi(value.c_str());
    else if (key == "proc") {
      s.proc.clear();
      size_t p = 0;
      while (p <= value.size()) {
        size_t c = value.find(',', p);
        s.proc.push_back(atoi(value.substr(p, c == std::string::npos ? std::string::npos : c - p).c_str()));
        if (c == std::string::npos) break;
        p = c + 1;
      }
    } else if (key == "choice") s.choices.push_back(Choice{value, {}, {}, {}});
    else if (key == "params" && !s.choices.empty()) s.choices.back().params += unescape(value) + "\n";
    else if (key == "receipt" && !s.choices.empty()) s.choices.back().receiptLines.push_back(unescape(value));
    else if (key == "expect" && !s.choices.empty()) s.choices.back().expects.push_back(unescape(value));
    else if (key == "params") s.params += unescape(value) + "\n";
    else if (key == "receipt") receiptLines.push_back(unescape(value));
    else if (key == "expect") s.expects.push_back(unescape(value));
    else if (key == "params_len") { s.paramsLenSet = true; s.paramsLen = atoi(value.c_str()); }
    else if (key == "params_spill") s.paramsSpill = atoi(value.c_str());
    else if (key == "receipt_len") { s.receiptLenSet = true; s.receiptLen = atoi(value.c_str()); }
    else if (key == "getrsp") s.getrsp = atoi(value.c_str());
    else if (key == "close") s.close = atoi(value.c_str());
    else if (key == "proc_delay") s.procDelayMs = atoi(value.c_str());
    else if (key == "proc_hang") s.procHang = atoi(value.c_str()) != 0;
  }
  for (size_t i = 0; i < receiptLines.size(); ++i) {
    if (i) s.receipt += '\n';
    s.receipt += receiptLines[i];
  }
  return s;
}

void journal(const std::string& dir, const std::string& head, const char* body = nullptr,
             size_t bodyLen = 0) {
  if (dir.empty()) return;
  FILE* f = fopen((dir + "/kolva_standin.journal").c_str(), "ab");
  if (!f) return;
  fwrite(head.data(), 1, head.size(), f);
  fputc('\n', f);
  if (body) {
    fwrite(body, 1, bodyLen, f);
    fputc('\n', f);
  }
  fclose(f);
}

int doInit(const char* fn, const char* path) {
  State& st = state();
  std::lock_guard<std::mutex> lock(st.mu);
  st.dir = dirOf(path);
  journal(st.dir, std::string(fn) + " " + (path ? path : ""));
  Script s = readScript(st.dir);
  st.initialised = s.init == 0;
  return s.init;
}

// True when a line of the request is "MessageID=" with a value.
bool hasMessageId(const char* request) {
  const std::string text(request);
  const std::string key = "MessageID=";
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    if (text.compare(pos, key.size(), key) == 0 && end > pos + key.size()) return true;
    pos = end + 1;
  }
  return false;
}

// True when pred holds for one of the request's lines (a CR before the LF
// ignored).
template <class Pred>
bool anyLine(const char* request, Pred pred) {
  const std::string text(request);
  for (size_t pos = 0; pos <= text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    size_t len = end - pos;
    if (len > 0 && text[pos + len - 1] == '\r') --len;
    if (pred(std::string_view(text).substr(pos, len))) return true;
    pos = end + 1;
  }
  return false;
}

// True when the text is one of the request's lines.
bool hasLine(const char* request, const std::string& want) {
  return anyLine(request, [&](std::string_view line) { return line == want; });
}

// Some line of the request matches the pattern (ScriptValues.h), its
// values added to values.
bool hasLineLike(const char* request, const std::string& pattern, pvtest::ScriptValues& values) {
  return anyLine(request, [&](std::string_view line) { return pvtest::matchValues(pattern, line, values); });
}

// The first choice whose lines the request holds, filled in with the
// request's values; false when none.
bool choose(const Script& s, const char* request, Choice& out) {
  for (const Choice& c : s.choices) {
    pvtest::ScriptValues values;
    bool all = true;
    for (const auto& want : c.expects)
      if (!hasLineLike(request, want, values)) { all = false; break; }
    if (!all) continue;
    out.name = c.name;
    out.params = pvtest::fillValues(c.params, values);
    out.receiptLines.clear();
    for (const auto& line : c.receiptLines) out.receiptLines.push_back(pvtest::fillValues(line, values));
    return true;
  }
  return false;
}

// The answer to a request that lacks a line the script expects: declined.
const char kDeclined[] = "ResponseCode=05\nApprove=N\n";

int answerProc(const char* fn, const char* request, int* paramsLen, int* receiptLen, Script* script);

// As answerProc; then, as the script says, returns late or only once the file
// "<dir>/kolva_standin.release" exists, journalling "KOLVA_ProcEnd" when it
// does. The lock is not held meanwhile; "<dir>/kolva_standin.held" says
// that such a call is in (made before the wait, left after it).
int doProc(const char* fn, const char* request, int* paramsLen, int* receiptLen) {
  Script s;
  const int rc = answerProc(fn, request, paramsLen, receiptLen, &s);
  if (s.procDelayMs <= 0 && !s.procHang) return rc;
  std::string dir;
  {
    std::lock_guard<std::mutex> lock(state().mu);
    dir = state().dir;
  }
  if (FILE* held = fopen((dir + "/kolva_standin.held").c_str(), "wb")) fclose(held);
  if (s.procDelayMs > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(s.procDelayMs));
  while (s.procHang && access((dir + "/kolva_standin.release").c_str(), F_OK) != 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::lock_guard<std::mutex> lock(state().mu);
  journal(dir, "KOLVA_ProcEnd");
  return rc;
}

int answerProc(const char* fn, const char* request, int* paramsLen, int* receiptLen, Script* script) {
  State& st = state();
  std::lock_guard<std::mutex> lock(st.mu);
  const char* req = request ? request : "";
  char head[128];
  snprintf(head, sizeof head, "%s %d %d %zu", fn, paramsLen ? *paramsLen : 0,
           receiptLen ? *receiptLen : 0, strlen(req));
  journal(st.dir, head, req, strlen(req));
  if (!st.initialised) {
    if (paramsLen) *paramsLen = 1;
    if (receiptLen) *receiptLen = 1;
    return -1;
  }
  Script& s = *script;
  s = readScript(st.dir);
  size_t i = st.procCalls < s.proc.size() ? st.procCalls : s.proc.size() - 1;
  ++st.procCalls;
  int rc = s.proc.empty() ? 0 : s.proc[i];
  // As the library itself does: a request without a MessageID names no
  // operation and is answered 1 with an empty answer, whatever the script.
  if (!hasMessageId(req)) {
    st.params.clear();
    st.receipt.clear();
    st.reportedParams = st.reportedReceipt = 1;
    if (paramsLen) *paramsLen = 1;
    if (receiptLen) *receiptLen = 1;
    return 1;
  }
  bool expected = true;
  for (const auto& want : s.expects)
    if (!hasLine(req, want)) expected = false;
  // Several answers: the request's own, or declined; the journal names it.
  if (!s.choices.empty()) {
    Choice c;
    expected = choose(s, req, c);
    journal(st.dir, "KOLVA_Choice " + (expected ? c.name : std::string("none")));
    s.params = c.params;
    s.receipt.clear();
    for (size_t k = 0; k < c.receiptLines.size(); ++k) s.receipt += (k ? "\n" : "") + c.receiptLines[k];
  }
  st.params = rc != 0 ? std::string() : expected ? s.params : std::string(kDeclined);
  st.receipt = rc == 0 && expected ? s.receipt : std::string();
  st.reportedParams = s.paramsLenSet ? s.paramsLen : static_cast<int>(st.params.size()) + 1;
  st.reportedReceipt = s.receiptLenSet ? s.receiptLen : static_cast<int>(st.receipt.size()) + 1;
  if (paramsLen) *paramsLen = st.reportedParams;
  if (receiptLen) *receiptLen = st.reportedReceipt;
  return rc;
}

// Copies text into a buffer the caller sized from `reported` bytes; with a
// spill, up to that many bytes more of the text go past the reported length.
void copyOut(char* dst, const std::string& text, int reported, int spill = 0) {
  if (!dst || reported < 1) return;
  const size_t room = static_cast<size_t>(reported) - 1 + static_cast<size_t>(spill > 0 ? spill : 0);
  size_t n = text.size() < room ? text.size() : room;
  memcpy(dst, text.data(), n);
  dst[n] = 0;
}

int doGetRsp(const char* fn, char* params, char* receipt) {
  State& st = state();
  std::lock_guard<std::mutex> lock(st.mu);
  journal(st.dir, fn);
  Script s = readScript(st.dir);
  copyOut(params, st.params, st.reportedParams, s.paramsSpill);
  copyOut(receipt, st.receipt, st.reportedReceipt);
  return s.getrsp;
}

}  // namespace

extern "C" {

int KOLVA_Init(const char* cfgPath, ...) { return doInit("KOLVA_Init", cfgPath); }

int KOLVA_InitEx(const char* cfgPath, ...) { return doInit("KOLVA_InitEx", cfgPath); }

int KOLVA_Proc(const char* request, int* paramsLen, int* receiptLen) {
  return doProc("KOLVA_Proc", request, paramsLen, receiptLen);
}

int KOLVA_ProcEx(int, const char* request, int* paramsLen, int* receiptLen) {
  return doProc("KOLVA_ProcEx", request, paramsLen, receiptLen);
}

#ifndef STANDIN_NO_GETRSP
int KOLVA_GetRsp(char* params, char* receipt) { return doGetRsp("KOLVA_GetRsp", params, receipt); }
#endif

int KOLVA_GetRspEx(int, char* params, char* receipt) {
  return doGetRsp("KOLVA_GetRspEx", params, receipt);
}

int KOLVA_Close(void) {
  State& st = state();
  std::lock_guard<std::mutex> lock(st.mu);
  journal(st.dir, "KOLVA_Close");
  return readScript(st.dir).close;
}

}  // extern "C"
