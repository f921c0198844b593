// Control of the stand-in KOLVA library from tests (header only).
//
// Script: "<dir>/kolva_standin.script", where <dir> is the directory part of the
// path given to KOLVA_Init (everything up to its last '/'). Re-read at every call.
// One "key=value" per line; values take the escapes \n \r \t \\ \xHH.
//   init=<rc>                result of KOLVA_Init / KOLVA_InitEx (default 0)
//   proc=<rc>[,<rc>...]      results of successive KOLVA_Proc calls; the last repeats
//                            (default 0)
//   params=<line>            one answer line; repeatable; each is stored as "<line>\n"
//   receipt=<line>           one receipt line; repeatable; lines joined by "\n"
//   params_len=<n>           reported answer-lines length (default strlen + 1)
//   params_spill=<n>         KOLVA_GetRsp writes up to n bytes of the answer lines
//                            past the reported length (a library that copies its
//                            whole text); the caller's spare bytes must hold them
//   receipt_len=<n>          reported receipt length (default strlen + 1)
//   getrsp=<rc>              result of KOLVA_GetRsp (default 0)
//   close=<rc>               result of KOLVA_Close (default 0)
//   expect=<line>            a line every request must hold; repeatable. A request
//                            that lacks one is declined: the answer lines
//                            "ResponseCode=05" and "Approve=N", no receipt
//   choice=<name>            begins one answer of several: the expect=, params= and
//                            receipt= lines after it up to the next choice= are its
//                            own. A request gets the first answer whose expect lines
//                            it holds, the values that the lines name as @AMOUNT@,
//                            @KOPECKS@, @RECEIPT@ or @RRN@ (testing/support/
//                            ScriptValues.h) filled into its answer; one that none
//                            takes is declined as above. The journal names the
//                            answer after the request: "KOLVA_Choice <name>" (or
//                            "none")
//   proc_delay=<ms>          KOLVA_Proc returns its answer this many ms late
//   proc_hang=1              KOLVA_Proc returns only once "<dir>/kolva_standin.release"
//                            exists (release()); the lock of the library is not held
//                            meanwhile
// A KOLVA_Proc that returns late or held makes "<dir>/kolva_standin.held" before it
// waits (callHeld()), and leaves it.
// A KOLVA_Proc result other than 0 stores an empty answer (lengths 1 unless
// overridden). A request without a "MessageID=" line with a value is answered
// 1 with both lengths 1 whatever the script says, as the library answers an
// operation it does not know. KOLVA_GetRsp copies at most the reported length of each text,
// zero-terminated inside it, and nothing for a reported length below 1.
// KOLVA_Proc before a successful KOLVA_Init answers -1 with both lengths 1.
//
// Journal: "<dir>/kolva_standin.journal", appended by every call:
//   "<function> <argument>\n" for KOLVA_Init/KOLVA_InitEx (argument: the path),
//   "<function> <paramsLenIn> <receiptLenIn> <n>\n" followed by the n request bytes
//   and "\n" for KOLVA_Proc/KOLVA_ProcEx, "<function>\n" for the others;
//   "KOLVA_ProcEnd\n" when a late or held KOLVA_Proc returns.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/support/Elapsed.h"

namespace kolva_standin {

inline std::string scriptPath(const std::string& dir) { return dir + "/kolva_standin.script"; }
inline std::string journalPath(const std::string& dir) { return dir + "/kolva_standin.journal"; }

// Polls the condition every 5 ms until it holds or the limit passes.
using pvtest::waitUntil;

// Lets a held KOLVA_Proc (proc_hang=1) return.
inline bool release(const std::string& dir) {
  std::ofstream f(dir + "/kolva_standin.release", std::ios::binary | std::ios::trunc);
  return static_cast<bool>(f);
}

// True once a late or held KOLVA_Proc has come in and waits.
inline bool callHeld(const std::string& dir) {
  std::ifstream f(dir + "/kolva_standin.held");
  return static_cast<bool>(f);
}

inline bool writeScript(const std::string& dir, const std::string& text) {
  std::ofstream f(scriptPath(dir), std::ios::binary | std::ios::trunc);
  f << text;
  return static_cast<bool>(f);
}

struct Call {
  std::string function;  // e.g. "KOLVA_Proc"
  std::string argument;  // path for the Init functions; "<paramsLenIn> <receiptLenIn>" for Proc
  std::string request;   // exact request bytes (Proc functions)
};

inline std::vector<Call> readJournal(const std::string& dir) {
  std::ifstream f(journalPath(dir), std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string data = ss.str();
  std::vector<Call> calls;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t nl = data.find('\n', pos);
    if (nl == std::string::npos) break;
    std::string head = data.substr(pos, nl - pos);
    pos = nl + 1;
    Call c;
    size_t sp = head.find(' ');
    c.function = head.substr(0, sp);
    if (sp != std::string::npos) c.argument = head.substr(sp + 1);
    if (c.function == "KOLVA_Proc" || c.function == "KOLVA_ProcEx") {
      size_t last = c.argument.rfind(' ');
      size_t n = last == std::string::npos ? 0 : std::strtoul(c.argument.c_str() + last + 1, nullptr, 10);
      if (last != std::string::npos) c.argument.resize(last);
      if (pos + n > data.size()) break;
      c.request = data.substr(pos, n);
      pos += n + 1;
    }
    calls.push_back(c);
  }
  return calls;
}

}  // namespace kolva_standin
