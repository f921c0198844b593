// Control of the stand-in payment library from tests (header only).
//
// Script: "<dir>/vantor_standin.script". <dir> is the directory part of the
// configuration path given to the last vaInitInstance (everything up to its
// last '/'); before any vaInitInstance, or for a path without '/', it is the
// directory the stand-in module itself lies in. Re-read at every call; the
// successive answers and statuses start from the first again when a
// vaInitInstance names another directory.
// One "key=value" per line; values take the escapes \n \r \t \\ \xHH.
//   init=<id>              result of vaInitInstance (default 7)
//   release=<0|1>          result of vaReleaseInstance (default 1)
//   answer=<line>          answers of successive vaAuthRequest calls (repeatable;
//                          the last repeats; default "0 OK"); "answer=@null"
//                          answers a null pointer
//   delay_ms=<n>           vaAuthRequest waits that long before it answers
//   answerfl=<rc>          result of vaAuthRequestFl (default 0)
//   start=<text>           answer of vaAuthRequestAsync (default "530 START")
//   status=<text>          successive vaGetOpStatus texts after a start
//                          (repeatable; the last repeats; default "&0 OK")
//   cancelled=<text>       vaGetOpStatus from the first call with the cancel
//                          flag on (a request that runs until cancelled)
//   receipt=<text>         vaGetAuthReceipt ("@null": a null pointer)
//   result=<text>          vaGetAuthResult ("@null": a null pointer)
//   info=<text>            vaGetInfo and vaGetPropValue
//   version=<n>            vaGetVersion (default 4080207)
//   version_text=<text>    vaGetVersionDescription (default "standin ver.1")
//   lasterror=<n>          vaGetLastError (default -9999)
//   errdesc=<code>:<text>  vaGetErrorDescription of one code (repeatable)
//   errdesc_default=<text> vaGetErrorDescription of other codes ("@null" when
//                          the default should be a null pointer; default "")
//
// Journal: "<dir>/vantor_standin.journal", one line per call:
//   "<function>[ <argument>]..." with text arguments escaped (\n, \r, \\,
//   a blank as \s), an empty text as "@empty", a null text as "@null"; bool
//   arguments as 0 or 1 (the cancel flag of vaGetOpStatus is the second one).
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vantor_standin {

inline std::string scriptPath(const std::string& dir) { return dir + "/vantor_standin.script"; }
inline std::string journalPath(const std::string& dir) { return dir + "/vantor_standin.journal"; }

inline bool writeScript(const std::string& dir, const std::string& text) {
  std::ofstream f(scriptPath(dir), std::ios::binary | std::ios::trunc);
  f << text;
  return static_cast<bool>(f);
}

// One journal line split at blanks: function name first, then the arguments.
struct Call {
  std::string function;
  std::vector<std::string> args;
};

inline std::string unescapeJournal(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      char c = v[++i];
      out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 's' ? ' ' : c;
    } else {
      out += v[i];
    }
  }
  return out;
}

inline std::vector<Call> readJournal(const std::string& dir) {
  std::ifstream f(journalPath(dir), std::ios::binary);
  std::vector<Call> calls;
  std::string line;
  while (std::getline(f, line)) {
    Call c;
    std::istringstream ss(line);
    std::string word;
    ss >> c.function;
    while (ss >> word) c.args.push_back(word == "@empty" ? std::string() : unescapeJournal(word));
    calls.push_back(c);
  }
  return calls;
}

}  // namespace vantor_standin
