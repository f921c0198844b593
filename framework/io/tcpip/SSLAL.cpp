/*
 * Runs the client side of TLS over a socket layer that makes and closes the TCP connection.
 * connSSL repeats connectOnce, which prepares the context, connects the socket, builds the SSL
 * object, sets the expected peer name, may offer a stored session and drives the handshake.
 * OpenSSL then works on a non-blocking descriptor, so waiting happens outside it, in poll or the
 * layer's select. Sending and receiving need a completed handshake. When the stream can no longer
 * be used, discSSL frees the TLS object before it disconnects the socket.
 */
#include "framework/io/tcpip/SSLAL.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "framework/io/tcpip/AddrTcpip.h"
#include "framework/logger/ILogger.h"
#include "platform/pv_clock.h"
#include "platform/pv_thread.h"

namespace basalt::impl::simple::io::tcpip {

using basalt::base::GRefPtr;
using basalt::io::tcpip::AddrTcpip;

namespace {

// OpenSSL writes to the socket with write(): a peer that has gone would raise
// SIGPIPE. The signal is blocked on this thread for the scope and a SIGPIPE
// raised meanwhile is taken off again.
class SigPipeBlock {
public:
    // The signal is blocked first and the pending set is read afterwards. A SIGPIPE already
    // pending at that point belongs to someone else, and m_wasPending makes the destructor leave
    // it alone.
    SigPipeBlock()
    {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGPIPE);
        m_blocked = pthread_sigmask(SIG_BLOCK, &m_set, &m_old) == 0;
        sigset_t pending;
        sigemptyset(&pending);
        m_wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }
    // A SIGPIPE raised in the scope has to be consumed before the old mask returns; otherwise it
    // would be delivered at that moment, and its default action ends the process. Scopes may nest,
    // as when doSSLread calls discSSL: the inner one then restores a mask in which SIGPIPE is
    // still blocked.
    ~SigPipeBlock()
    {
        // When blocking failed there is no saved mask to put back.
        if (!m_blocked)
            return;
        if (!m_wasPending) {
            sigset_t pending;
            sigemptyset(&pending);
            if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
                const timespec zero{0, 0};
                // The zero time-out makes this take the pending signal or return at once; it is
                // repeated just when another signal interrupts it.
                while (sigtimedwait(&m_set, nullptr, &zero) < 0 && errno == EINTR) {
                }
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    SigPipeBlock(const SigPipeBlock&) = delete;
    SigPipeBlock& operator=(const SigPipeBlock&) = delete;

private:
    sigset_t m_set;
    sigset_t m_old;
    bool m_blocked = false;
    bool m_wasPending = false;
};

// Adds the flag to those already set, since F_SETFL replaces the whole set. A descriptor that is
// already non-blocking needs no second call.
bool setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return false;
    return (flags & O_NONBLOCK) != 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// poll of one descriptor; timeoutMs < 0 waits without limit. The events seen,
// 0 on time-out, -1 on failure.
int waitFd(int fd, short events, int timeoutMs)
{
    // The end time is fixed once, so an interrupted poll goes on with what is left: a 1000 ms wait
    // interrupted after 300 ms continues for 700 ms.
    const int64_t deadline = timeoutMs >= 0 ? pv::monotonicMillis() + timeoutMs : -1;
    for (;;) {
        pollfd p{};
        p.fd = fd;
        p.events = events;
        int wait = -1;
        if (deadline >= 0)
            wait = static_cast<int>(std::max<int64_t>(0, deadline - pv::monotonicMillis()));
        const int rc = ::poll(&p, 1, wait);
        // poll also reports errors and hang-ups that were not asked for, so a positive result
        // means the caller should try its OpenSSL call again, not that the requested event has
        // come.
        if (rc > 0)
            return p.revents;
        if (rc == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

// Milliseconds left before the deadline; -1 without a deadline.
int leftMs(int64_t deadline)
{
    // The -1 passes straight on to waitFd as a wait without limit, while a deadline already passed
    // gives 0 and not a negative number, which would mean the same as no limit.
    if (deadline < 0)
        return -1;
    return static_cast<int>(std::max<int64_t>(0, deadline - pv::monotonicMillis()));
}

bool isIpLiteral(const char* host)
{
    // Sixteen bytes hold an IPv6 address, the larger of the two forms tried.
    unsigned char buf[16];
    return inet_pton(AF_INET, host, buf) == 1 || inet_pton(AF_INET6, host, buf) == 1;
}

// Either direction can be wanted by any TLS call, for example a read that first has to write. 0
// means that waiting will not help and the error is final.
short eventsFor(int sslError)
{
    if (sslError == SSL_ERROR_WANT_READ)
        return POLLIN;
    if (sslError == SSL_ERROR_WANT_WRITE)
        return POLLOUT;
    return 0;
}

}  // namespace

// ---- ASSLAL ----

ASSLAL::ASSLAL(const GRefPtr<ISocketAL>& sock, const GRefPtr<ISSLCTXAL>& ctx) : m_pSock(sock), m_pCtx(ctx) {}

ASSLAL::~ASSLAL() = default;

const char* ASSLAL::getClassName() const
{
    return CLASS_NAME;
}

int32_t ASSLAL::addRef()
{
    return GBaseObj::addRef();
}

int32_t ASSLAL::release()
{
    return GBaseObj::release();
}

GRefPtr<ISocketAL> ASSLAL::getSocket()
{
    return m_pSock;
}

// ---- Openssl_ISSLAL_Impl ----

Openssl_ISSLAL_Impl::Openssl_ISSLAL_Impl(const LoggerRef& logger, const GRefPtr<ISocketAL>& sock,
                                         const GRefPtr<ISSLCTXAL>& ctx)
    : ASSLAL(sock, ctx), m_ssl(nullptr), m_bio(nullptr), m_bConnected(false), m_bReadReady(false),
      m_pLogger(logger), m_bCleanState(false)
{
    if (log() != nullptr)
        log()->trace(3, "Openssl_ISSLAL_Impl::created: %X", addrOf(this));
}

// Frees the TLS object, sending the closing message if the stream is still in order. The socket
// layer is not disconnected here.
Openssl_ISSLAL_Impl::~Openssl_ISSLAL_Impl()
{
    cleanup();
    if (log() != nullptr)
        log()->trace(3, "Openssl_ISSLAL_Impl::destroyed: %X", addrOf(this));
}

const char* Openssl_ISSLAL_Impl::getClassName() const
{
    return CLASS_NAME;
}

basalt::logger::ILogger* Openssl_ISSLAL_Impl::log() const
{
    return m_pLogger.get();
}

// Makes at least one attempt and answers the result of the last. The time-out goes whole to each
// attempt, so the call can take several times as long, plus the pauses. A null address gives -1
// without touching the socket.
int32_t Openssl_ISSLAL_Impl::connSSL(const GRefPtr<AddrTcpip>& addr, int32_t tmout)
{
    int32_t attempts = addr.isNull() ? 1 : addr->getConnAttempts();
    if (attempts <= 0)
        attempts = 1;
    // Limited to 0 from below, because the cast to uint32_t would turn a negative pause into a
    // very long sleep.
    const int32_t pause = addr.isNull() ? 0 : std::max<int32_t>(0, addr->getRetryPause());
    int32_t res = -1;
    for (int32_t i = 0; i < attempts; ++i) {
        if (i > 0) {
            // Tested before the pause, so success costs no sleep: with three attempts and success
            // on the second, the third round stops here.
            if (res == 0)
                break;
            if (log() != nullptr)
                log()->trace(3, "Openssl_ISSLAL_Impl::connSSL: retry # %d", i);
            pv::sleepMs(static_cast<uint32_t>(pause));
        }
        try {
            res = addr.isNull() ? -1 : connectOnce(addr, tmout);
        } catch (...) {
            if (log() != nullptr)
                log()->trace(6, "Openssl_ISSLAL_Impl::connSSL: unhanded exception");
            res = -1;
        }
    }
    return res;
}

// One full connection attempt. It answers 0 when the handshake is done, 1 when the context fails
// to initialise, 2 when the SSL object cannot be made and -1 for other failures. With resume false
// no stored session is offered.
int32_t Openssl_ISSLAL_Impl::connectOnce(const GRefPtr<AddrTcpip>& addr, int32_t tmout, bool resume)
{
    basalt::logger::ILogger* lg = log();
    // Drops whatever an earlier connection left, so the SSL object and socket made below replace
    // nothing that is still in use.
    discSSL();
    if (m_pSock.isNull())
        return -1;
    // The context (its certificate, key and CAs) is made before the TCP
    // connection: a file that does not load never reaches the host.
    try {
        if (m_pCtx.isNull() || !m_pCtx->init()) {
            if (lg != nullptr)
                lg->trace(6, "Openssl_ISSLAL_Impl::connSSL: failed to init context");
            return 1;
        }
    } catch (...) {
        if (lg != nullptr)
            lg->trace(6, "Exception in m_ctx->init()");
        return -1;
    }
    const int32_t rc = m_pSock->conn(addr, tmout);
    if (rc != 0) {
        if (lg != nullptr)
            lg->trace(6, "Openssl_ISSLAL_Impl::connSSL: connect failed with %d", rc);
        discSSL();
        return -1;
    }
    const int sel = m_pSock->sockSelect(ISocketAL::kSelWrite | ISocketAL::kSelExcept, tmout);
    if ((sel & ISocketAL::kSelWrite) == 0) {
        if (lg != nullptr)
            lg->trace(6, "Openssl_ISSLAL_Impl::connSSL: connected but write timeout");
        discSSL();
        return -1;
    }
    if (!createSSL()) {
        if (lg != nullptr)
            lg->trace(6, "Openssl_ISSLAL_Impl::connSSL: failed create ssl");
        discSSL();
        return 2;
    }
    const basalt::base::string_new<char> host = addr->getHost();
    // Has to come before the handshake, during which the certificate is compared with the name set
    // here. A host that cannot be set ends the attempt, so no connection goes on without a name to
    // compare.
    if (!setPeerCheck(host.c_str())) {
        if (lg != nullptr)
            lg->trace(6, "Openssl_ISSLAL_Impl::connSSL: cannot check the peer \"%s\"", host.c_str());
        discSSL();
        return -1;
    }
    // A session kept from an earlier connection to this very host text and
    // port is offered; its certificate was checked against the same name.
    auto* sessions = dynamic_cast<Openssl_SSLCTXAL_Impl*>(m_pCtx.get());
    m_peer = host;
    m_peer += ':';
    m_peer += std::to_string(addr->getPort());
    const bool offered = sessions != nullptr && resume && sessions->offerSession(m_ssl, m_peer);

    const int fd = m_pSock->getSockDescriptor();
    // On a blocking descriptor SSL_connect could wait inside OpenSSL beyond the deadline.
    // Non-blocking, it returns with a want-read or want-write error and the loop below does the
    // waiting.
    if (!setNonBlocking(fd)) {
        if (lg != nullptr)
            lg->trace(6, "Openssl_ISSLAL_Impl::connSSL: cannot set the socket non-blocking");
        discSSL();
        return -1;
    }
    // The whole handshake runs within the connect time-out (none when it is 0
    // or less, as for the blocking TCP connect).
    const int64_t deadline = tmout > 0 ? pv::monotonicMillis() + tmout : -1;
    int r = 0;
    int err = SSL_ERROR_NONE;
    bool timedOut = false;
    try {
        SigPipeBlock guard;
        for (;;) {
            // SSL_get_error also looks at this thread's error queue, so an entry left by an
            // earlier call could make a plain wait look like a failure.
            ERR_clear_error();
            r = SSL_connect(m_ssl);
            if (r == 1)
                break;
            err = SSL_get_error(m_ssl, r);
            const short ev = eventsFor(err);
            if (ev == 0)
                break;
            const int left = leftMs(deadline);
            // left is -1 without a deadline and passes this test, so 0 means time that is used up.
            if (left == 0 || waitFd(fd, ev, left) <= 0) {
                timedOut = true;
                break;
            }
        }
    } catch (...) {
        if (lg != nullptr)
            lg->trace(6, "Exception in SSL_connect");
        discSSL();
        return -1;
    }
    if (r == 1) {
        if (lg != nullptr)
            lg->trace(4, "SSL:Connection established");
        m_bConnected = true;
        // From here on cleanup may send the TLS closing message. After a failed handshake the flag
        // stays false, because SSL_shutdown must not follow a fatal error.
        m_bCleanState = true;
        return 0;
    }
    // The reason OpenSSL gives, taken before the queue is logged and emptied.
    char reason[256] = "the peer ended the connection";
    if (const unsigned long e = ERR_peek_last_error(); e != 0)
        ERR_error_string_n(e, reason, sizeof(reason));
    else if (timedOut)
        std::snprintf(reason, sizeof(reason), "no handshake within %d ms", static_cast<int>(tmout));
    logSslError(lg, "SSL_connect");
    if (lg != nullptr) {
        if (timedOut)
            lg->trace(6, "Openssl_ISSLAL_Impl::connSSL: handshake not completed within %d ms", tmout);
        // Read while the SSL object still exists, as discSSL below frees it.
        const long vr = SSL_get_verify_result(m_ssl);
        if (vr != X509_V_OK)
            lg->trace(6, "Openssl_ISSLAL_Impl::connSSL: peer verification failed: %s",
                      X509_verify_cert_error_string(vr));
        lg->trace(6, "Openssl_ISSLAL_Impl::connSSL: secure connection failed (%d, %d): %s", r, err, reason);
    }
    discSSL();
    // The second call passes resume as false, so its own offered is false and the recursion ends
    // after one step. A time-out is left out: it does not point to the session, and a second try
    // would double the wait.
    if (offered && !timedOut) {
        // Some servers hand out sessions and then refuse them: connect once
        // more with a full handshake and offer that peer no session again.
        sessions->refuseSessions(m_peer);
        return connectOnce(addr, tmout, false);
    }
    return -1;
}

// Builds the SSL object on the connected socket's descriptor, so it has to run after the TCP
// connect. On failure it leaves m_ssl null.
bool Openssl_ISSLAL_Impl::createSSL()
{
    basalt::logger::ILogger* lg = log();
    if (m_pSock.isNull() || m_pCtx.isNull())
        return false;
    SSL_CTX* ctx = m_pCtx->getCTX();
    m_ssl = ctx != nullptr ? SSL_new(ctx) : nullptr;
    if (m_ssl == nullptr) {
        ERR_clear_error();
        if (lg != nullptr)
            lg->trace(7, "SSL_new failed");
        return false;
    }
    if (lg != nullptr)
        lg->trace(4, "SSL_new %x", addrOf(m_ssl));
    // Lets SSL_read go on to the next record after one that carried no application data, such as a
    // session ticket.
    SSL_set_mode(m_ssl, SSL_MODE_AUTO_RETRY);
    // The socket layer keeps its descriptor and closes it.
    m_bio = BIO_new_socket(m_pSock->getSockDescriptor(), BIO_NOCLOSE);
    if (m_bio == nullptr) {
        // The BIO was not attached, so the SSL object is all there is to free.
        SSL_free(m_ssl);
        m_ssl = nullptr;
        ERR_clear_error();
        if (lg != nullptr)
            lg->trace(7, "BIO_new_socket failed");
        return false;
    }
    // The SSL object now owns the BIO, used for both directions, and SSL_free releases it. That is
    // why cleanup sets m_bio to null without freeing it.
    SSL_set_bio(m_ssl, m_bio, m_bio);
    return true;
}

// Sets which identity the certificate must carry: an address literal is compared with its IP
// entries, other text with its host names. Server name indication is sent for names alone, since
// it does not allow address literals.
bool Openssl_ISSLAL_Impl::setPeerCheck(const char* host)
{
    // SSL_set1_host accepts an empty name and then turns name checking off, so an empty host has
    // to be refused here.
    if (host == nullptr || *host == '\0')
        return false;
    X509_VERIFY_PARAM* param = SSL_get0_param(m_ssl);
    if (param == nullptr)
        return false;
    bool ok;
    if (isIpLiteral(host)) {
        ok = X509_VERIFY_PARAM_set1_ip_asc(param, host) == 1;
    } else {
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        ok = SSL_set1_host(m_ssl, host) == 1;
        // The name also goes out as the server name indication.
        if (ok)
            SSL_set_tlsext_host_name(m_ssl, host);
    }
    ERR_clear_error();
    return ok;
}

// The order matters: cleanup may send the closing message, which needs the descriptor that disc
// gives up. It can be called when nothing is connected, and connectOnce does so at its start.
void Openssl_ISSLAL_Impl::discSSL()
{
    m_bConnected = false;
    m_bReadReady = false;
    cleanup();
    if (!m_pSock.isNull())
        m_pSock->disc();
}

bool Openssl_ISSLAL_Impl::isConnSSL()
{
    return m_bConnected;
}

// Ends with a null m_ssl and all flags of the TLS object reset, so repeated calls just log. The
// signal guard is needed because SSL_shutdown writes to a socket whose peer may have gone.
void Openssl_ISSLAL_Impl::cleanup()
{
    basalt::logger::ILogger* lg = log();
    if (lg != nullptr)
        lg->trace(3, "Openssl_ISSLAL_Impl::cleanup: m_ssl == %X", addrOf(m_ssl));
    if (m_ssl != nullptr) {
        SigPipeBlock guard;
        try {
            // One try, without waiting: the descriptor is non-blocking.
            if (m_bCleanState)
                SSL_shutdown(m_ssl);
        } catch (...) {
            if (lg != nullptr)
                lg->trace(6, "Exception in SSL_shutdown");
        }
        try {
            SSL_free(m_ssl);
        } catch (...) {
            if (lg != nullptr)
                lg->trace(6, "Exception in SSL_free");
        }
        // Empties the queue so that errors from the shutdown are not taken for those of a later
        // TLS call on this thread.
        ERR_clear_error();
    }
    m_ssl = nullptr;
    m_bio = nullptr;
    m_bCleanState = false;
}

// Answers a positive count from SSL_write, 0 when nothing was tried or the socket was not ready,
// and a negative number when the write failed. The last two, apart from refused arguments, leave
// no usable connection.
int32_t Openssl_ISSLAL_Impl::sndSSL(const unsigned char* buf, int32_t len, int32_t tmout)
{
    basalt::logger::ILogger* lg = log();
    if (!m_bConnected) {
        if (lg != nullptr)
            lg->trace(6, "Openssl_ISSLAL_Impl::sndSSL: not connected");
        return 0;
    }
    if (m_ssl == nullptr) {
        if (lg != nullptr)
            lg->trace(6, "Openssl_ISSLAL_Impl::sndSSL: ssl not inited");
        return 0;
    }
    if (buf == nullptr || len <= 0)
        return 0;
    try {
        const int sel = m_pSock->sockSelect(ISocketAL::kSelWrite | ISocketAL::kSelExcept, tmout);
        // No room within the time-out is treated like an exceptional state: the connection is
        // dropped, and the caller has to connect again before another send.
        if ((sel & ISocketAL::kSelExcept) != 0 || (sel & ISocketAL::kSelWrite) == 0) {
            if (lg != nullptr)
                lg->trace(6, "Connection closed by server");
            discSSL();
            return 0;
        }
        const int fd = m_pSock->getSockDescriptor();
        int soErr = 0;
        socklen_t soLen = sizeof(soErr);
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &soLen) != 0)
            soErr = errno;
        if (lg != nullptr)
            lg->trace(3, "Openssl_ISSLAL_Impl::sndSSL: BIO_sock_error -> %d", soErr);
        // Forgets the readiness seen by an earlier receive, so the next one waits in select for
        // the answer to this message.
        m_bReadReady = false;
        int r = 0;
        int err = SSL_ERROR_NONE;
        {
            SigPipeBlock guard;
            // Each wait for room is bounded by the time-out; the socket taking
            // bytes renews it.
            for (;;) {
                ERR_clear_error();
                // OpenSSL requires a repeated write to pass the same buffer and length, so neither
                // may change inside this loop.
                r = SSL_write(m_ssl, buf, len);
                if (r > 0)
                    return r;
                err = SSL_get_error(m_ssl, r);
                const short ev = eventsFor(err);
                // A negative time-out is raised to 0, because waitFd would take it as a wait
                // without limit.
                if (ev == 0 || waitFd(fd, ev, std::max<int32_t>(0, tmout)) <= 0)
                    break;
            }
        }
        logSslError(lg, "SSL_write");
        if (lg != nullptr)
            lg->trace(6, "SSL_write failed %d", err);
        // A record left half written cannot be followed by other data.
        m_bCleanState = false;
        discSSL();
        // The result can be 0 on a failed write; -1 replaces it so that the failure stays
        // negative.
        return r < 0 ? r : -1;
    } catch (...) {
        if (lg != nullptr)
            lg->trace(6, "Openssl_ISSLAL_Impl::sndSSL: unhanded exception");
        return 0;
    }
}

// Answers 0 both when nothing came in time and when the peer closed; isConnSSL tells them apart,
// since a close has run discSSL.
int32_t Openssl_ISSLAL_Impl::rcvSSL(unsigned char* buf, int32_t len, int32_t tmout)
{
    basalt::logger::ILogger* lg = log();
    if (!m_bConnected) {
        if (lg != nullptr)
            lg->trace(6, "Openssl_ISSLAL_Impl::rcvSSL: not connected");
        return 0;
    }
    if (m_ssl == nullptr) {
        if (lg != nullptr)
            lg->trace(6, "Openssl_ISSLAL_Impl::rcvSSL: ssl not inited");
        return 0;
    }
    if (buf == nullptr || len <= 0)
        return 0;
    try {
        // Taken before the select, so both waits share one time-out: of 3000 ms, 1200 spent in
        // select leave 1800 for doSSLread.
        const int64_t deadline = pv::monotonicMillis() + std::max<int32_t>(0, tmout);
        // OpenSSL may already have taken bytes off the socket, where select cannot see them.
        // Waiting then could run out although data is at hand, so both its decrypted and its
        // unprocessed bytes are asked for first.
        if (!m_bReadReady && SSL_pending(m_ssl) <= 0 && SSL_has_pending(m_ssl) == 0) {
            const int sel = m_pSock->sockSelect(ISocketAL::kSelRead | ISocketAL::kSelExcept, tmout);
            if ((sel & ISocketAL::kSelRead) == 0)
                return 0;
            // Stays set until the next send or disconnect. Further receives go straight to
            // SSL_read, which does its own waiting when the data has run out.
            m_bReadReady = true;
        }
        return doSSLread(buf, len, deadline);
    } catch (...) {
        if (lg != nullptr)
            lg->trace(6, "Openssl_ISSLAL_Impl::rcvSSL: unhanded exception");
        return 0;
    }
}

// Reads at most kMaxRead bytes per call and returns as soon as some have come, so a caller that
// needs a full buffer must call again.
int32_t Openssl_ISSLAL_Impl::doSSLread(unsigned char* buf, int32_t len, int64_t deadline)
{
    basalt::logger::ILogger* lg = log();
    try {
        const int n = std::min<int32_t>(len, kMaxRead);
        const int fd = m_pSock->getSockDescriptor();
        SigPipeBlock guard;
        for (;;) {
            ERR_clear_error();
            const int r = SSL_read(m_ssl, buf, n);
            if (lg != nullptr)
                lg->trace(3, "Openssl_ISSLAL_Impl::doSSLread: SSL_read -> %d", r);
            if (r > 0)
                return r;
            const int err = SSL_get_error(m_ssl, r);
            // A peer that closes its socket without close_notify is a peer
            // close too, as over plain TCP: no shutdown is sent back then.
            const bool eofOnly = (err == SSL_ERROR_SSL &&
                                  ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) ||
                                 (err == SSL_ERROR_SYSCALL && r == 0 && ERR_peek_error() == 0);
            if (err == SSL_ERROR_ZERO_RETURN || eofOnly) {
                if (lg != nullptr)
                    lg->trace(6, "Openssl_ISSLAL_Impl::doSSLread:server gracefully closed the connection");
                // After a proper close_notify the flag stays set, and cleanup answers with a
                // closing message of its own.
                if (eofOnly)
                    m_bCleanState = false;
                ERR_clear_error();
                discSSL();
                return 0;
            }
            const short ev = eventsFor(err);
            if (ev != 0) {
                // Only part of a record (or no application data) so far: wait
                // for the rest, never past the receive's time-out.
                const int left = leftMs(deadline);
                const int w = left > 0 ? waitFd(fd, ev, left) : 0;
                if (w > 0)
                    continue;
                // The connection stays up after a time-out. OpenSSL keeps the part of the record
                // it has read, and the next receive goes on from there. A failed poll gives -1 and
                // falls through to the error path below.
                if (w == 0) {
                    if (lg != nullptr)
                        lg->trace(2, "Openssl_ISSLAL_Impl::doSSLread: nothing complete within the time-out");
                    return 0;
                }
            }
            if (err == SSL_ERROR_NONE) {
                if (lg != nullptr)
                    lg->trace(6, "Openssl_ISSLAL_Impl::doSSLread: failed SSL_read %d", r);
                return -1;
            }
            logSslError(lg, "SSL_read");
            if (lg != nullptr)
                lg->trace(6, "Openssl_ISSLAL_Impl::doSSLread: SSL_read failed %d", r);
            // Cleared before discSSL, so that cleanup skips SSL_shutdown on a stream that has
            // failed.
            m_bCleanState = false;
            discSSL();
            return -1;
        }
    } catch (...) {
        if (lg != nullptr)
            lg->trace(7, "Openssl_ISSLAL_Impl::doSSLread: unhanded exception");
        return 0;
    }
}

}  // namespace basalt::impl::simple::io::tcpip
