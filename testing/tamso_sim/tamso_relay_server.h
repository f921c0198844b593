// Processing-server stand-in for the relay: a TLS server on 127.0.0.1
// (ephemeral port) with a certificate from a test CA, requiring a client
// certificate from the same CA; records every request and answers with a
// scripted body.
#pragma once

#include "tamso_pki.h"

#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tamsosim {

struct RelayRequest {
  std::string method;
  std::string target;  // path and query
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string clientCn;  // subject CN of the verified client certificate
};

class RelayServer {
 public:
  // ca issues the server certificate and verifies clients.
  explicit RelayServer(const tamsotest::TestCa& ca);
  // From PEM files: the server's certificate and key, and the CA that client
  // certificates must chain to. port 0: an ephemeral port. Throws
  // std::runtime_error with the reason when a file is unusable or the port
  // cannot be had.
  RelayServer(const std::string& certFile, const std::string& keyFile, const std::string& caFile,
              int port = 0);
  ~RelayServer();
  RelayServer(const RelayServer&) = delete;
  RelayServer& operator=(const RelayServer&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:<port>"
  std::string base() const;
  void setAnswer(int status, const std::string& body);
  // Called with every request once it is recorded (on the server's thread).
  void setOnRequest(std::function<void(const RelayRequest&)> cb);
  std::vector<RelayRequest> requests() const;
  // TLS handshakes that failed (no or a bad client certificate).
  int refused() const { return refused_; }
  void stop();

 private:
  void listenOn(int port);
  void run();
  void serve(int fd);

  std::unique_ptr<tamsotest::Leaf> leaf_;
  SSL_CTX* ctx_ = nullptr;
  int listen_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::atomic<int> refused_{0};
  std::thread thread_;
  mutable std::mutex mu_;
  int status_ = 200;
  std::string answer_ = "relay answer";
  std::vector<RelayRequest> requests_;
  std::function<void(const RelayRequest&)> onRequest_;
};

}  // namespace tamsosim
