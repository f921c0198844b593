// Stand-in payment library: answers as its script says and journals every
// call. Script and journal formats: vantor_standin_ctl.h.
#include "payvantor/include/payvantor.h"
#include "testing/support/StandinScript.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Serves both ways: handOut turns this script value into a null pointer, and journalText writes it
// for a null argument.
const char* const kNull = "@null";

// One reading of the script file. The initial values are the answers for keys that the file does
// not set.
struct Script {
  int init = 7;
  int release = 1;
  std::vector<std::string> answers;
  int answerFl = 0;
  int delayMs = 0;
  std::string start = "530 START";
  std::vector<std::string> statuses;
  std::string cancelled;
  // Tells a missing "cancelled" line from one with an empty value, as both leave the text empty.
  bool cancelledSet = false;
  std::string receipt, result, info;
  int version = 4080207;
  std::string versionText = "standin ver.1";
  int lastError = -9999;
  std::vector<std::pair<int, std::string>> errDesc;
  std::string errDescDefault;
};

// What lasts from call to call, unlike Script, which is read anew. The exports hold mu while they
// use it, and the helpers below take no lock themselves, so they must be called with mu held.
struct State {
  std::recursive_mutex mu;
  std::string dir;  // directory of the last vaInitInstance path
  // Positions in the answer and status lists. They are kept here because the lists are rebuilt at
  // every call.
  size_t answerCalls = 0;
  size_t statusCalls = 0;
  bool cancelSeen = false;
  // A returned pointer stays good until the same slot is filled again, so the answer of
  // vaAuthRequest (slot 0) outlives a later vaGetAuthReceipt (slot 4).
  std::string text[10];  // one buffer per text-returning function
};

State& state() {
  // Built on first use, so it does not depend on the order in which static objects of other
  // modules are set up.
  static State s;
  return s;
}

// Directory of this module, the script's place before any vaInitInstance.
std::string moduleDir() {
  Dl_info info{};
  // The function's own address leads dladdr to the module that contains it. If the lookup fails,
  // the current directory is used.
  if (dladdr(reinterpret_cast<void*>(&moduleDir), &info) == 0 || info.dli_fname == nullptr)
    return ".";
  const char* slash = strrchr(info.dli_fname, '/');
  return slash ? std::string(info.dli_fname, static_cast<size_t>(slash - info.dli_fname)) : ".";
}

std::string scriptDir() {
  State& st = state();
  return st.dir.empty() ? moduleDir() : st.dir;
}

// Starts from the defaults and applies the lines in order: a repeated single-valued key keeps its
// last value, while answer, status and errdesc collect. Unknown keys are ignored.
Script readScript() {
  Script s;
  for (const auto& [key, raw] : pvtest::standin::readScriptLines(scriptDir() + "/vantor_standin.script")) {
    const std::string value = pvtest::standin::unescape(raw);
    if (key == "init") s.init = atoi(value.c_str());
    else if (key == "release") s.release = atoi(value.c_str());
    else if (key == "answer") s.answers.push_back(value);
    else if (key == "answerfl") s.answerFl = atoi(value.c_str());
    else if (key == "delay_ms") s.delayMs = atoi(value.c_str());
    else if (key == "start") s.start = value;
    else if (key == "status") s.statuses.push_back(value);
    else if (key == "cancelled") { s.cancelled = value; s.cancelledSet = true; }
    else if (key == "receipt") s.receipt = value;
    else if (key == "result") s.result = value;
    else if (key == "info") s.info = value;
    else if (key == "version") s.version = atoi(value.c_str());
    else if (key == "version_text") s.versionText = value;
    else if (key == "lasterror") s.lastError = atoi(value.c_str());
    else if (key == "errdesc_default") s.errDescDefault = value;
    else if (key == "errdesc") {
      // The first colon splits, so "5:a:b" is code 5 with the text "a:b". A line without a colon
      // is dropped.
      size_t colon = value.find(':');
      if (colon != std::string::npos)
        s.errDesc.emplace_back(atoi(value.substr(0, colon).c_str()), value.substr(colon + 1));
    }
  }
  return s;
}

// Blanks are written as \s because readJournal splits a line at blanks: the request "1 1 10000 25"
// becomes the one word "1\s1\s10000\s25". An empty text needs a word of its own, or the argument
// would vanish from the line.
std::string journalText(const char* text) {
  if (text == nullptr) return kNull;
  if (*text == 0) return "@empty";
  std::string out;
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      case ' ': out += "\\s"; break;
      default: out += *p;
    }
  }
  return out;
}

// Appends and closes at each call, so a test can read the line as soon as the call is journaled.
// If the file cannot be opened, the call goes unrecorded but is still answered.
void journal(const std::string& line) {
  FILE* f = fopen((scriptDir() + "/vantor_standin.journal").c_str(), "ab");
  if (!f) return;
  fwrite(line.data(), 1, line.size(), f);
  fputc('\n', f);
  fclose(f);
}

// Keeps a text in the function's own buffer; "@null" hands out a null pointer.
const char* handOut(int slot, const std::string& text) {
  // Tested before the copy, so a null answer leaves the slot's earlier text as it was.
  if (text == kNull) return nullptr;
  state().text[slot] = text;
  return state().text[slot].c_str();
}

// Returns a reference into list or to dflt, so both must live until the caller has used it;
// handOut copies the text at once. An empty list does not move the counter.
const std::string& pick(const std::vector<std::string>& list, size_t* counter, const std::string& dflt) {
  if (list.empty()) return dflt;
  // Stays on the last entry once the list is used up: with two answers, the counter values 0, 1, 2
  // give the entries 0, 1, 1.
  size_t i = *counter < list.size() ? *counter : list.size() - 1;
  ++*counter;
  return list[i];
}

std::string num(long v) { return std::to_string(v); }

}  // namespace

extern "C" {

int PV_STDCALL vaInitInstance(const char* cfgPath) {
  State& st = state();
  std::lock_guard<std::recursive_mutex> lock(st.mu);
  const char* slash = cfgPath ? strrchr(cfgPath, '/') : nullptr;
  const std::string dir = slash ? std::string(cfgPath, static_cast<size_t>(slash - cfgPath)) : std::string();
  // A repeated init for the same directory keeps the counters, so the answers go on where they
  // stood.
  if (dir != st.dir) {
    // Another directory's script: its answers and statuses from the first
    // on (a test program runs many scripts, each in a directory of its own).
    st.answerCalls = 0;
    st.statusCalls = 0;
    st.cancelSeen = false;
  }
  // Must come before the journal and script calls, since both find their files through this
  // directory.
  st.dir = dir;
  journal("vaInitInstance " + journalText(cfgPath));
  return readScript().init;
}

// Leaves the directory and the counters alone, so calls after a release still find the same
// script.
bool PV_STDCALL vaReleaseInstance(int sessId) {
  std::lock_guard<std::recursive_mutex> lock(state().mu);
  journal("vaReleaseInstance " + num(sessId));
  return readScript().release != 0;
}

const char* PV_STDCALL vaAuthRequest(int sessId, int protId, const char* request) {
  State& st = state();
  std::lock_guard<std::recursive_mutex> lock(st.mu);
  journal("vaAuthRequest " + num(sessId) + " " + num(protId) + " " + journalText(request));
  static const std::string dflt = "0 OK";
  Script s = readScript();
  // The call is already journaled and the script read, so a test can see the request during the
  // wait, and a script changed meanwhile counts from the next call. The lock is held throughout,
  // so other exports that take it wait too.
  if (s.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(s.delayMs));
  return handOut(0, pick(s.answers, &st.answerCalls, dflt));
}

// Does not use up an entry of the answer list.
int PV_STDCALL vaAuthRequestFl(int sessId, int protId, const char* request) {
  std::lock_guard<std::recursive_mutex> lock(state().mu);
  journal("vaAuthRequestFl " + num(sessId) + " " + num(protId) + " " + journalText(request));
  return readScript().answerFl;
}

const char* PV_STDCALL vaAuthRequestAsync(int sessId, int protId, const char* request) {
  State& st = state();
  std::lock_guard<std::recursive_mutex> lock(st.mu);
  journal("vaAuthRequestAsync " + num(sessId) + " " + num(protId) + " " + journalText(request));
  // Each start plays the statuses from the first again and forgets an earlier cancel.
  st.statusCalls = 0;
  st.cancelSeen = false;
  return handOut(1, readScript().start);
}

#ifndef STANDIN_NO_OPSTATUS
const char* PV_STDCALL vaGetOpStatus(int sessId, bool cancel) {
  State& st = state();
  std::lock_guard<std::recursive_mutex> lock(st.mu);
  journal("vaGetOpStatus " + num(sessId) + " " + num(cancel ? 1 : 0));
  static const std::string dflt = "&0 OK";
  Script s = readScript();
  // The cancel is remembered until the next start or a change of directory, so later polls without
  // the flag still get the cancelled text.
  if (cancel) st.cancelSeen = true;
  // Without a "cancelled" line a cancel changes nothing and the statuses go on in order.
  if (st.cancelSeen && s.cancelledSet) return handOut(2, s.cancelled);
  return handOut(2, pick(s.statuses, &st.statusCalls, dflt));
}
#endif

const char* PV_STDCALL vaGetAuthResult(int sessId) {
  std::lock_guard<std::recursive_mutex> lock(state().mu);
  journal("vaGetAuthResult " + num(sessId));
  return handOut(3, readScript().result);
}

const char* PV_STDCALL vaGetAuthReceipt(int sessId) {
  std::lock_guard<std::recursive_mutex> lock(state().mu);
  journal("vaGetAuthReceipt " + num(sessId));
  return handOut(4, readScript().receipt);
}

const char* PV_STDCALL vaGetInfo(int sessId) {
  std::lock_guard<std::recursive_mutex> lock(state().mu);
  journal("vaGetInfo " + num(sessId));
  return handOut(5, readScript().info);
}

int PV_STDCALL vaGetLastError(int) {
  std::lock_guard<std::recursive_mutex> lock(state().mu);
  journal("vaGetLastError");
  return readScript().lastError;
}

const char* PV_STDCALL vaGetErrorDescription(int code) {
  std::lock_guard<std::recursive_mutex> lock(state().mu);
  journal("vaGetErrorDescription " + num(code));
  Script s = readScript();
  // The first entry for a code wins when the script has several.
  for (const auto& d : s.errDesc)
    if (d.first == code) return handOut(6, d.second);
  return handOut(6, s.errDescDefault);
}

int PV_STDCALL vaGetVersion() {
  std::lock_guard<std::recursive_mutex> lock(state().mu);
  journal("vaGetVersion");
  return readScript().version;
}

const char* PV_STDCALL vaGetVersionDescription() {
  std::lock_guard<std::recursive_mutex> lock(state().mu);
  journal("vaGetVersionDescription");
  return handOut(7, readScript().versionText);
}

bool PV_STDCALL vaIsAuthorizationSupport(int) { return true; }
bool PV_STDCALL vaIsTestSpace(int) { return false; }
// A fixed list: neither the script nor the journal takes part.
bool PV_STDCALL vaIsCodeSucessfull(int code) { return code == 0 || code == 3 || code == 20 || code == 959; }

bool PV_STDCALL vaUpdateInstance(int, const char* settings) {
  std::lock_guard<std::recursive_mutex> lock(state().mu);
  journal("vaUpdateInstance " + journalText(settings));
  return true;
}

int PV_STDCALL vaTest(int value) { return value; }

const char* PV_STDCALL vaDlgGetRecNumber() {
  std::lock_guard<std::recursive_mutex> lock(state().mu);
  journal("vaDlgGetRecNumber");
  return handOut(8, "999");
}

int PV_STDCALL vaMfAuthenticate(int, int, int) { return 7; }
// Returns its fixed code without writing to the caller's buffer.
int PV_STDCALL vaMfRead(int, int, void*, int) { return 17; }
int PV_STDCALL vaMfWrite(int, int, int, int) { return 17; }
int PV_STDCALL vaMfEndTr() { return 17; }

}  // extern "C"

PV_EXPORT const char* PV_STDCALL vaGetPropValue(int sessId, const char*) {
  std::lock_guard<std::recursive_mutex> lock(state().mu);
  journal("vaGetPropValue " + num(sessId));
  // The same text as vaGetInfo but in a slot of its own, so neither call overwrites the other's
  // result. The property name is ignored and not journaled.
  return handOut(9, readScript().info);
}
