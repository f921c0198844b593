// Payment-terminal simulator for the Tamso tests: the terminal's side of the
// signed XML dialogue (INIT, AUTH, XCHG, GETDATAEXCHANGE, SETDATAEXCHANGE),
// behind an HTTP/1.1 server on 127.0.0.1 (ephemeral port) or behind the
// framed serial link simulator (linkHandler).
//
// The terminal has its own RSA key and certificate. It checks every
// signature, records every request, and answers by script: per message type a
// queue of actions, then that type's default action.
#pragma once

#include <openssl/evp.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tamsosim {

struct Field {
  int code = 0;
  std::string fmt;
  std::string text;
};

// One request as the terminal received it.
struct Request {
  std::string raw;       // the XML text
  std::string type;
  std::string id;
  std::string version;
  std::string auth;      // head AUTH
  std::string sign;      // "" when there is no TAIL
  bool hasTail = false;
  std::string bodyText;  // between <BODY> and </BODY> of the raw text
  std::vector<Field> fields;
  bool signOk = false;   // the signature checks out
  int answeredError = 0; // ERROR of the answer sent (-1: no answer)

  const Field* field(int code) const;
  std::string text(int code) const;  // "" when absent
};

enum class Act {
  Normal,   // the type's regular answer
  Silent,   // no answer; the connection is held until the client gives up
  Drop,     // the connection is closed without an answer
  Error,    // an answer with TAIL ERROR `error`
  WrongId,  // a regular answer carrying another ID
  Busy,     // XCHG: an answer with field 25 = 21
  Raw,      // `raw` sent as the answer
};

struct Action {
  Act act = Act::Normal;
  int error = 0;
  std::string raw;
  std::vector<Field> fields;  // Normal answers: the body fields in place of the regular ones
  bool lowerCaseId = false;   // the ID echoed in lower case
  int httpStatus = 200;
  int delayMs = 0;            // before answering
  // XCHG Error answers: the next GETDATAEXCHANGE is answered with these fields
  // (a relay order), ahead of anything queued for it.
  std::vector<Field> relayOrder;
  // Handed to the XCHG answer maker (setXchgAnswer) with the request.
  int tag = 0;
  // Rewrites the printed answer (a regular or an error one) before it is sent:
  // for answers that no regular terminal prints.
  std::function<std::string(const std::string&)> edit;
};

inline Action act(Act a) {
  Action x;
  x.act = a;
  return x;
}
inline Action errorAct(int code) {
  Action x;
  x.act = Act::Error;
  x.error = code;
  return x;
}
inline Action fieldsAct(const std::vector<Field>& f) {
  Action x;
  x.fields = f;
  return x;
}
inline Action rawAct(const std::string& text) {
  Action x;
  x.act = Act::Raw;
  x.raw = text;
  return x;
}

// What the terminal does with one request.
struct Reply {
  enum Kind { Answer, Silent, Drop } kind = Answer;
  std::string text;
  int httpStatus = 200;
};

class TerminalDialogue {
 public:
  // makeBuiltInKey: make the built-in terminal key now rather than at the first
  // request that needs it (false when loadTerminalKey will replace it).
  explicit TerminalDialogue(bool makeBuiltInKey = true);
  ~TerminalDialogue();
  TerminalDialogue(const TerminalDialogue&) = delete;
  TerminalDialogue& operator=(const TerminalDialogue&) = delete;

  // Script (any thread).
  void push(const std::string& type, const Action& a);
  void setDefault(const std::string& type, const Action& a);
  // Head VERSION of the INIT answer (default "0.2.5").
  void setVersion(const std::string& v);
  // Fields of the regular XCHG answer; the operation code (25) is echoed when
  // the list has no field 25. Default: 39 "0".
  void setXchgFields(const std::vector<Field>& f);
  // Forgets the session (the next XCHG is answered with ERROR 200).
  void forgetSession();
  // The terminal's own key and certificate (PEM) in place of the built-in
  // ones; false when either cannot be read or they do not belong together.
  bool loadTerminalKey(const std::string& keyPemFile, const std::string& certPemFile);
  // Fields of regular XCHG answers made from the request (in place of
  // setXchgFields); field 25 is echoed as there.
  void setXchgAnswer(std::function<std::vector<Field>(const Request&, int tag)> make);
  // Chooses the action for a request ahead of the queues: true with *out set
  // takes it, false leaves the request to the queue and the default. Called
  // under the dialogue's lock: it must not call back into the dialogue.
  void setChooser(std::function<bool(const Request&, Action*)> choose);
  // Called with every request once it is recorded (outside the lock).
  void setOnRequest(std::function<void(const Request&)> cb);

  Reply handle(const std::string& xml);

  std::vector<Request> requests() const;
  std::vector<std::string> types() const;
  size_t count() const;
  bool waitCount(size_t n, int timeoutMs) const;
  // Requests that have arrived, answered or still in their delay.
  bool waitArrived(size_t n, int timeoutMs) const;
  // True once every action pushed for the type has been taken by a request.
  bool waitTaken(const std::string& type, int timeoutMs) const;
  void clear();

  // An answer document as the terminal prints it.
  static std::string answer(const std::string& type, const std::string& id,
                            const std::string& version, const std::string& auth,
                            const std::vector<Field>* body, const std::string& sign, int error);
  // The built-in terminal certificate (PEM).
  static std::string certPem();
  // The certificate this terminal sends (loaded or built-in).
  std::string ownCertPem() const;

 private:
  Reply respond(Request& rq, const Action& a);
  bool checkSign(Request& rq);

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::map<std::string, std::deque<Action>> queue_;
  std::map<std::string, Action> defaults_;
  std::string version_ = "0.2.5";
  std::vector<Field> xchgFields_;
  std::function<std::vector<Field>(const Request&, int)> xchgMake_;
  std::function<void(const Request&)> onRequest_;
  std::function<bool(const Request&, Action*)> chooser_;
  std::vector<Request> requests_;
  size_t arrived_ = 0;

  EVP_PKEY* ownKey_ = nullptr;     // loaded terminal key (null: built-in)
  std::string ownCert_;            // its certificate (PEM)

  EVP_PKEY* clientKey_ = nullptr;  // from the INIT request's field 1000
  std::string initRandom_;         // R1 (bytes)
  std::string initRandomEnc_;      // hex of R1 for the client
  std::string xchgRandom_;         // R2 (bytes)
  std::string token_;              // hex of R2 for the client
};

// HTTP/1.1 server in front of a TerminalDialogue.
class TerminalSim {
 public:
  // port 0: an ephemeral port. Throws std::runtime_error when it cannot listen.
  explicit TerminalSim(int port = 0, bool makeBuiltInKey = true);
  ~TerminalSim();
  TerminalSim(const TerminalSim&) = delete;
  TerminalSim& operator=(const TerminalSim&) = delete;

  int port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:<port>/"
  TerminalDialogue& dialogue() { return dialogue_; }
  // Raw HTTP heads of the requests received.
  std::vector<std::string> heads() const;
  void stop();

 private:
  void run();
  void serve(int fd);

  TerminalDialogue dialogue_;
  int listen_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<std::string> heads_;
};

// A handler for the serial-link simulator: the HTTP text in, the HTTP answer
// text out ("" for no answer).
std::function<std::string(const std::string&)> linkHandler(TerminalDialogue& d);

// Printed body text of a list of fields, as the library prints it (for
// expectations).
std::string hexOf(const std::string& bytes);
std::string md5Hex(const std::string& data);

}  // namespace tamsosim
