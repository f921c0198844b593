// HTTP transport and the relay to the processing server: the scheme "PCH"
// dialogue against the terminal simulator and a TLS relay server that
// requires a client certificate.
#include "tamso_e2e_fixture.h"

#include "tamso_pki.h"
#include "tamso_relay_server.h"
#include "tcrypto.h"
#include "tutil.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace {

using namespace tamsoe2e;
using tamsosim::errorAct;
using tamsosim::Field;
using tamsosim::fieldsAct;

// Makes base64 from a request comparable with b64(), which writes one unbroken line: blanks and
// line breaks used for layout drop out.
std::string noBlanks(std::string s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\n' && c != '\r') out += c;
  return out;
}

class RelayTest : public DialogueTest {
 protected:
  void SetUp() override {
    // The base class comes first because it prepares the folder and the library that the relay
    // files are meant for.
    DialogueTest::SetUp();
    tamsotest::writeFile(dir.file("relay.p12"), client->pkcs12("relaypw"));
    tamsotest::writeFile(dir.file("relay_ca.pem"), ca.certPem());
  }
  // Scheme "PCH" with the relay certificate; waits for the exchange thread's
  // first pass (INIT, AUTH, GETDATAEXCHANGE answered with ERROR 401).
  void start(const std::string& host = "", bool trustRelay = true,
             const std::string& certs = "[Certs]\nFileNameSolviaPfx=relay.p12\nPassSolvia=relaypw\n",
             const std::string& extra = "") {
    std::string more = certs + extra;
    if (!host.empty()) more += "[Solvia]\nHost=" + host + "\n";
    ASSERT_EQ(init({{"Scheme", "PCH"}}, more), 0);
    // Set after init(), since an initialisation sets the relay CA file as well, from the settings.
    if (trustRelay) http_set_relay_ca_file("relay_ca.pem");
    // The background pass has to be over before a test queues its answers, or it would take the
    // GETDATAEXCHANGE answer meant for the purchase.
    ASSERT_TRUE(term().waitCount(3, 10000));
    ASSERT_EQ(types(), (Types{"INIT", "AUTH", "GETDATAEXCHANGE"}));
    // From here the record holds only what the test itself causes, so lists of types begin with
    // XCHG.
    term().clear();
  }
  // XCHG answered with ERROR 400, GETDATAEXCHANGE with the given relay order.
  tamsoe2e::Answer relayPurchase(const std::vector<Field>& order) {
    // Each queued answer serves one request of its type. The second GETDATAEXCHANGE therefore gets
    // the default ERROR 401, which ends the relay, and the repeated XCHG gets the regular answer.
    term().push("XCHG", errorAct(400));
    term().push("GETDATAEXCHANGE", fieldsAct(order));
    return proc(kPurchase);
  }
  const tamsosim::Request* lastOf(const std::string& type) {
    // The list is kept in a member because the returned pointer refers into it. The pointer holds
    // only until the next call of lastOf; null means that no such request was made.
    reqs = term().requests();
    for (auto it = reqs.rbegin(); it != reqs.rend(); ++it)
      if (it->type == type) return &*it;
    return nullptr;
  }

  // Members are built in the order of declaration, and both the client certificate and the relay
  // server are made from this CA, so it has to stay in front of them.
  tamsotest::TestCa ca;
  std::unique_ptr<tamsotest::Leaf> client = ca.issue("tamso-relay-client", false);
  tamsosim::RelayServer relay{ca};
  std::vector<tamsosim::Request> reqs;
};

TEST_F(RelayTest, Error400RunsTheRelayAndTheFirstXchgGoesAgain) {
  start();
  relay.setAnswer(200, "{\"status\":\"ok\"}");
  Answer a = relayPurchase({{3001, "str", relay.base() + "/api/pay?x=1"},
                            {3002, "str", "POST"},
                            {3003, "str", "application/json"},
                            {3004, "b64", b64("{\"amount\":100}")}});
  EXPECT_EQ(a.rc, 0);
  // The refused XCHG leads to a fetch of the order, the report of its result and a second fetch.
  // ERROR 401 there says that nothing is left to relay, and the purchase resumes.
  EXPECT_EQ(types(), (Types{"XCHG", "GETDATAEXCHANGE", "SETDATAEXCHANGE", "GETDATAEXCHANGE", "XCHG"}));

  auto got = relay.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].target, "/api/pay?x=1");
  EXPECT_EQ(got[0].headers["content-type"], "application/json");
  EXPECT_EQ(got[0].body, "{\"amount\":100}");
  // The name comes from the certificate presented in the TLS handshake, which shows that relay.p12
  // was used.
  EXPECT_EQ(got[0].clientCn, "tamso-relay-client");

  const tamsosim::Request* set = lastOf("SETDATAEXCHANGE");
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->fields.size(), 2u);
  // The report has two fields: 3004 with the relay's answer in base64 and 3005 with a flag, "0"
  // for a relay that went through and "1" for one that did not.
  EXPECT_EQ(set->fields[0].code, 3004);
  EXPECT_EQ(set->fields[0].fmt, "b64");
  EXPECT_EQ(noBlanks(set->fields[0].text), b64("{\"status\":\"ok\"}"));
  EXPECT_EQ(set->fields[1].code, 3005);
  EXPECT_EQ(set->fields[1].text, "0");
  EXPECT_TRUE(set->signOk);
  // The XCHG after ERROR 401 is the first one, byte for byte.
  auto all = term().requests();
  EXPECT_EQ(all.front().raw, all.back().raw);
  for (const auto& r : all) EXPECT_TRUE(r.signOk) << r.type;
  // No certificate file is written for the relay.
  EXPECT_EQ(flen(dir.file("temp.data").c_str()), 0);
}

TEST_F(RelayTest, SolviaHostReplacesSchemeAndHost) {
  start(relay.base());
  // Names under .invalid do not resolve, so the request can reach the test server only if the host
  // was replaced. The port 8443 goes with the host, while path and query stay.
  Answer a = relayPurchase({{3001, "str", "https://pay.example.invalid:8443/api/pay?x=1"},
                            {3002, "str", "GET"}});
  EXPECT_EQ(a.rc, 0);
  auto got = relay.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "GET");
  EXPECT_EQ(got[0].target, "/api/pay?x=1");
  EXPECT_EQ(lastOf("SETDATAEXCHANGE")->text(3005), "0");
}

TEST_F(RelayTest, UrlAndMethodStayFromTheLastRelay) {
  start();
  ASSERT_EQ(relayPurchase({{3001, "str", relay.base() + "/first"}, {3002, "str", "POST"}}).rc, 0);
  // This order brings only a body; address and method come from the order before. The content type
  // was named in neither of them and reads as empty.
  ASSERT_EQ(relayPurchase({{3004, "b64", b64("second")}}).rc, 0);
  auto got = relay.requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].method, "POST");
  EXPECT_EQ(got[1].target, "/first");
  EXPECT_EQ(got[1].body, "second");
  EXPECT_EQ(got[1].headers["content-type"], "");
}

TEST_F(RelayTest, RefusedRelaysMakeNoRequestAndReportFlag1) {
  start();
  const std::string good = relay.base() + "/api";
  struct Case {
    const char* name;
    std::string url;
    std::string method;
  };
  // The http case points at the terminal simulator itself, so a request made by mistake would show
  // up in its heads. The long URL and the 12-letter method exceed the limits of 299 and 9
  // characters.
  const Case cases[] = {
      {"lower-case get", good, "get"},
      {"PUT", good, "PUT"},
      {"http", sim.url() + "relay", "POST"},
      {"file", "file:///etc/passwd", "GET"},
      {"url over 299", relay.base() + "/" + std::string(300, 'a'), "POST"},
      {"method over 9", good, "POSTPOSTPOST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the purchase, because the simulator's heads pile up over the cases. The
    // purchase adds five: XCHG, GETDATAEXCHANGE, SETDATAEXCHANGE, GETDATAEXCHANGE and XCHG.
    const size_t heads = sim.heads().size();
    Answer a = relayPurchase({{3001, "str", c.url}, {3002, "str", c.method}});
    // A refused relay does not fail the purchase: the terminal learns of it through flag 1 and the
    // dialogue goes on.
    EXPECT_EQ(a.rc, 0);
    const tamsosim::Request* set = lastOf("SETDATAEXCHANGE");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->text(3004), "");
    EXPECT_EQ(set->text(3005), "1");
    EXPECT_EQ(relay.requests().size(), 0u);
    // Only the dialogue's own five requests reached the simulator.
    EXPECT_EQ(sim.heads().size(), heads + 5);
  }
}

TEST_F(RelayTest, UntrustedRelayServerGivesFlag1) {
  // Without the test CA the relay's certificate cannot be verified, so the TLS handshake fails
  // before a request is sent.
  start("", false);
  Answer a = relayPurchase({{3001, "str", relay.base() + "/api"}, {3002, "str", "GET"}});
  EXPECT_EQ(a.rc, 0);
  EXPECT_EQ(lastOf("SETDATAEXCHANGE")->text(3005), "1");
  EXPECT_EQ(relay.requests().size(), 0u);
  EXPECT_TRUE(has(log(), "curl_easy_perform() failed"));
}

TEST_F(RelayTest, ClientCertificateThatDoesNotLoadGivesFlag1) {
  // Another password: libcurl cannot open the PKCS#12, the server gets no certificate.
  tamsotest::writeFile(dir.file("relay.p12"), client->pkcs12("other"));
  // The file has to be replaced before the start, while the settings still name the old password.
  start();
  Answer a = relayPurchase({{3001, "str", relay.base() + "/api"}, {3002, "str", "GET"}});
  EXPECT_EQ(a.rc, 0);
  EXPECT_EQ(lastOf("SETDATAEXCHANGE")->text(3005), "1");
  EXPECT_EQ(relay.requests().size(), 0u);
  EXPECT_FALSE(has(log(), "relaypw"));
}

// A listener on 127.0.0.1 that counts the connections it is offered.
class CountingListener {
 public:
  // Port 0 lets the system choose a free port, which getsockname then reads back. If a step fails,
  // the constructor leaves without a thread; the destructor allows for that and still closes the
  // socket.
  CountingListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // The wait ends after 50 ms at the latest, so the loop soon notices stop_. A blocking
        // accept would keep the destructor waiting in join.
        if (::poll(&p, 1, 50) > 0) {
          int c = ::accept(fd_, nullptr, nullptr);
          // The connection is counted before any TLS, so a count of 0 means that not even a TCP
          // connection was tried.
          if (c >= 0) {
            ++count_;
            ::close(c);
          }
        }
      }
    });
  }
  ~CountingListener() {
    // The thread uses the socket, so it is stopped and joined before the socket is closed.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  int count() const { return count_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  // Written by one thread and read by another, like count_, hence atomic.
  std::atomic<bool> stop_{false};
  std::atomic<int> count_{0};
  std::thread thread_;
};

TEST_F(RelayTest, WithoutAClientCertificateNoRequestIsMade) {
  tamsotest::writeFile(dir.file("junk.p12"), "not a PKCS#12 file");
  struct Case {
    const char* name;
    std::string certs;
  };
  std::vector<Case> cases = {
      {"missing file", "[Certs]\nFileNameSolviaPfx=missing.p12\nPassSolvia=relaypw\n"},
      {"unreadable file", "[Certs]\nFileNameSolviaPfx=junk.p12\nPassSolvia=relaypw\n"},
      {"wrong password", "[Certs]\nFileNameSolviaPfx=relay.p12\nPassSolvia=other\n"},
  };
  size_t builtinSize = 0;
  tamso_builtin_relay_pfx(&builtinSize);
  // With no [Certs] section the built-in certificate is used. The case makes sense only in a build
  // where that one is empty; otherwise a certificate would load.
  if (builtinSize == 0) cases.push_back({"no built-in certificate in this build", ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new listener for each case starts with its count at zero.
    CountingListener server;
    start("", true, c.certs);
    for (const char* method : {"GET", "POST"}) {
      Answer a = relayPurchase({{3001, "str", server.base() + "/api"}, {3002, "str", method}});
      EXPECT_EQ(a.rc, 0);
      const tamsosim::Request* set = lastOf("SETDATAEXCHANGE");
      ASSERT_NE(set, nullptr);
      EXPECT_EQ(set->text(3005), "1");
      EXPECT_EQ(set->text(3004), "");
    }
    EXPECT_EQ(server.count(), 0);
    EXPECT_TRUE(has(log(), "relay client certificate not loadable: no request"));
    EXPECT_FALSE(has(log(), "relaypw"));
    // The close stops the exchange thread first, so that it adds nothing after the clearing. The
    // dropped session and the empty record let the next start() see INIT, AUTH and GETDATAEXCHANGE
    // again, and removing the log makes the next case write its own line.
    KOLVA_Close();
    tamso_drop_session();
    term().clear();
    std::remove(dir.file("ovma_0307.log").c_str());
  }
}

// Base64 runs of a text (at least 16 characters), each decoded as far as it goes.
std::vector<std::string> decodedRuns(const std::string& text) {
  auto isB64 = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '+' || c == '/' || c == '=';
  };
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    if (!isB64(text[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && isB64(text[j])) ++j;
    if (j - i >= 16) {
      // A cut text may begin in the middle of a group of four, so four starting points are tried.
      // The length is rounded down to whole groups: 18 characters from offset 1 leave 17, of which
      // 16 are decoded.
      for (size_t off = 0; off < 4; ++off) {  // any alignment of a cut text
        std::string run = text.substr(i + off, (j - i - off) / 4 * 4);
        std::string bytes;
        crypto_b64_decode(run.c_str(), bytes, true);
        out.push_back(bytes);
      }
    }
    // Goes on behind the run, including one too short to decode.
    i = j;
  }
  return out;
}

// Whether the bytes read as a text (printable ASCII, line ends, tabs).
bool isText(const std::string& bytes) {
  // Bytes from 0x80 up fail the test whether char is signed or not.
  return std::all_of(bytes.begin(), bytes.end(), [](char c) {
    return (c >= 0x20 && c < 0x7f) || c == '\r' || c == '\n' || c == '\t';
  });
}

// Whether text holds number as a number of its own (no digit beside it): a
// short code such as a CVV also turns up inside the stamps of the
// certificates made at test time.
bool hasNumber(const std::string& text, const std::string& number) {
  const auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  // A hit beside another digit does not end the search: in "1739 739" the first one follows a 1
  // and is passed over, the second one counts. The checks for the start and the end of the text
  // come before the neighbour is read.
  for (size_t at = text.find(number); at != std::string::npos; at = text.find(number, at + 1))
    if ((at == 0 || !digit(at - 1)) && (at + number.size() == text.size() || !digit(at + number.size())))
      return true;
  return false;
}

TEST_F(RelayTest, CardDataOfAPurchaseWithTheRelayNeverReachesTheLog) {
  const std::string pan = "4111111111111111";
  // Behind the separator stand 2512 and then 1010000000000000. The checks below look for that
  // second part, so a track whose card number alone was masked would still be found.
  const std::string track2 = pan + "=25121010000000000000";
  start("", true, "[Certs]\nFileNameSolviaPfx=relay.p12\nPassSolvia=relaypw\n",
        "[Log]\nLogLevel=5\n");
  // The second [Log] section must have replaced level 2. At a lower level the log could lack the
  // card data simply because it says less.
  ASSERT_EQ(tlog_level(), 5);
  // The same card data goes through each path of the purchase: the relay's answer, the terminal's
  // answer and receipt, the relay order and the caller's request.
  relay.setAnswer(200, "{\"pan\":\"" + pan + "\",\"track2\":\"" + track2 + "\",\"cvv2\":\"739\"}");
  term().setXchgFields({{39, "str", "0"},
                        {10, "str", pan},
                        {27, "str", "T0000001"},
                        {90, "b64", b64("CARD " + pan + "\nTRACK " + track2 + "\n")}});
  term().push("XCHG", errorAct(400));
  term().push("GETDATAEXCHANGE",
              fieldsAct({{3001, "str", relay.base() + "/api/pay"},
                         {3002, "str", "POST"},
                         {3003, "str", "application/x-www-form-urlencoded"},
                         {3004, "b64", b64("pan=" + pan + "&track2=" + track2 + "&cvv=739")}}));
  Answer a = proc(std::string(kPurchase) + "PAN=" + pan + "\nTrack2=" + track2 + "\nCVV=739\n");
  ASSERT_EQ(a.rc, 0);
  EXPECT_EQ(types(), (Types{"XCHG", "GETDATAEXCHANGE", "SETDATAEXCHANGE", "GETDATAEXCHANGE", "XCHG"}));
  ASSERT_EQ(relay.requests().size(), 1u);
  EXPECT_EQ(relay.requests()[0].body, "pan=" + pan + "&track2=" + track2 + "&cvv=739");
  EXPECT_TRUE(has(a.params, "PAN=" + pan));  // the caller gets the answer as it came

  const std::string l = log();
  // These two lines show that the log covers the relay and the card number, without which the
  // searches below would prove nothing.
  ASSERT_TRUE(has(l, "exchange_server_solvia end"));
  ASSERT_TRUE(has(l, "411111******1111"));
  for (const std::string& bad : {pan, std::string("1010000000000000"), std::string("=739"),
                                 std::string(":739"), std::string("\"739\"")})
    EXPECT_FALSE(has(l, bad)) << bad;
  for (const std::string& d : decodedRuns(l)) {
    // Twelve digits are enough here, since a run that was cut or read at another alignment may
    // lose the end of the number. The masked form has asterisks after six digits and does not
    // match.
    EXPECT_FALSE(has(d, "411111111111")) << d;
    EXPECT_FALSE(has(d, "1010000000000000")) << d;
    // Three digits turn up in random bytes (the keys and signatures of the
    // certificates made at test time, the tokens, read at every alignment:
    // some 60 kB a run): the code is looked for where a text was encoded.
    if (isText(d)) {
      EXPECT_FALSE(hasNumber(d, "739")) << d;
    }
  }
}

TEST(HttpAddress, ChangeAddressSolvia) {
  struct Case {
    const char* url;
    const char* host;
    const char* result;
  };
  const Case cases[] = {
      {"https://pay.example:8443/api/pay?x=1", "https://127.0.0.1:9000", "https://127.0.0.1:9000/api/pay?x=1"},
      {"https://pay.example:8443", "https://127.0.0.1:9000", "https://pay.example:8443"},
      {"pay.example/api", "https://h", "pay.example/api"},
      {"https://a/b//c", "https://h", "https://h/b//c"},
  };
  // Only what stands before the first slash after the host is replaced, so "//c" further on
  // survives. An address without a scheme or without a path stays as it is, and the call still
  // returns true.
  for (const Case& c : cases) {
    char url[300];
    snprintf(url, sizeof url, "%s", c.url);
    EXPECT_TRUE(changeAddressSolvia(url, c.host));
    EXPECT_STREQ(url, c.result);
  }
  char url[300] = "https://a/p";
  const std::string longHost = "https://" + std::string(290, 'h');
  // The new address would have 298 characters of host and 2 of path, 300 in all. With the closing
  // zero that is one more than the buffer holds, so the call fails and leaves the address
  // untouched.
  EXPECT_FALSE(changeAddressSolvia(url, longHost.c_str()));
  EXPECT_STREQ(url, "https://a/p");
}

TEST(HttpAddress, HttpsOnly) {
  EXPECT_TRUE(http_is_https("https://x/"));
  // The scheme is matched without regard to case, but both slashes are required.
  EXPECT_TRUE(http_is_https("HTTPS://x/"));
  EXPECT_FALSE(http_is_https("http://x/"));
  EXPECT_FALSE(http_is_https("https:/x"));
  EXPECT_FALSE(http_is_https("file:///etc/passwd"));
  EXPECT_FALSE(http_is_https(""));
}

TEST_F(DialogueTest, AnswerOverTheBufferIsNoAnswer) {
  ASSERT_EQ(init(), 0);
  ASSERT_EQ(proc(kPurchase).rc, 0);
  term().push("XCHG", tamsosim::rawAct(std::string(kHttpBufSize + 10, ' ')));
  EXPECT_EQ(proc(kPurchase).rc, -1);
  // The part received before the overflow is dropped, so no cut answer can reach the parser.
  EXPECT_EQ(httpc_TAMSO.http_get_resp(), nullptr);
  EXPECT_TRUE(has(log(), "curl_easy_perform() failed"));
}

TEST_F(DialogueTest, ClientKeepsTheAnswerUntilTheNextRequest) {
  CHttpc c;
  term().push("XCHG", tamsosim::rawAct("<RSP/>"));
  // The client is used without a session here. The small request names the type XCHG so that the
  // simulator hands out the answer queued for it.
  EXPECT_TRUE(c.http_post_rq(sim.url().c_str(), "<REQ><HEAD><TYPE>XCHG</TYPE></HEAD></REQ>", 2, 2));
  ASSERT_NE(c.http_get_resp(), nullptr);
  EXPECT_STREQ(c.http_get_resp(), "<RSP/>");
  EXPECT_EQ(c.http_get_resp_len(), 6);
  c.http_init();
  EXPECT_EQ(c.http_get_resp(), nullptr);
  // A refused connection returns false and leaves length 0, so the earlier answer cannot be
  // mistaken for a new one.
  EXPECT_FALSE(c.http_post_rq("http://127.0.0.1:1/", "x", 2, 2));
  EXPECT_EQ(c.http_get_resp_len(), 0);
  auto heads = sim.heads();
  // The second request went to another port, so the simulator saw one head only.
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_TRUE(has(heads[0], "Content-Type: text/xml; charset=utf-8"));
  EXPECT_TRUE(has(heads[0], "POST / HTTP/1.1"));
}

}  // namespace
