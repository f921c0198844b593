/*
 * Runs a TLS server for tests on a loopback port, over non-blocking sockets polled in short steps.
 * start() prepares the SSL_CTX from the options, listens and starts the accept thread. An accepted
 * socket goes to serve(), on that thread or on one of its own, which does the handshake and then
 * echoes, greets or runs a script; silent mode skips TLS and drops what it reads. The loops look
 * at m_stop between steps, and stop() sets it and joins the threads, which has to happen before
 * the context they share is freed.
 */
#include "testing/support/TlsPeer.h"
#include "testing/support/Elapsed.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace pvtest {

namespace {

// The longest single poll, and so roughly how long a waiting loop takes to notice m_stop. A
// smaller step stops faster but wakes more often.
constexpr int kPollStepMs = 20;

// OpenSSL writes to the socket without MSG_NOSIGNAL, so a client that has gone would raise SIGPIPE
// and end the test process. The mask belongs to the calling thread; with the signal blocked, the
// write fails with an error instead.
void blockSigPipe()
{
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &s, nullptr);
}

void setNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Waits one step for the events; false when the descriptor failed.
bool waitStep(int fd, short events)
{
    // A step that passes without events also gives true: callers go round their loop, check m_stop
    // and their deadline, and try the TLS call again.
    pollfd p{};
    p.fd = fd;
    p.events = events;
    const int rc = poll(&p, 1, kPollStepMs);
    return rc >= 0 || errno == EINTR;
}

// Maps an SSL_get_error() result to what to poll for. A read may need the socket writable and a
// write may need it readable, so callers use this instead of assuming a direction. 0 means that
// trying again is no use: the session was closed or failed.
short eventsFor(int err)
{
    if (err == SSL_ERROR_WANT_READ)
        return POLLIN;
    if (err == SSL_ERROR_WANT_WRITE)
        return POLLOUT;
    return 0;
}

} // namespace

// ---- Conn ----

bool TlsPeer::Conn::stopping() const
{
    return m_peer.m_stop.load();
}

// True also when the client has closed, so that a caller goes on to read and sees the end.
// Readable means bytes on the socket, which may be part of a record, so the next readSome() can
// still come back empty.
bool TlsPeer::Conn::waitReadable(int timeoutMs)
{
    const int64_t deadline = steadyMs() + timeoutMs;
    while (!stopping()) {
        // Bytes already decrypted inside the SSL object no longer show up in poll(), so they are
        // looked for first. With a time-out of 0 this is the one check made, as the socket is not
        // polled.
        if (m_clientClosed || SSL_pending(m_ssl) > 0)
            return true;
        pollfd p{};
        p.fd = m_fd;
        p.events = POLLIN;
        const int64_t left = deadline - steadyMs();
        if (left <= 0)
            return false;
        const int rc = poll(&p, 1, left < kPollStepMs ? static_cast<int>(left) : kPollStepMs);
        if (rc > 0)
            return true;
        if (rc < 0 && errno != EINTR)
            return false;
    }
    return false;
}

// Tries SSL_read() before checking the clock, so a time-out of 0 still returns data that is ready.
// One call gives at most 16384 bytes, whatever max says. As a wait takes a full step, the time-out
// can be overrun by about 20 ms.
std::string TlsPeer::Conn::readSome(size_t max, int timeoutMs)
{
    const int64_t deadline = steadyMs() + timeoutMs;
    char buf[16384];
    const int want = static_cast<int>(max < sizeof(buf) ? max : sizeof(buf));
    while (!m_clientClosed && !stopping() && want > 0) {
        // SSL_get_error() also looks at the thread's error queue, so an old entry could make a
        // plain "try again" look like a failure.
        ERR_clear_error();
        const int r = SSL_read(m_ssl, buf, want);
        if (r > 0)
            return std::string(buf, static_cast<size_t>(r));
        const int err = SSL_get_error(m_ssl, r);
        const short ev = eventsFor(err);
        // Both an orderly close and a broken connection end here and set the flag. A time-out
        // leaves the loop without it, so the caller may read again.
        if (ev == 0) {
            m_clientClosed = true;
            break;
        }
        if (steadyMs() >= deadline || !waitStep(m_fd, ev))
            break;
    }
    return std::string();
}

// Repeats readSome() against one deadline, asking for the missing bytes each time. For n = 20000,
// a first read of 16384 is followed by one for 3616.
std::string TlsPeer::Conn::readExact(size_t n, int timeoutMs)
{
    const int64_t deadline = steadyMs() + timeoutMs;
    std::string out;
    while (out.size() < n && !m_clientClosed && !stopping()) {
        const int64_t left = deadline - steadyMs();
        if (left <= 0)
            break;
        out += readSome(n - out.size(), static_cast<int>(left));
    }
    return out;
}

// Has no time limit of its own: it ends when all is written, the client is gone or the peer stops.
// An empty string gives true without calling SSL_write().
bool TlsPeer::Conn::write(const std::string& bytes)
{
    size_t off = 0;
    while (off < bytes.size() && !stopping()) {
        ERR_clear_error();
        // After a "want read" or "want write" result, OpenSSL expects the same data again. off has
        // not moved then, so the next round repeats the call with the same pointer and length.
        const int w = SSL_write(m_ssl, bytes.data() + off, static_cast<int>(bytes.size() - off));
        if (w > 0) {
            off += static_cast<size_t>(w);
            continue;
        }
        const short ev = eventsFor(SSL_get_error(m_ssl, w));
        if (ev == 0 || !waitStep(m_fd, ev))
            return false;
    }
    return off == bytes.size();
}

// ---- TlsPeer ----

TlsPeer::TlsPeer(Options options) : m_opt(std::move(options)) {}

// The threads use m_ctx for their sessions, so they are joined before it is freed.
TlsPeer::~TlsPeer()
{
    stop();
    if (m_ctx != nullptr)
        SSL_CTX_free(m_ctx);
}

std::string TlsPeer::error() const
{
    std::lock_guard<std::mutex> guard(const_cast<std::mutex&>(m_lock));
    return m_error;
}

void TlsPeer::setError(const std::string& text)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_error = text;
}

bool TlsPeer::start()
{
    if (m_opt.mode != Mode::Silent) {
        m_ctx = SSL_CTX_new(TLS_server_method());
        if (m_ctx == nullptr) {
            setError("SSL_CTX_new");
            return false;
        }
        if (m_opt.minVersion != 0)
            SSL_CTX_set_min_proto_version(m_ctx, m_opt.minVersion);
        if (m_opt.maxVersion != 0)
            SSL_CTX_set_max_proto_version(m_ctx, m_opt.maxVersion);
        // OpenSSL 3 refuses protocols below TLS 1.2 at its default security level, so a lower
        // minimum version brings level 0 with it. This comes before the certificate is loaded
        // because loading checks the key and signature against the level in force.
        if (m_opt.securityLevel0 || (m_opt.minVersion != 0 && m_opt.minVersion < TLS1_2_VERSION))
            SSL_CTX_set_security_level(m_ctx, 0);
        if (SSL_CTX_use_certificate_file(m_ctx, m_opt.certFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(m_ctx, m_opt.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            setError("server certificate or key");
            return false;
        }
        if (!m_opt.caFile.empty()) {
            if (SSL_CTX_load_verify_locations(m_ctx, m_opt.caFile.c_str(), nullptr) != 1) {
                setError("CA file");
                return false;
            }
            // These names go to the client in the certificate request.
            // SSL_CTX_set_client_CA_list() takes over the list, so it is not freed here.
            if (STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(m_opt.caFile.c_str()))
                SSL_CTX_set_client_CA_list(m_ctx, names);
        }
        // With requireClientCert, a client without a certificate fails the handshake. With just a
        // CA file, a certificate is asked for and checked if it comes, but the client may go
        // without one.
        if (m_opt.requireClientCert)
            SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        else if (!m_opt.caFile.empty())
            SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
        if (!m_opt.sessionIdContext.empty())
            SSL_CTX_set_session_id_context(m_ctx, reinterpret_cast<const unsigned char*>(m_opt.sessionIdContext.data()),
                                           static_cast<unsigned>(m_opt.sessionIdContext.size()));
        ERR_clear_error();
    }
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        setError("socket");
        return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof(a);
    if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(m_listenFd, 16) != 0 ||
        getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        setError(std::string("bind/listen: ") + std::strerror(errno));
        close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    m_port = ntohs(a.sin_port);
    // A client can vanish between poll() and accept4(); on a blocking socket the accept would then
    // hang and stop() with it.
    setNonBlocking(m_listenFd);
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

// The accept thread is joined first because it adds to m_conns; after that the list can't grow.
// The threads are moved out under the lock but joined without it, so a script that calls error()
// meanwhile is not held up.
void TlsPeer::stop()
{
    m_stop = true;
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<std::thread> conns;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        conns.swap(m_conns);
    }
    for (std::thread& t : conns) {
        if (t.joinable())
            t.join();
    }
    if (m_listenFd >= 0) {
        close(m_listenFd);
        m_listenFd = -1;
    }
}

void TlsPeer::acceptLoop()
{
    blockSigPipe();
    while (!m_stop) {
        pollfd p{};
        p.fd = m_listenFd;
        p.events = POLLIN;
        if (poll(&p, 1, kPollStepMs) <= 0)
            continue;
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            continue;
        // Answers go out at once, as from the framework's own accepted sockets.
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        ++m_accepted;
        // On the accept thread, the next client stays in the listen backlog until this one has
        // been served.
        if (m_opt.serveOnAcceptThread) {
            serve(fd);
            close(fd);
            continue;
        }
        std::lock_guard<std::mutex> guard(m_lock);
        // fd is captured by value since each round of the loop has its own. A finished thread
        // stays in m_conns until stop() joins it.
        m_conns.emplace_back([this, fd] {
            blockSigPipe();
            serve(fd);
            close(fd);
        });
    }
}

void TlsPeer::serve(int fd)
{
    if (m_opt.mode == Mode::Silent) {
        // Reads and drops whatever comes until the client goes or the test ends.
        char buf[4096];
        while (!m_stop) {
            if (!waitStep(fd, POLLIN))
                return;
            const ssize_t n = recv(fd, buf, sizeof(buf), 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return;
        }
        return;
    }
    SSL* ssl = SSL_new(m_ctx);
    if (ssl == nullptr)
        return;
    // The SSL object does not own a descriptor set this way: SSL_free() leaves it open, and the
    // caller of serve() closes it.
    SSL_set_fd(ssl, fd);
    const int64_t deadline = steadyMs() + m_opt.handshakeTimeoutMs;
    bool done = false;
    while (!m_stop && steadyMs() < deadline) {
        ERR_clear_error();
        const int r = SSL_accept(ssl);
        if (r == 1) {
            done = true;
            break;
        }
        const short ev = eventsFor(SSL_get_error(ssl, r));
        if (ev == 0 || !waitStep(fd, ev))
            break;
    }
    // Refusals, time-outs and a stop in the middle all count as failed handshakes. SSL_shutdown()
    // is left out here, as it must not follow a handshake that did not complete.
    if (!done) {
        ++m_handshakesFailed;
        SSL_free(ssl);
        ERR_clear_error();
        return;
    }
    // The call adds a reference, which is released below; X509_free() accepts null. m_clientCert
    // tells about the latest completed handshake, not about all of them.
    X509* peer = SSL_get1_peer_certificate(ssl);
    m_clientCert = peer != nullptr;
    X509_free(peer);
    ++m_handshakesOk;

    // Writes the whole buffer; false when the client is gone or the test ends.
    auto writeAll = [&](const char* data, int len) {
        int off = 0;
        while (off < len && !m_stop) {
            ERR_clear_error();
            const int w = SSL_write(ssl, data + off, len - off);
            if (w > 0) {
                off += w;
                continue;
            }
            const short ev = eventsFor(SSL_get_error(ssl, w));
            if (ev == 0 || !waitStep(fd, ev))
                return false;
        }
        return off == len;
    };

    // Decides whether the session ends with a close_notify. It turns false when the connection has
    // failed, because SSL_shutdown() must not be called after a fatal error, and also to leave the
    // alert out on purpose.
    bool clean = true;
    if (m_opt.mode == Mode::Script) {
        Conn conn(*this, ssl, fd);
        if (m_opt.script)
            m_opt.script(conn);
        clean = !conn.clientClosed();
    } else if (m_opt.mode == Mode::GreetAndPause || m_opt.mode == Mode::GreetAndClose || m_opt.mode == Mode::GreetAndDrop) {
        clean = writeAll(m_opt.greeting.data(), static_cast<int>(m_opt.greeting.size()));
        // Without the close_notify, the client sees the connection end in the middle of the
        // session, where GreetAndClose gives it an orderly end.
        if (m_opt.mode == Mode::GreetAndDrop)
            clean = false;
        if (m_opt.mode == Mode::GreetAndPause) {
            char buf[4096];
            while (clean && !m_stop) {
                ERR_clear_error();
                const int r = SSL_read(ssl, buf, sizeof(buf));
                if (r > 0)
                    continue;
                const int err = SSL_get_error(ssl, r);
                const short ev = eventsFor(err);
                // A close_notify from the client keeps clean true, so it is answered with one;
                // other errors and a failed wait make it false. A failed wait ends the loop
                // through its condition.
                if (ev == 0 || !waitStep(fd, ev))
                    clean = err == SSL_ERROR_ZERO_RETURN;
                if (ev == 0)
                    break;
            }
        }
    } else {
        char buf[16384];
        while (!m_stop) {
            ERR_clear_error();
            const int r = SSL_read(ssl, buf, sizeof(buf));
            if (r > 0) {
                if (!writeAll(buf, r)) {
                    clean = false;
                    break;
                }
                // Added once the whole piece has been written back, so a piece that failed half
                // way is not counted.
                m_echoed += r;
                continue;
            }
            const int err = SSL_get_error(ssl, r);
            const short ev = eventsFor(err);
            if (ev == 0) {
                clean = err == SSL_ERROR_ZERO_RETURN;
                break;
            }
            if (!waitStep(fd, ev)) {
                clean = false;
                break;
            }
        }
    }
    // One call sends our close_notify and does not wait for the client's, so a client that stays
    // silent can't hold up the thread.
    if (clean)
        SSL_shutdown(ssl);
    SSL_free(ssl);
    ERR_clear_error();
}

} // namespace pvtest
