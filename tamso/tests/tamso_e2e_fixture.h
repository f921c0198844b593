// Shared set-up of the dialogue tests: settings for the terminal simulator,
// KOLVA calls with their answer, the day's log.
#pragma once

#include "tamsoecr.h"
#include "tcfg.h"
#include "thttp.h"
#include "tlog.h"
#include "ttask.h"
#include "txml.h"

#include "tamso_keys.h"
#include "tamso_terminal_sim.h"

#include "testing/support/LogScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace tamsoe2e {

// The log file's name carries this date: month 3 and day 7 give ovma_0307.log, the name that log()
// reads. A change of date here has to go there too.
inline void fixedClock(TlogTime* t) { *t = TlogTime{2024, 3, 7, 10, 20, 30, 400}; }

struct Answer {
  int rc = 99;
  int paramsLen = 0;
  int receiptLen = 0;
  std::string params;
  std::string receipt;
};

// KOLVA_Proc reports how large the two answer texts are, and KOLVA_GetRsp then fills buffers of
// that size. The lengths count the closing zero, so an empty text has length 1.
inline Answer proc(const std::string& request) {
  Answer a;
  a.rc = KOLVA_Proc(request.c_str(), &a.paramsLen, &a.receiptLen);
  // The vectors start zeroed and hold at least one byte, so p.data() reads as an empty text even
  // when a length comes back as 0.
  std::vector<char> p(static_cast<size_t>(std::max(1, a.paramsLen)));
  std::vector<char> r(static_cast<size_t>(std::max(1, a.receiptLen)));
  KOLVA_GetRsp(p.data(), r.data());
  a.params = p.data();
  a.receipt = r.data();
  return a;
}

inline bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

inline std::string b64(const std::string& s) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < s.size(); i += 3) {
    // The casts keep bytes from 0x80 up from being sign-extended into the higher bits. "Man" is
    // 0x4D616E, which splits into 19, 22, 5, 46 and gives "TWFu".
    unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8 | (unsigned char)s[i + 2];
    out += t[v >> 18];
    out += t[(v >> 12) & 63];
    out += t[(v >> 6) & 63];
    out += t[v & 63];
  }
  // One byte left over gives two characters and "==", two bytes give three and "=": "M" becomes
  // "TQ==", "Ma" becomes "TWE=".
  if (i + 1 == s.size()) {
    unsigned v = (unsigned char)s[i] << 16;
    out += t[v >> 18];
    out += t[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == s.size()) {
    unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8;
    out += t[v >> 18];
    out += t[(v >> 12) & 63];
    out += t[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

inline long msSince(std::chrono::steady_clock::time_point t) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - t)
                               .count());
}

class DialogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tlog_set_clock(fixedClock);
    tamsotest::writeClientFiles(dir.path());
    // The session belongs to the library and outlives a test and KOLVA_Close, so it is dropped
    // here to make the first operation begin with INIT.
    tamso_drop_session();
  }
  void TearDown() override {
    // Closing comes first: it stops the exchange thread, which would otherwise still be using the
    // clock, the folder and the simulator.
    KOLVA_Close();
    http_set_relay_ca_file("");
    tlog_set_clock(nullptr);
    pvtest::scanRunFiles(dir.path());
  }
  std::string cfg() const { return dir.file("setup.txt"); }
  // Writes the settings (terminal keys override the defaults below; more is
  // appended as further sections) and initialises the library.
  int init(const std::map<std::string, std::string>& terminal = {}, const std::string& more = "",
           const std::string& url = "") {
    std::map<std::string, std::string> t = {{"Type", "TCP"},
                                            {"Url", url.empty() ? sim.url() : url},
                                            {"TimeoutConn", "2"},
                                            {"TimeoutResp", "2"},
                                            {"TimeoutExchange", "3000"}};
    for (const auto& [k, v] : terminal) t[k] = v;
    std::string text = "[Main]\nPathToTAMSOEcr=" + dir.path() + "\nRcpWidth=32\n[Terminal]\n";
    for (const auto& [k, v] : t) text += k + "=" + v + "\n";
    // The extra text lands behind [Log], so it has to open with a section header of its own.
    text += "[Log]\nLogLevel=2\n" + more;
    tamsotest::writeFile(cfg(), text);
    return KOLVA_Init(cfg().c_str(), 0, 0);
  }
  std::string log() const { return tamsotest::readFile(dir.file("ovma_0307.log")); }
  std::vector<std::string> types() { return sim.dialogue().types(); }
  tamsosim::TerminalDialogue& term() { return sim.dialogue(); }

  tamsotest::TempDir dir;
  tamsosim::TerminalSim sim;
};

const char* const kPurchase =
    "MessageID=PUR\nECRnumber=1\nECRReceiptNumber=12\nTransactionAmount=100\nCurrency=643\n";

using Types = std::vector<std::string>;

}  // namespace tamsoe2e
