/*
 * Serves HTTP/1.1 over mutual TLS on the loopback address from one background thread. Both
 * constructors prepare an SSL context and end in listenOn, which binds the port and starts the
 * thread, so the server is live before the constructor returns. run accepts one connection at a
 * time and hands it to serve, which does the handshake, parses one request, records it and sends
 * the scripted answer. mu_ guards the answer, the callback and the record, which callers share
 * with the thread.
 */
#include "tamso_relay_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tamsosim {

namespace {

constexpr int kIoTimeoutMs = 5000;
constexpr size_t kMaxHead = 65536;
constexpr size_t kMaxBody = 16u << 20;

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Blocking socket with a receive/send time-out.
void setTimeouts(int fd) {
  // The limit holds for each single read or write, not for the whole exchange; 5000 / 1000 gives 5
  // seconds. Without it a client that goes quiet would hold the only serving thread, and stop,
  // which joins that thread.
  timeval tv{kIoTimeoutMs / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool writeAll(SSL* ssl, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    int n = SSL_write(ssl, s.data() + done, static_cast<int>(s.size() - done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

RelayServer::RelayServer(const tamsotest::TestCa& ca) : leaf_(ca.issue("127.0.0.1", true)) {
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (!ctx_) throw std::runtime_error("SSL_CTX_new");
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  if (SSL_CTX_use_certificate(ctx_, leaf_->cert()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx_, leaf_->key()) != 1)
    throw std::runtime_error("server certificate");
  X509_STORE* store = SSL_CTX_get_cert_store(ctx_);
  X509_STORE_add_cert(store, ca.cert());
  // VERIFY_PEER alone would let in a client that sends no certificate; the second flag makes that
  // handshake fail.
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);

  listenOn(0);
}

RelayServer::RelayServer(const std::string& certFile, const std::string& keyFile,
                         const std::string& caFile, int port) {
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (!ctx_) throw std::runtime_error("SSL_CTX_new");
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  // The destructor does not run when a constructor throws, so the context is freed here.
  auto fail = [this](const std::string& what) {
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
    ERR_clear_error();
    throw std::runtime_error(what);
  };
  if (SSL_CTX_use_certificate_chain_file(ctx_, certFile.c_str()) != 1)
    fail("cannot use the certificate " + certFile);
  if (SSL_CTX_use_PrivateKey_file(ctx_, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx_) != 1)
    fail("cannot use the key " + keyFile);
  if (SSL_CTX_load_verify_locations(ctx_, caFile.c_str(), nullptr) != 1)
    fail("cannot use the CA file " + caFile);
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  if (port < 0 || port > 65535) fail("port out of range");
  try {
    listenOn(port);
  } catch (...) {
    // listenOn can throw with only some descriptors open; those still at -1 were not opened and
    // are skipped.
    for (int* fd : {&listen_, &wake_[0], &wake_[1]})
      if (*fd >= 0) ::close(*fd);
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
    throw;
  }
}

void RelayServer::listenOn(int port) {
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("socket");
  int one = 1;
  setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 8) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
  socklen_t len = sizeof a;
  // With port 0 the kernel picks a free port, so the real number is read back from the socket.
  getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  // Started last, because run uses listen_, wake_ and ctx_ at once.
  thread_ = std::thread([this] { run(); });
}

RelayServer::~RelayServer() {
  // The thread must be joined before the descriptors and the context it uses are released.
  stop();
  if (listen_ >= 0) ::close(listen_);
  if (wake_[0] >= 0) ::close(wake_[0]);
  if (wake_[1] >= 0) ::close(wake_[1]);
  SSL_CTX_free(ctx_);
}

void RelayServer::stop() {
  // Only the first call writes and joins; a later one, such as the destructor's after an explicit
  // stop, returns here.
  if (stop_.exchange(true)) return;
  char c = 1;
  (void)!::write(wake_[1], &c, 1);
  if (thread_.joinable()) thread_.join();
}

std::string RelayServer::base() const { return "https://127.0.0.1:" + std::to_string(port_); }

void RelayServer::setAnswer(int status, const std::string& body) {
  std::lock_guard<std::mutex> lk(mu_);
  status_ = status;
  answer_ = body;
}

void RelayServer::setOnRequest(std::function<void(const RelayRequest&)> cb) {
  std::lock_guard<std::mutex> lk(mu_);
  onRequest_ = std::move(cb);
}

std::vector<RelayRequest> RelayServer::requests() const {
  std::lock_guard<std::mutex> lk(mu_);
  return requests_;
}

void RelayServer::run() {
  while (!stop_) {
    pollfd p[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // A time-out or an interrupted poll leads back to the stop_ test.
    if (::poll(p, 2, 1000) <= 0) continue;
    if (p[1].revents) break;
    int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    setTimeouts(fd);
    serve(fd);
    ::close(fd);
  }
}

void RelayServer::serve(int fd) {
  SSL* ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) != 1) {
    // Counts every failed handshake, also one where the client just hangs up.
    ++refused_;
    ERR_clear_error();
    SSL_free(ssl);
    return;
  }
  RelayRequest rq;
  if (X509* peer = SSL_get1_peer_certificate(ssl)) {
    char cn[256] = "";
    X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, cn, sizeof cn);
    rq.clientCn = cn;
    X509_free(peer);
  }
  std::string data;
  char buf[16384];
  size_t headEnd;
  bool ok = true;
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0 || data.size() > kMaxHead) {
      ok = false;
      break;
    }
    data.append(buf, static_cast<size_t>(n));
  }
  if (ok) {
    const std::string head = data.substr(0, headEnd);
    size_t eol = head.find("\r\n");
    const std::string first = head.substr(0, eol);
    // The target lies between the first and the last blank: in "POST /a?b=1 HTTP/1.1" they are at
    // 4 and 11, which leaves 6 characters from position 5. With a single blank both positions are
    // equal and the target stays empty.
    const size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
    rq.method = first.substr(0, sp1);
    if (sp1 != std::string::npos && sp2 > sp1) rq.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t pos = eol == std::string::npos ? head.size() : eol + 2;
    while (pos < head.size()) {
      size_t e = head.find("\r\n", pos);
      if (e == std::string::npos) e = head.size();
      const std::string l = head.substr(pos, e - pos);
      const size_t colon = l.find(':');
      if (colon != std::string::npos) {
        std::string v = l.substr(colon + 1);
        while (!v.empty() && v[0] == ' ') v.erase(0, 1);
        // A repeated header keeps its last value.
        rq.headers[lower(l.substr(0, colon))] = v;
      }
      pos = e + 2;
    }
    size_t length = 0;
    auto it = rq.headers.find("content-length");
    if (it != rq.headers.end()) length = strtoul(it->second.c_str(), nullptr, 10);
    it = rq.headers.find("expect");
    // Such a client may hold its body back until it sees the interim answer, so this goes out
    // before the body is read.
    if (it != rq.headers.end() && lower(it->second) == "100-continue")
      ok = writeAll(ssl, "HTTP/1.1 100 Continue\r\n\r\n");
    // The read that completed the head may already have brought the start of the body, which
    // begins after the four bytes of the blank line.
    rq.body = data.substr(headEnd + 4);
    while (ok && rq.body.size() < length && length <= kMaxBody) {
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) {
        ok = false;
        break;
      }
      rq.body.append(buf, static_cast<size_t>(n));
    }
  }
  // A request cut short is neither recorded nor answered; the connection just closes.
  if (ok) {
    int status;
    std::string answer;
    std::function<void(const RelayRequest&)> cb;
    {
      std::lock_guard<std::mutex> lk(mu_);
      requests_.push_back(rq);
      status = status_;
      answer = answer_;
      cb = onRequest_;
    }
    // Called without the lock, so the callback may use requests or setAnswer without a deadlock.
    // The answer was copied before, so a setAnswer made here counts from the next request.
    if (cb) cb(rq);
    char h[200];
    snprintf(h, sizeof h, "HTTP/1.1 %d %s\r\nContent-Length: %zu\r\nConnection: close\r\n\r\n",
             status, status == 200 ? "OK" : "Error", answer.size());
    writeAll(ssl, h + answer);
    SSL_shutdown(ssl);
  }
  ERR_clear_error();
  SSL_free(ssl);
}

}  // namespace tamsosim
