// tamso_demo: one card payment through the Tamso line, as a cash program
// runs it.
//
// Default: as the 1C:Enterprise platform drives its payment-terminal add-in
// (the stand-in host of testing/addin_host loads "libTamsoecrAT.so", passes
// the settings with SetParameter, then Open, PayByPaymentCard, Close and
// DestroyObject). With --kolva: straight through the client library's
// exported functions (KOLVA_Init, KOLVA_Proc, KOLVA_GetRsp, KOLVA_Close).
//
// Prints the answer fields (card numbers as their first six and last four
// digits) and the receipt in UTF-8. Exit status: 0 approved, 1 declined or not
// completed, 2 the operation failed, 3 bad use or nothing to load.
#include "tamso/tamsoecr.h"
#include "testing/addin_host/addin_host.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <iconv.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const kUsage =
    "usage: tamso_demo --addin FILE [--set NAME=VALUE]... [--amount RUB] [--receipt N]\n"
    "       tamso_demo --kolva --lib FILE --setup FILE [--amount RUB] [--receipt N]\n"
    "\n"
    "  --addin FILE     the 1C add-in (libTamsoecrAT.so), driven as the platform does\n"
    "  --set NAME=VALUE a driver setting handed over with SetParameter before Open\n"
    "                   (PathToTAMSOEcr, Url, Scheme, TimeoutResp, LogFileName, ...)\n"
    "  --kolva          call the client library's KOLVA_* functions directly\n"
    "  --lib FILE       the client library (tamsoecr.so)\n"
    "  --setup FILE     its settings file (setup.txt)\n"
    "  --amount RUB     purchase amount in roubles (default 100.00)\n"
    "  --receipt N      the cash register's receipt number (default 1)\n"
    "  --console-log F  send what the library writes to standard output to the file F\n"
    "\n"
    "Exit status: 0 approved, 1 declined or not completed, 2 failed, 3 bad use.\n";

// The run functions return these values and main hands them straight back as the process exit
// status, so the numbers must agree with the usage text.
enum Exit { kApproved = 0, kDeclined = 1, kFailed = 2, kBadUse = 3 };

// Where the report goes: standard output, or a copy of it when the library's
// own console lines are sent elsewhere (--console-log).
FILE* g_out = stdout;

// A card number shown as its first six and last four digits.
std::string maskCard(const std::string& pan) {
  // Digits are counted apart from the string length, so spaces or dashes between groups stay in
  // place and do not shift the mask.
  size_t digits = 0;
  for (char c : pan) digits += c >= '0' && c <= '9';
  // With ten digits or fewer, the first six and last four would show the whole number, so the text
  // is starred completely, separators included.
  if (digits < 11) return pan.empty() ? pan : std::string(pan.size(), '*');
  std::string out = pan;
  size_t seen = 0;
  for (char& c : out) {
    if (c < '0' || c > '9') continue;
    ++seen;
    // For 16 digits the 7th to the 12th become stars.
    if (seen > 6 && seen <= digits - 4) c = '*';
  }
  return out;
}

// Any run of 13 to 19 digits in a text, masked the same way.
std::string maskRuns(const std::string& text) {
  std::string out = text;
  size_t i = 0;
  while (i < out.size()) {
    if (out[i] < '0' || out[i] > '9') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < out.size() && out[j] >= '0' && out[j] <= '9') ++j;
    // The run is measured whole before it is judged, so a 20-digit number is left as it is rather
    // than masked in part. For a 16-digit run at the start, j is 16 and positions 6 to 11 are
    // starred. The lower limit of 13 also keeps j - 4 beyond i + 6.
    if (j - i >= 13 && j - i <= 19)
      for (size_t k = i + 6; k < j - 4; ++k) out[k] = '*';
    i = j;
  }
  return out;
}

std::string cp1251ToUtf8(const std::string& in) {
  iconv_t cd = iconv_open("UTF-8", "CP1251");
  if (cd == reinterpret_cast<iconv_t>(-1)) return in;
  // A character of code page 1251 takes at most three bytes in UTF-8, so this size cannot run out.
  // The unused tail, counted by dstLeft, is cut off after the conversion.
  std::string out(in.size() * 3 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  // A conversion that stops midway gives back the input bytes unchanged, not the part converted so
  // far.
  if (rc == static_cast<size_t>(-1)) return in;
  out.resize(out.size() - dstLeft);
  return out;
}

// A text variant as UTF-8: 2-byte strings convert; a narrow string is the
// add-in's code page 1251 (what it hands back when the locale refuses it).
std::string utf8Of(const tVariant& v) {
  if (v.vt == VTYPE_PSTR) return cp1251ToUtf8(addinhost::text(v));
  return addinhost::text(v);
}

bool parseAmount(const char* text, double* rub) {
  char* end = nullptr;
  const double v = strtod(text, &end);
  // Empty text needs its own test, because strtod then leaves end on the terminating zero as if
  // all had been read. A NaN would pass both range comparisons, hence isfinite. The upper limit is
  // 2147483647 kopecks, the largest signed 32-bit number. On failure *rub keeps its value.
  if (!text[0] || *end != '\0' || !std::isfinite(v) || v <= 0 || v > 21474836.47) return false;
  *rub = v;
  return true;
}

void printReceipt(const std::string& receipt) {
  if (receipt.empty()) {
    fprintf(g_out, "receipt: (none)\n");
    return;
  }
  fprintf(g_out, "receipt:\n");
  // Trailing line ends are removed and a single one is put back, so the find below always succeeds
  // and e is never npos. "A\r\nB\r\n\r\n" becomes "A\r\nB\n" and prints as the two lines A and B.
  std::string r = receipt;
  while (!r.empty() && (r.back() == '\n' || r.back() == '\r')) r.pop_back();
  r += '\n';
  size_t at = 0;
  while (at < r.size()) {
    const size_t e = r.find('\n', at);
    std::string line = r.substr(at, e - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    fprintf(g_out, "  | %s\n", maskRuns(line).c_str());
    at = e + 1;
  }
}

// ---- through the 1C add-in

int runAddin(const std::string& path, const std::vector<std::pair<std::string, std::string>>& sets,
             double amount, const std::string& receiptNo) {
  addinhost::AddIn addin(path);
  if (!addin.loaded()) {
    fprintf(stderr, "tamso_demo: cannot load %s: %s\n", path.c_str(), addin.error().c_str());
    return kBadUse;
  }
  if (!addin.start(u"C.UTF-8")) {
    fprintf(stderr, "tamso_demo: the add-in made no component\n");
    return kBadUse;
  }
  fprintf(g_out, "add-in: %s, extension \"%s\"\n", path.c_str(),
         addinhost::utf8(addin.extensionName().c_str()).c_str());

  // GetLastError returns the code as its value and the text through its argument. If the value is
  // not an integer the code becomes -1, because 0 is read further down as a plain decline.
  auto lastError = [&]() {
    addinhost::Args e;
    e.wstr("");
    auto r = addin.call("GetLastError", e);
    const int code = r.value.vt == VTYPE_I4 ? r.value.lVal : -1;
    return std::make_pair(code, utf8Of(e[0]));
  };

  for (const auto& [k, v] : sets) {
    addinhost::Args a;
    a.wstr(k).wstr(v);
    auto r = addin.call("SetParameter", a);
    // Only a boolean true counts as accepted. One refused setting ends the run before Open, so no
    // payment is made with half of the settings in force.
    if (!r.returned || r.value.vt != VTYPE_BOOL || !r.value.bVal) {
      fprintf(stderr, "tamso_demo: the add-in refused the setting %s\n", k.c_str());
      addin.stop();
      return kBadUse;
    }
  }

  addinhost::Args open;
  // The argument goes in empty and is read back after the call as the terminal's id, which
  // PayByPaymentCard and Close then need.
  open.wstr("");
  auto o = addin.call("Open", open);
  if (!o.returned || o.value.vt != VTYPE_BOOL || !o.value.bVal) {
    auto [code, text] = lastError();
    fprintf(g_out, "Open: failed, error %d: %s\n", code, text.c_str());
    addin.stop();
    return kFailed;
  }
  const std::string deviceId = addinhost::text(open[0]);
  fprintf(g_out, "Open: terminal %s\n", deviceId.empty() ? "(no id)" : deviceId.c_str());

  // DeviceID, MerchantNumber, ConsumerPresentedQR, Amount, CardNumber,
  // ReceiptNumber, RRNCode, AuthorizationCode, receipt text.
  addinhost::Args pay;
  // Arguments are matched by position, and the answers are read back from the same slots: 4 is the
  // card number, 5 the receipt number, 6 to 8 the three texts added last. Inserting an argument
  // shifts the indexes used below.
  pay.wstr(deviceId).i4(0).wstr("").r8(amount).wstr("").wstr(receiptNo).texts(3);
  auto p = addin.call("PayByPaymentCard", pay);
  const bool done = p.returned && p.value.vt == VTYPE_BOOL && p.value.bVal;
  // Asked after an approval too, since the text is printed as the message. When the payment was
  // not approved, code 0 means declined and another code means failed. It is read before Close, so
  // no other call comes between the payment and its message.
  auto [code, text] = lastError();
  fprintf(g_out, "PayByPaymentCard %.2f: %s\n", amount,
         done ? "approved" : code == 0 ? "declined" : "failed");
  fprintf(g_out, "  message          %s (code %d)\n", text.c_str(), code);
  if (done) {
    fprintf(g_out, "  card number      %s\n", maskCard(addinhost::text(pay[4])).c_str());
    fprintf(g_out, "  receipt number   %s\n", addinhost::text(pay[5]).c_str());
    fprintf(g_out, "  RRN              %s\n", addinhost::text(pay[6]).c_str());
    fprintf(g_out, "  authorisation    %s\n", addinhost::text(pay[7]).c_str());
  }
  // A declined payment can have a receipt as well; after a failure the slot is not read.
  if (done || code == 0) printReceipt(utf8Of(pay[8]));

  addinhost::Args close;
  close.wstr(deviceId);
  addin.call("Close", close);
  addin.stop();
  fprintf(g_out, "Close, DestroyObject: done\n");
  return done ? kApproved : code == 0 ? kDeclined : kFailed;
}

// ---- straight through the KOLVA functions

std::map<std::string, std::string> answerMap(const std::string& lines) {
  // Splits at the first '=' of each line, so "A=B=C" gives A the value "B=C". Lines without '='
  // are skipped, a repeated name keeps its last value, and a last line without a newline is still
  // read.
  std::map<std::string, std::string> m;
  size_t at = 0;
  while (at < lines.size()) {
    size_t e = lines.find('\n', at);
    if (e == std::string::npos) e = lines.size();
    const std::string l = lines.substr(at, e - at);
    const size_t eq = l.find('=');
    if (eq != std::string::npos) m[l.substr(0, eq)] = l.substr(eq + 1);
    at = e + 1;
  }
  return m;
}

int runKolva(const std::string& lib, const std::string& setup, double amount,
             const std::string& receiptNo) {
  // An absolute path, never the search path.
  if (lib.empty() || lib[0] != '/') {
    fprintf(stderr, "tamso_demo: --lib needs an absolute path\n");
    return kBadUse;
  }
  void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    fprintf(stderr, "tamso_demo: cannot load %s: %s\n", lib.c_str(), dlerror());
    return kBadUse;
  }
  auto init = reinterpret_cast<KOLVA_Init_t>(dlsym(h, "KOLVA_Init"));
  auto proc = reinterpret_cast<KOLVA_Proc_t>(dlsym(h, "KOLVA_Proc"));
  auto getRsp = reinterpret_cast<KOLVA_GetRsp_t>(dlsym(h, "KOLVA_GetRsp"));
  auto closeLib = reinterpret_cast<KOLVA_Close_t>(dlsym(h, "KOLVA_Close"));
  // All four functions must be found before the first is called, so that a session once begun can
  // also be closed.
  if (!init || !proc || !getRsp || !closeLib) {
    fprintf(stderr, "tamso_demo: %s lacks the KOLVA functions\n", lib.c_str());
    dlclose(h);
    return kBadUse;
  }
  fprintf(g_out, "library: %s\n", lib.c_str());
  const int irc = init(setup.c_str(), 0, 0);
  fprintf(g_out, "KOLVA_Init(%s) = %d\n", setup.c_str(), irc);
  // KOLVA_Close is called after a failed KOLVA_Init too, before the library is unloaded.
  if (irc != 0) {
    closeLib();
    dlclose(h);
    return kFailed;
  }

  char kopecks[32];
  // Rounding matters here: 19.99 * 100 is slightly below 1999 in a double, and cutting off the
  // fraction would charge one kopeck less.
  snprintf(kopecks, sizeof kopecks, "%ld", std::lround(amount * 100));
  const std::string request = "MessageID=PUR\nECRnumber=01\nECRReceiptNumber=" + receiptNo +
                              "\nTransactionAmount=" + kopecks + "\nCurrency=643\n";
  // The exchange has two steps: KOLVA_Proc reports the sizes of the answer and the receipt, then
  // KOLVA_GetRsp fills buffers that the caller allocated to those sizes.
  int paramsLen = 0, receiptLen = 0;
  const int rc = proc(request.c_str(), &paramsLen, &receiptLen);
  fprintf(g_out, "KOLVA_Proc(PUR %s kopecks) = %d\n", kopecks, rc);
  int result = kFailed;
  // Sizes that are not positive or exceed 1 MiB are treated as no usable answer, which keeps a
  // wild number from driving the allocation.
  if (rc == 0 && paramsLen > 0 && receiptLen > 0 && paramsLen <= (1 << 20) &&
      receiptLen <= (1 << 20)) {
    std::vector<char> params(static_cast<size_t>(paramsLen)), receipt(static_cast<size_t>(receiptLen));
    getRsp(params.data(), receipt.data());
    // Both buffers are read as C strings below, so a zero in the last byte keeps those reads
    // inside them.
    params.back() = receipt.back() = '\0';
    auto m = answerMap(params.data());
    for (const auto& [k, v] : m)
      fprintf(g_out, "  %-18s %s\n", k.c_str(), k == "PAN" ? maskCard(v).c_str() : maskRuns(v).c_str());
    // A missing Success does not prevent approval; only an explicit "0" does. Looking up a missing
    // name adds an empty entry to the map, which is harmless to the report because the fields are
    // already printed.
    const bool approved = m["Approve"] == "Y" && m["Success"] != "0";
    fprintf(g_out, "purchase: %s\n", approved ? "approved" : "declined");
    printReceipt(receipt.data());
    result = approved ? kApproved : kDeclined;
  } else if (rc == 1) {
    fprintf(g_out, "purchase: the library does not serve this request\n");
  } else if (rc == KOLVA_PROC_LINE_HELD) {
    fprintf(g_out, "purchase: failed, another process holds the terminal's line (nothing was sent)\n");
  } else {
    fprintf(g_out, "purchase: failed, the terminal gave no usable answer (the library's log says why)\n");
  }
  // Must come before dlclose, as closeLib points into the library.
  closeLib();
  fprintf(g_out, "KOLVA_Close: done\n");
  dlclose(h);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  std::string addin, lib, setup, consoleLog, receiptNo = "1";
  bool kolva = false;
  double amount = 100.0;
  std::vector<std::pair<std::string, std::string>> sets;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read it again as an
    // option. When there is none, the process exits here.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        fprintf(stderr, "tamso_demo: %s needs a value\n%s", a.c_str(), kUsage);
        exit(kBadUse);
      }
      return argv[++i];
    };
    if (a == "--addin") {
      addin = value();
    } else if (a == "--set") {
      const std::string kv = value();
      // The first '=' divides name from value, so the value may contain more of them or be empty.
      const size_t eq = kv.find('=');
      if (eq == std::string::npos || eq == 0) {
        fprintf(stderr, "tamso_demo: --set needs NAME=VALUE\n");
        return kBadUse;
      }
      sets.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
    } else if (a == "--kolva") {
      kolva = true;
    } else if (a == "--lib") {
      lib = value();
    } else if (a == "--setup") {
      setup = value();
    } else if (a == "--amount") {
      if (!parseAmount(value(), &amount)) {
        fprintf(stderr, "tamso_demo: bad amount\n");
        return kBadUse;
      }
    } else if (a == "--receipt") {
      receiptNo = value();
      // The number stays text, which keeps leading zeros. Digits only also means that it cannot
      // bring a line break into the KOLVA request, where each line is a field.
      if (receiptNo.empty() || receiptNo.size() > 20 ||
          receiptNo.find_first_not_of("0123456789") != std::string::npos) {
        fprintf(stderr, "tamso_demo: the receipt number is 1 to 20 digits\n");
        return kBadUse;
      }
    } else if (a == "--console-log") {
      consoleLog = value();
    } else if (a == "--help" || a == "-h") {
      fputs(kUsage, stdout);
      return 0;
    } else {
      fprintf(stderr, "tamso_demo: unknown option '%s'\n%s", a.c_str(), kUsage);
      return kBadUse;
    }
  }
  if (!consoleLog.empty()) {
    // The original standard output is duplicated first, because dup2 below points descriptor 1 at
    // the file. From then on the library's output lands in the file, while the report goes through
    // g_out to the old destination.
    const int keep = dup(STDOUT_FILENO);
    const int fd = open(consoleLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    FILE* report = keep >= 0 ? fdopen(keep, "w") : nullptr;
    if (fd < 0 || !report) {
      fprintf(stderr, "tamso_demo: cannot open %s\n", consoleLog.c_str());
      return kBadUse;
    }
    // Text still buffered in stdout has to leave before the descriptor changes its target, or it
    // would end up in the log file.
    fflush(stdout);
    dup2(fd, STDOUT_FILENO);
    close(fd);
    g_out = report;
  }
  // Line buffering sends each report line out as it is finished, even into a pipe or file. It has
  // to be set before the first output on the stream.
  setvbuf(g_out, nullptr, _IOLBF, 0);
  // With --kolva, values given by --addin and --set are parsed but not used.
  if (kolva) {
    if (lib.empty() || setup.empty()) {
      fprintf(stderr, "tamso_demo: --kolva needs --lib and --setup\n%s", kUsage);
      return kBadUse;
    }
    return runKolva(lib, setup, amount, receiptNo);
  }
  if (addin.empty()) {
    fprintf(stderr, "%s", kUsage);
    return kBadUse;
  }
  return runAddin(addin, sets, amount, receiptNo);
}
