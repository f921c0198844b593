// tamso_terminal_sim: the payment-terminal simulator as a program, for trying
// the Tamso client library and the 1C add-in without a terminal.
//
// It answers the signed XML dialogue over HTTP on 127.0.0.1 (or over the
// framed serial link on a pseudo-terminal), with a scripted answer for each
// XCHG (approved, declined, silent, an ERROR code) and, when a relay URL is
// given, a relay round through the processing server before each answer.
#include "sim_tool.h"
#include "tamso_terminal_sim.h"
#include "terminal_link_sim.h"
#include "testing/support/TestCard.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tamsosim::Act;
using tamsosim::Action;
using tamsosim::Field;
using tamsosim::Request;

// Builds the command line into a Script and an Answers object, hangs both on one TerminalDialogue
// as callbacks, then serves until a stop signal or the idle limit. For a scripted XCHG,
// Script::choose picks the action, and its tag (0 for approval, else the decline code) is what
// Answers::make later receives to build the fields and receipt. HTTP mode uses the dialogue inside
// TerminalSim, while pty mode owns one and feeds it through the link handler. The callbacks must
// be installed before the port or path is printed, since that line tells a client it may connect.
const char* const kUsage =
    "usage: tamso_terminal_sim [--port N | --pty] [--key FILE --cert FILE]\n"
    "                          [--answer KIND]... [--relay URL] [--log FILE] [--idle SECONDS]\n"
    "\n"
    "  --port N        HTTP port on 127.0.0.1 (default 0: any free port)\n"
    "  --pty           serve the framed serial link on a pseudo-terminal instead of HTTP\n"
    "  --key, --cert   the terminal's RSA key and certificate (PEM); default: made at start\n"
    "  --answer KIND   answer of the next card operation (purchase, refund, void):\n"
    "                  approved, declined[:CODE] (default code 2), silent, error:N; given\n"
    "                  several times they are used in order and the last one stays\n"
    "                  (default: approved); other operations are always approved\n"
    "  --relay URL     before each approved or declined card operation, send the client\n"
    "                  to the processing server: ERROR 400, then a relay order to POST\n"
    "                  to URL (the client's scheme must be PCH)\n"
    "  --log FILE      append one line per request received\n"
    "  --idle SECONDS  stop after so long without a request (default 0: never)\n"
    "\n"
    "Prints the port (or the pseudo-terminal's path) as its first line and runs until\n"
    "SIGINT or SIGTERM.\n";

const char* const kTerminalId = "10400001";
const char* const kMerchant = "000000700001";
// The test card of every simulator (Luhn-valid, so a scan of the logs sees it).
const char* const kCard = pvtest::kTestPan;

// One --answer value. The default-constructed form is an approval, which Script relies on when no
// answer was given.
struct Scripted {
  enum Kind { Approved, Declined, Silent, Error } kind = Approved;
  int code = 0;  // decline: the response code; error: the ERROR value
};

// Fills *out and returns true only for a recognised form; otherwise *out is left as it was. The
// offsets 9 and 6 skip "declined:" and "error:". Decline codes are asked for from 1 upwards
// because the code travels as the action's tag, where 0 already means approved.
bool parseAnswer(const std::string& s, Scripted* out) {
  long v = 0;
  if (s == "approved") {
    *out = {Scripted::Approved, 0};
  } else if (s == "declined") {
    *out = {Scripted::Declined, 2};
  } else if (s.rfind("declined:", 0) == 0 && simtool::number(s.c_str() + 9, 1, 99999999, &v)) {
    *out = {Scripted::Declined, static_cast<int>(v)};
  } else if (s == "silent") {
    *out = {Scripted::Silent, 0};
  } else if (s.rfind("error:", 0) == 0 && simtool::number(s.c_str() + 6, 1, 999999, &v)) {
    *out = {Scripted::Error, static_cast<int>(v)};
  } else {
    return false;
  }
  return true;
}

// Takes the amount in hundredths: 12345 gives "123.45", and 5 gives "0.05" thanks to the
// zero-padded remainder.
std::string money(long kopecks) {
  char buf[40];
  snprintf(buf, sizeof buf, "%ld.%02ld", kopecks / 100, kopecks % 100);
  return buf;
}

// Keeps the first six and last four characters, so 16 digits show six stars in the middle. The
// length test comes first because below 10 characters the unsigned size() - 10 would wrap to a
// huge count.
std::string masked(const std::string& pan) {
  if (pan.size() < 11) return pan;
  return pan.substr(0, 6) + std::string(pan.size() - 10, '*') + pan.substr(pan.size() - 4);
}

// The terminal's answer fields for one XCHG: approval or decline, with the
// receipt the terminal prints (UTF-8, its own 32-column layout).
class Answers {
 public:
  // Builds the body of one XCHG answer from the request's own fields plus a running number. Each
  // call takes a new number, so a resend of the same operation gets a fresh invoice, authorisation
  // code and RRN. Field 25 is not added here because the dialogue echoes it.
  std::vector<Field> make(const Request& rq, bool approved, int code) {
    std::lock_guard<std::mutex> lk(mu_);
    ++seq_;
    const std::string op = rq.text(25);
    const long amount = strtol(rq.text(0).c_str(), nullptr, 10);
    // An absent currency falls back to 643; a sent one is echoed as it came.
    const std::string currency = rq.text(4).empty() ? "643" : rq.text(4);
    char invoice[16], auth[16], rrn[16], when[16], date[16], clock[16];
    // All three numbers derive from seq_. The first answer gives invoice 000001, code 214037 and
    // RRN 000615000001. In the code, seq_ * 37 % 1000 is worked out before the addition, so the
    // 28th gives 1036 % 1000 = 36, hence 214036. As 37 and 1000 share no factor, codes repeat only
    // after 1000 answers.
    snprintf(invoice, sizeof invoice, "%06d", seq_);
    snprintf(auth, sizeof auth, "%06d", 214000 + seq_ * 37 % 1000);
    snprintf(rrn, sizeof rrn, "%012d", 615000000 + seq_);
    time_t t = time(nullptr);
    tm lt{};
    // localtime_r fills a local struct, unlike localtime, whose shared buffer another thread could
    // overwrite.
    localtime_r(&t, &lt);
    strftime(when, sizeof when, "%Y%m%d%H%M%S", &lt);
    strftime(date, sizeof date, "%d.%m.%Y", &lt);
    strftime(clock, sizeof clock, "%H:%M", &lt);

    std::vector<Field> f = {{39, "str", approved ? "0" : std::to_string(code)},
                            {4, "int", currency},
                            {6, "str", when},
                            {26, "str", invoice},
                            {27, "str", kTerminalId},
                            {28, "str", kMerchant},
                            {100, "int", approved ? "1" : "0"}};
    // The amount is echoed only if the request carried one; the receipt's sum line uses the same
    // test.
    if (!rq.text(0).empty()) f.push_back({0, "int", rq.text(0)});
    // Wider than the set Script::choose handles: operation 30 gets card fields here but is never
    // scripted, so it arrives with tag 0.
    const bool card = op == "1" || op == "4" || op == "29" || op == "30";
    if (card) {
      f.push_back({8, "int", "7"});
      f.push_back({10, "str", kCard});
      // A terminal's own note, card data in the forms its texts carry it
      // (in clear, named, as the Base64 of a track, URL-encoded), for the
      // scans of the client's log.
      const std::string track2 = pvtest::kTestTrack2;
      std::string url = track2;
      // Needs a '=' in the test track: without one, find returns npos and replace throws
      // std::out_of_range.
      url.replace(url.find('='), 1, "%3D");
      f.push_back({150, "str", "MESSAGE: Card " + std::string(kCard) + " declined; PinBlk " + pvtest::kTestPinBlock +
                                   "; Track2=" + simtool::base64(";" + track2 + "?") + "; order ?track2=" + url});
    }
    if (approved && (op == "1" || op == "29" || op == "4")) {
      f.push_back({13, "str", auth});
      f.push_back({14, "str", rrn});
    }
    if (!approved) f.push_back({101, "str", "declined by the issuer"});

    // UTF-8, as the terminal prints it.
    std::string title = op == "1"    ? "\xD0\x9E\xD0\x9F\xD0\x9B\xD0\x90\xD0\xA2\xD0\x90"  // ОПЛАТА
                        : op == "29" ? "\xD0\x92\xD0\x9E\xD0\x97\xD0\x92\xD0\xA0\xD0\x90\xD0\xA2"  // ВОЗВРАТ
                        : op == "4"  ? "\xD0\x9E\xD0\xA2\xD0\x9C\xD0\x95\xD0\x9D\xD0\x90"  // ОТМЕНА
                        : op == "59" ? "\xD0\x98\xD0\xA2\xD0\x9E\xD0\x93\xD0\x98"  // ИТОГИ
                                     : "\xD0\x9E\xD0\x9F\xD0\x95\xD0\xA0\xD0\x90\xD0\xA6\xD0\x98\xD0\xAF";  // ОПЕРАЦИЯ
    std::string r;
    r += "   " + title + "\n";
    r += "====================\n";
    r += std::string(date) + "  " + clock + "\n";
    r += "\xD0\xA2\xD0\x95\xD0\xA0\xD0\x9C\xD0\x98\xD0\x9D\xD0\x90\xD0\x9B  " + std::string(kTerminalId) + "\n";  // ТЕРМИНАЛ
    r += "\xD0\xA7\xD0\x95\xD0\x9A  " + std::string(invoice) + "\n";  // ЧЕК
    if (card) r += "\xD0\x9A\xD0\x90\xD0\xA0\xD0\xA2\xD0\x90  " + masked(kCard) + "\n";  // КАРТА
    if (!rq.text(0).empty())
      r += "\xD0\xA1\xD0\xA3\xD0\x9C\xD0\x9C\xD0\x90  " + money(amount) + " RUB\n";  // СУММА
    if (approved) {
      if (card) {
        r += "\xD0\x9A\xD0\x9E\xD0\x94 \xD0\x90\xD0\x92\xD0\xA2.  " + std::string(auth) + "\n";  // КОД АВТ.
        r += "RRN  " + std::string(rrn) + "\n";
      }
      r += "   \xD0\x9E\xD0\x94\xD0\x9E\xD0\x91\xD0\xA0\xD0\x95\xD0\x9D\xD0\x9E\n";  // ОДОБРЕНО
    } else {
      r += "   \xD0\x9E\xD0\xA2\xD0\x9A\xD0\x90\xD0\x97  " + std::to_string(code) + "\n";  // ОТКАЗ
    }
    r += "====================\n";
    // Base64 keeps the receipt's line breaks and non-ASCII bytes out of the XML text.
    f.push_back({90, "b64", simtool::base64(r)});
    return f;
  }

 private:
  // Held for the whole of make, so the counter does not depend on which locks the dialogue holds
  // when it calls.
  std::mutex mu_;
  int seq_ = 0;
};

// The scripted answers of card operations (purchase, refund, void), one per
// operation in order, the last one repeating; an operation is known by its
// XCHG request ID, which its resends and its XCHG after a relay round keep.
// Other operations (journal, settlement, ...) are always approved. A declined
// answer carries its response code as the action's tag.
class Script {
 public:
  Script(std::vector<Scripted> s, std::string relayUrl)
      : script_(std::move(s)), relay_(std::move(relayUrl)) {
    // An empty script becomes one approval. This also keeps script_.size() - 1 in choose from
    // wrapping.
    if (script_.empty()) script_.push_back({});
  }

  // Returns false to leave the request to the dialogue's queue and default action, as for other
  // message types, bad signatures and unscripted operations. It runs under the dialogue's lock,
  // which is what protects ops_ and next_, so it must not call the dialogue.
  bool choose(const Request& rq, Action* out) {
    if (rq.type != "XCHG" || !rq.signOk) return false;
    const std::string op = rq.text(25);
    if (op != "1" && op != "4" && op != "29") return false;
    auto it = ops_.find(rq.id);
    // A script position is taken only the first time an ID is seen; resends find the stored entry
    // and get the same outcome.
    if (it == ops_.end()) it = ops_.emplace(rq.id, Op{next_++, false}).first;
    // Clamping makes the last answer repeat. With "approved, silent", the third operation has
    // index 2, and min(2, 1) picks silent again.
    const Scripted s = script_[std::min(it->second.index, script_.size() - 1)];
    const bool answers = s.kind == Scripted::Approved || s.kind == Scripted::Declined;
    // Only answers that end in a response go through the relay; silent and error outcomes are
    // given at once. Setting the flag first means the next XCHG with this ID falls through to its
    // scripted answer instead of being sent to the relay again.
    if (answers && !relay_.empty() && !it->second.relayed) {
      it->second.relayed = true;
      *out = tamsosim::errorAct(400);
      // These fields answer the client's next GETDATAEXCHANGE: the URL, the method, the content
      // type and the Base64 of a small JSON body.
      out->relayOrder = {{3001, "str", relay_},
                         {3002, "str", "POST"},
                         {3003, "str", "application/json"},
                         {3004, "b64",
                          simtool::base64(std::string("{\"terminal\":\"") + kTerminalId +
                                          "\",\"request\":\"authorise\"}")}};
      return true;
    }
    *out = Action();
    if (s.kind == Scripted::Declined) out->tag = s.code;
    if (s.kind == Scripted::Silent) out->act = Act::Silent;
    // Replaces the whole action rather than setting one member, since an error needs both the act
    // and its code.
    if (s.kind == Scripted::Error) *out = tamsosim::errorAct(s.code);
    return true;
  }

 private:
  // What is remembered per request ID: its position in the script, and whether its relay round has
  // already been ordered.
  struct Op {
    size_t index;
    bool relayed;
  };
  std::vector<Scripted> script_;
  std::string relay_;
  // Entries are not removed during the run, so a client that reuses an ID for a new purchase gets
  // the earlier operation's answer.
  std::map<std::string, Op> ops_;
  size_t next_ = 0;
};

// Makes the log text for one request. A negative answeredError means nothing was sent back, which
// is kept apart from ERROR 0.
std::string describe(const Request& rq) {
  std::string s = rq.type.empty() ? "(not a request)" : rq.type;
  s += " id=";
  s += rq.id.empty() ? std::string("-") : rq.id;
  s += rq.signOk ? " sign=ok" : " sign=bad";
  if (rq.answeredError < 0) {
    s += " answer=none";
  } else {
    s += " answer=ERROR ";
    s += std::to_string(rq.answeredError);
  }
  for (const Field& f : rq.fields) {
    // Relay bodies can carry card data: only their length.
    std::string t;
    if (f.code == 3004) {
      t = "(";
      t += std::to_string(f.text.size());
      t += " bytes)";
    } else {
      // Cuts by bytes: a 41-byte value is logged as its first 40 bytes and "...".
      t = f.text.size() > 40 ? f.text.substr(0, 40) + "..." : f.text;
    }
    // Line breaks inside a value would split the log entry, so they become spaces.
    for (char& c : t)
      if (c == '\r' || c == '\n') c = ' ';
    s += ' ';
    s += std::to_string(f.code);
    s += '=';
    s += t;
  }
  return s;
}

}  // namespace

// Exits with 2 for a bad command line, 1 when something cannot be opened, loaded or started, and 0
// after a normal stop or --help.
int main(int argc, char** argv) {
  long port = 0, idle = 0;
  bool pty = false;
  std::string key, cert, relay, logPath;
  std::vector<Scripted> script;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Advances i past the value so that the loop does not read it as an option. A missing value
    // ends the program here, so callers never see null.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        fprintf(stderr, "tamso_terminal_sim: %s needs a value\n%s", name, kUsage);
        exit(2);
      }
      return argv[++i];
    };
    if (a == "--port") {
      if (!simtool::number(value("--port"), 0, 65535, &port)) {
        fprintf(stderr, "tamso_terminal_sim: bad port\n");
        return 2;
      }
    } else if (a == "--pty") {
      pty = true;
    } else if (a == "--key") {
      key = value("--key");
    } else if (a == "--cert") {
      cert = value("--cert");
    } else if (a == "--answer") {
      Scripted s;
      const std::string v = value("--answer");
      if (!parseAnswer(v, &s)) {
        fprintf(stderr, "tamso_terminal_sim: unknown answer '%s'\n%s", v.c_str(), kUsage);
        return 2;
      }
      script.push_back(s);
    } else if (a == "--relay") {
      relay = value("--relay");
    } else if (a == "--log") {
      logPath = value("--log");
    } else if (a == "--idle") {
      if (!simtool::number(value("--idle"), 0, 86400 * 365, &idle)) {
        fprintf(stderr, "tamso_terminal_sim: bad idle limit\n");
        return 2;
      }
    } else if (a == "--help" || a == "-h") {
      fputs(kUsage, stdout);
      return 0;
    } else {
      fprintf(stderr, "tamso_terminal_sim: unknown option '%s'\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  // True when exactly one of the two was given.
  if (key.empty() != cert.empty()) {
    fprintf(stderr, "tamso_terminal_sim: --key and --cert go together\n");
    return 2;
  }

  // Comes before any simulator is created because a new thread inherits the signal mask of the
  // thread that starts it.
  simtool::blockStopSignals();
  simtool::LineLog log;
  if (!logPath.empty() && !log.open(logPath)) {
    fprintf(stderr, "tamso_terminal_sim: cannot open the log %s\n", logPath.c_str());
    return 1;
  }

  try {
    std::unique_ptr<tamsosim::TerminalSim> http;
    std::unique_ptr<tamsosim::TerminalDialogue> own;
    // Declared last so that it is destroyed first, before the dialogue its handler works on.
    std::unique_ptr<tamsolink::TerminalLinkSim> link;
    if (pty) {
      // The built-in key is made up front only when no key file will replace it. In this mode
      // --port has no effect.
      own = std::make_unique<tamsosim::TerminalDialogue>(key.empty());
    } else {
      http = std::make_unique<tamsosim::TerminalSim>(static_cast<int>(port), key.empty());
    }
    tamsosim::TerminalDialogue& d = http ? http->dialogue() : *own;
    if (!key.empty() && !d.loadTerminalKey(key, cert)) {
      fprintf(stderr, "tamso_terminal_sim: cannot use the key %s with the certificate %s\n",
              key.c_str(), cert.c_str());
      return 1;
    }

    Answers answers;
    Script plan(script, relay);
    d.setChooser([&](const Request& rq, Action* out) { return plan.choose(rq, out); });
    // The second argument is the action's tag. Unscripted operations keep the default 0 and so
    // come out approved.
    d.setXchgAnswer([&](const Request& rq, int declineCode) {
      return answers.make(rq, declineCode == 0, declineCode);
    });
    simtool::Activity activity;
    // Runs outside the dialogue's lock, so writing the log does not hold up the dialogue's state.
    d.setOnRequest([&](const Request& rq) {
      activity.touch();
      log.line(describe(rq));
    });

    if (pty) {
      link = std::make_unique<tamsolink::TerminalLinkSim>(true);
      if (!link->ok()) {
        fprintf(stderr, "tamso_terminal_sim: cannot open a pseudo-terminal\n");
        return 1;
      }
      link->setHandler(tamsosim::linkHandler(d));
      link->start();
      printf("%s\n", link->slavePath().c_str());
      log.line("serving the serial link on " + link->slavePath());
    } else {
      printf("%d\n", http->port());
      log.line("listening on " + http->url());
    }
    // Standard output is fully buffered when it is a pipe, so without the flush a parent process
    // waiting for the first line would hang.
    fflush(stdout);

    const char* why = simtool::waitForStop(activity, static_cast<int>(idle));
    log.line(std::string("stopping: ") + why);
    // Both servers are stopped before the block ends: answers, plan and activity are declared
    // after them and so destroyed earlier, while the callbacks still refer to them.
    if (link) link->stop();
    if (http) http->stop();
  } catch (const std::exception& e) {
    fprintf(stderr, "tamso_terminal_sim: %s\n", e.what());
    return 1;
  }
  return 0;
}
