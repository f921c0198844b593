/*
 * Builds and owns the OpenSSL context from which TLS connections are made, and keeps the client
 * sessions that let a later connection to the same peer resume. The order is setup(), which
 * initialises the library once and stores the parameters, then init(), which picks a protocol
 * method, creates the context and has initCTX() load the key and CA files, and then newSSL() for
 * each connection. OpenSSL calls back into static functions here, and they find the object through
 * the context's ex-data slot 0 or the password userdata, so close() clears both before it gives up
 * the context. The session maps have their own mutex, while library start-up and context creation
 * share one process-wide lock.
 */
#include "framework/io/tcpip/SSLCTXAL.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "framework/base/GMutex.h"
#include "framework/logger/ILogger.h"
#include "platform/pv_clock.h"

namespace basalt::impl::simple::io::tcpip {

using basalt::base::GRefPtr;
using basalt::base::string_new;
using basalt::io::tcpip::PlusSSL;

namespace {

// Serialises library initialisation and the creation of OpenSSL contexts.
basalt::base::GCriticalSection& tlsLock()
{
    static basalt::base::GCriticalSection lock;
    return lock;
}

// Made when the library loads: an object made later is destroyed earlier at
// process exit, before the exit handler that ends a still running request
// thread, and that thread still uses it.
[[maybe_unused]] basalt::base::GCriticalSection& g_tlsLockAtLoad = tlsLock();

bool g_libraryInitialised = false;  // guarded by tlsLock
// Atomic, so names can be made from several threads without taking tlsLock.
std::atomic<uint32_t> g_contextCounter{0};

// What a protocol number of the table creates.
struct MethodChoice {
    // Stays null when the protocol number creates nothing.
    const SSL_METHOD* method = nullptr;
    // Zero in either bound means no limit to OpenSSL: the lowest or the highest version it
    // supports. The negotiating rows set only the minimum, so their upper end grows with the
    // library.
    int minVersion = 0;
    int maxVersion = 0;
    // TLS 1.0, 1.1 and DTLS 1.0 shake hands only at security level 0.
    bool level0 = false;
};

// SSLv2 and SSLv3 create nothing. The "highest common version" rows negotiate
// TLS 1.2 or later; the fixed rows pin their version.
bool chooseMethod(int32_t ver, MethodChoice* c)
{
    using namespace basalt::io::tcpip;
    // A row that returns inside the switch has filled in everything it needs. Only the three TLS
    // 1.0 rows break out, to share the assignments below. A new row that breaks by mistake would
    // be pinned to TLS 1.0 at security level 0.
    switch (ver) {
    case SSLV_SSLv23: c->method = TLS_method(); c->minVersion = TLS1_2_VERSION; return true;
    case SSLV_SSLv23cli: c->method = TLS_client_method(); c->minVersion = TLS1_2_VERSION; return true;
    case SSLV_SSLv23srv: c->method = TLS_server_method(); c->minVersion = TLS1_2_VERSION; return true;
    case SSLV_TLSv1: c->method = TLS_method(); break;
    case SSLV_TLSv1cli: c->method = TLS_client_method(); break;
    case SSLV_TLSv1srv: c->method = TLS_server_method(); break;
    case SSLV_TLSv1_1:
        c->method = TLS_method();
        c->minVersion = c->maxVersion = TLS1_1_VERSION;
        c->level0 = true;
        return true;
    case SSLV_TLSv1_2:
        c->method = TLS_method();
        c->minVersion = c->maxVersion = TLS1_2_VERSION;
        return true;
    case SSLV_DTLSv1: c->method = DTLS_method(); c->minVersion = c->maxVersion = DTLS1_VERSION; c->level0 = true; return true;
    case SSLV_DTLSv1cli:
        c->method = DTLS_client_method();
        c->minVersion = c->maxVersion = DTLS1_VERSION;
        c->level0 = true;
        return true;
    case SSLV_DTLSv1srv:
        c->method = DTLS_server_method();
        c->minVersion = c->maxVersion = DTLS1_VERSION;
        c->level0 = true;
        return true;
    // Unknown numbers end here as well. init() then finds no context and returns false.
    default:
        return false;
    }
    // The three TLS 1.0 rows.
    c->minVersion = c->maxVersion = TLS1_VERSION;
    c->level0 = true;
    return true;
}

// Gives null once close() has cleared slot 0, so a connection that outlives this object logs
// nothing instead of reaching freed memory. The object's own logger may be null too, and callers
// must test the result.
basalt::logger::ILogger* loggerOfCtx(const SSL_CTX* ctx)
{
    if (ctx == nullptr)
        return nullptr;
    auto* self = static_cast<Openssl_SSLCTXAL_Impl*>(SSL_CTX_get_ex_data(ctx, 0));
    return self != nullptr ? self->getLog() : nullptr;
}

// The chain check of a context whose protocol runs below the default
// security level: OpenSSL verifies the chain at the context's own level, so
// the level a new context has (the system's, passed as the argument) is put
// back for the verification alone.
int verifyAtDefaultLevel(X509_STORE_CTX* store, void* level)
{
    // The level is changed in the parameters of this one verification, not in the context, so the
    // handshake itself goes on at level 0. The integer travels inside the pointer argument and is
    // never dereferenced.
    X509_VERIFY_PARAM_set_auth_level(X509_STORE_CTX_get0_param(store),
                                     static_cast<int>(reinterpret_cast<intptr_t>(level)));
    // X509_verify_cert can return a negative value on an internal error; that counts as a failed
    // check here, the same as 0.
    return X509_verify_cert(store) > 0 ? 1 : 0;
}

// OpenSSL calls this on state changes and alerts during a connection. For an alert, ret carries
// both its level and its description, which the two string functions pick apart.
void sslInfoCallback(const SSL* ssl, int where, int ret)
{
    // An exception must not travel through OpenSSL's C frames, so everything is swallowed here, at
    // the cost of a lost log line.
    try {
        basalt::logger::ILogger* log = loggerOfCtx(SSL_get_SSL_CTX(ssl));
        if (log == nullptr)
            return;
        if ((where & SSL_CB_LOOP) != 0) {
            const char* side = (where & SSL_ST_CONNECT) != 0 ? "connect"
                               : (where & SSL_ST_ACCEPT) != 0 ? "accept"
                                                              : "undefined";
            log->trace(3, "SSL state (%s): %s", side, SSL_state_string_long(ssl));
        } else if ((where & SSL_CB_ALERT) != 0) {
            log->trace(3, "SSL alert (%s): %s: %s", (where & SSL_CB_READ) != 0 ? "read" : "write",
                       SSL_alert_type_string_long(ret), SSL_alert_desc_string_long(ret));
        }
    } catch (...) {
    }
}

}  // namespace

// Empties the thread's error queue by recursion: each call takes the oldest remaining entry, lets
// the deeper calls log first, then logs its own. With entries A, B, C queued in that order the log
// reads C, B, A. The queue is drained even when there is no logger, so old errors cannot be blamed
// on a later operation.
void logSslErrorQueue(basalt::logger::ILogger* logger)
{
    const unsigned long e = ERR_get_error();
    if (e == 0)
        return;
    logSslErrorQueue(logger);
    if (logger != nullptr) {
        char text[256];
        ERR_error_string_n(e, text, sizeof(text));
        logger->trace(3, "error stack: %lX : %s", e, text);
    }
}

// Takes the oldest error first and logs it last, with the operation's name, after the rest of the
// queue. An empty queue is reported as a sudden disconnect, so this has to run before anything
// else clears the queue.
void logSslError(basalt::logger::ILogger* logger, const char* operation)
{
    const char* op = operation != nullptr ? operation : "";
    const unsigned long e = ERR_get_error();
    if (e != 0) {
        logSslErrorQueue(logger);
        if (logger != nullptr) {
            char text[256];
            ERR_error_string_n(e, text, sizeof(text));
            logger->trace(3, "%s: %lX: %s", op, e, text);
        }
    } else if (logger != nullptr) {
        logger->trace(3, "%s: Peer suddenly disconnected", op);
    }
}

namespace {

// OpenSSL's reasons for the last failure, oldest first; the queue ends empty.
std::string takeSslReasons()
{
    // ERR_get_error removes the entry it returns, so the loop ends with the queue empty. Two
    // errors come out as "first; second".
    std::string text;
    for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof(buf));
        if (!text.empty())
            text += "; ";
        text += buf;
    }
    return text.empty() ? std::string("no reason given") : text;
}

// Hands OpenSSL the password when its buffer holds it and its terminating zero.
int copyPassword(char* buf, int size, const std::string& pw)
{
    // A password that does not fit is refused whole, not cut short. A password of 6 characters
    // needs size to be at least 7, for the zero byte, and gives the return value 6. Returning 0
    // tells OpenSSL there is no password, so an encrypted key fails to load.
    if (buf == nullptr || size <= 0 || pw.empty() || pw.size() + 1 > static_cast<size_t>(size))
        return 0;
    std::memcpy(buf, pw.c_str(), pw.size() + 1);
    return static_cast<int>(pw.size());
}

// Used by checkTlsFiles(), where the userdata is the password string itself. sslPwdCallback
// differs in that its userdata is the context object.
int passwordOfText(char* buf, int size, int, void* userdata)
{
    return userdata != nullptr ? copyPassword(buf, size, *static_cast<const std::string*>(userdata)) : 0;
}

}  // namespace

// One PEM file, keyFile, must hold both the certificate and its private key; from it only the
// first certificate is loaded. An empty name skips its part, so two empty names succeed without
// loading anything. On failure why holds the reason and the context may be partly loaded. Any
// password callback must be installed before the call, because reading an encrypted key invokes
// it.
bool loadTlsFiles(SSL_CTX* ctx, const std::string& keyFile, const std::string& caFile, std::string& why)
{
    why.clear();
    // Errors left by earlier operations on this thread would otherwise show up in the reason given
    // for this one.
    ERR_clear_error();
    if (ctx == nullptr) {
        why = "no TLS context";
        return false;
    }
    if (!keyFile.empty()) {
        if (SSL_CTX_use_certificate_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            why = "Couldn't read certificate file " + keyFile + ": " + takeSslReasons();
            return false;
        }
        if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            why = "SSL_CTX_use_PrivateKey_file failed for " + keyFile + ": " + takeSslReasons();
            return false;
        }
        // Certificate and key were read separately, and this confirms that they form a pair. A
        // mismatch is then reported at load time, not during a handshake.
        if (SSL_CTX_check_private_key(ctx) != 1) {
            why = "The private key of " + keyFile + " does not belong to its certificate: " + takeSslReasons();
            return false;
        }
    }
    if (!caFile.empty() && SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) != 1) {
        why = "SSL_CTX_load_verify_locations failed for " + caFile + ": " + takeSslReasons();
        return false;
    }
    ERR_clear_error();
    return true;
}

// Tries the files on a throwaway context, using the same loading steps as a real one, so a
// configuration can be judged without touching any live context. The method does not matter for
// reading files.
bool checkTlsFiles(const std::string& keyFile, const std::string& password, const std::string& caFile,
                   std::string& why)
{
    ERR_clear_error();
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr) {
        why = "SSL_CTX_new failed: " + takeSslReasons();
        return false;
    }
    SSL_CTX_set_default_passwd_cb(ctx, &passwordOfText);
    // OpenSSL keeps only this pointer. That is enough because the context is freed before the
    // function returns, while the caller's string still exists.
    SSL_CTX_set_default_passwd_cb_userdata(ctx, const_cast<std::string*>(&password));
    const bool ok = loadTlsFiles(ctx, keyFile, caFile, why);
    SSL_CTX_free(ctx);
    return ok;
}

// Joins the low 32 bits of the monotonic clock and a process-wide counter. At tick 5000 the first
// name is "SSLSocketOverAL_50001". The longest result has 36 characters, well within the buffer.
string_new<char> nextContextName()
{
    char buf[64];
    const uint32_t tick = static_cast<uint32_t>(pv::monotonicMillis());
    const uint32_t n = g_contextCounter.fetch_add(1) + 1;
    std::snprintf(buf, sizeof(buf), "SSLSocketOverAL_%u%u", tick, n);
    return string_new<char>(buf);
}

// ---- ASSLCTXAL ----

ASSLCTXAL::ASSLCTXAL(const LoggerRef& logger) : m_pLogger(logger) {}

ASSLCTXAL::~ASSLCTXAL() = default;

const char* ASSLCTXAL::getClassName() const
{
    return CLASS_NAME;
}

int32_t ASSLCTXAL::addRef()
{
    return GBaseObj::addRef();
}

int32_t ASSLCTXAL::release()
{
    return GBaseObj::release();
}

// The pointer stays owned by the object's reference and may be null, so each use here tests it
// first.
basalt::logger::ILogger* ASSLCTXAL::getLog() const
{
    return m_pLogger.get();
}

// Every call makes a new object; no instance is looked up or kept here. The result has its
// parameters but no OpenSSL context yet, since that is left to init(). An exception on the way
// gives a null reference.
GRefPtr<ISSLCTXAL> ASSLCTXAL::getSingleton(const char* name, const PlusSSL& params, const LoggerRef& logger)
{
    basalt::logger::ILogger* log = logger.get();
    if (log != nullptr) {
        log->trace(3, "ASSLCTXAL::getSingleton started");
        log->trace(3, "ASSLCTXAL::getSingleton: creating a new context obj");
    }
    GRefPtr<ISSLCTXAL> ctx;
    try {
        ctx = new Openssl_SSLCTXAL_Impl(logger);
        ctx->setup(name, params);
    } catch (...) {
        ctx = nullptr;
    }
    if (log != nullptr)
        log->trace(3, ctx.isNull() ? "SSLSocketOverAL::getInstance,exit,error!" : "SSLSocketOverAL::getInstance,exit,Ok!");
    return ctx;
}

// ---- Openssl_SSLCTXAL_Impl ----

Openssl_SSLCTXAL_Impl::Openssl_SSLCTXAL_Impl(const LoggerRef& logger)
    : ASSLCTXAL(logger), m_ctx(nullptr), m_params(0), m_bInitialised(false)
{
    if (basalt::logger::ILogger* log = getLog())
        log->trace(3, "Openssl_SSLCTXAL_Impl::created: %X", addrOf(this));
}

Openssl_SSLCTXAL_Impl::~Openssl_SSLCTXAL_Impl()
{
    // Must come while the object is still whole: it detaches the callbacks and frees the kept
    // sessions, which need the members below.
    close();
    if (!m_password.empty())
        OPENSSL_cleanse(m_password.data(), m_password.size());
    if (basalt::logger::ILogger* log = getLog())
        log->trace(3, "Openssl_SSLCTXAL_Impl::destroyed: %X", addrOf(this));
}

const char* Openssl_SSLCTXAL_Impl::getClassName() const
{
    return CLASS_NAME;
}

// Loads nothing from disk and reports no problem with the files; those come up in init(). Once
// init() has succeeded, new parameters take effect only after close(), because init() returns
// early for a context that is already built.
bool Openssl_SSLCTXAL_Impl::setup(const char* name, const PlusSSL& params)
{
    {
        // The lock covers only the library start-up, which is done once per process whatever the
        // number of contexts. The block ends before the members are written.
        basalt::base::GSynchAutoLock guard(tlsLock());
        if (!g_libraryInitialised) {
            OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS |
                                 OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS,
                             nullptr);
            g_libraryInitialised = true;
        }
    }
    m_name = name;
    m_params = params;
    return true;
}

// Returns true only with a fully configured context. If initCTX() fails, the context exists but
// m_bInitialised stays false, so the next call closes it and builds again from the start, reading
// the files anew.
bool Openssl_SSLCTXAL_Impl::init()
{
    basalt::logger::ILogger* log = getLog();
    // Remembers the stage reached, so that the handler at the end can name the operation that
    // threw; 0 and 5 fall to the general message.
    int step = 0;
    try {
        // Built once: later connections reuse the context and its loaded files.
        if (m_ctx != nullptr && m_bInitialised)
            return true;
        close();
        MethodChoice choice;
        step = 2;
        {
            basalt::base::GSynchAutoLock guard(tlsLock());
            if (chooseMethod(m_params.getSslVer(), &choice)) {
                m_ctx = SSL_CTX_new(choice.method);
                if (m_ctx != nullptr &&
                    (SSL_CTX_set_min_proto_version(m_ctx, choice.minVersion) != 1 ||
                     SSL_CTX_set_max_proto_version(m_ctx, choice.maxVersion) != 1)) {
                    // A context whose version limits were refused is dropped, since it could
                    // otherwise negotiate versions outside the chosen row.
                    SSL_CTX_free(m_ctx);
                    m_ctx = nullptr;
                }
            }
        }
        if (m_ctx == nullptr) {
            ERR_clear_error();
            if (log != nullptr)
                log->trace(7, "SSL_CTX_new failed");
            return false;
        }
        if (log != nullptr)
            log->trace(3, "SSL_CTX_new OK");
        step = 4;
        // Set before initCTX() installs the callbacks, because the info and session callbacks find
        // this object through slot 0. The pointer is not counted as a reference, which is why
        // close() has to clear it.
        SSL_CTX_set_ex_data(m_ctx, 0, this);
        if (choice.level0) {
            // The low level is for the handshake of the old protocol; the
            // peer's certificates still pass the checks of the default level.
            const int defaultLevel = SSL_CTX_get_security_level(m_ctx);
            // The default level was read just above and must be read before this line, or the
            // verification callback would be handed 0 and certificates would be checked at the
            // lowered level.
            SSL_CTX_set_security_level(m_ctx, 0);
            SSL_CTX_set_cert_verify_callback(m_ctx, &verifyAtDefaultLevel,
                                             reinterpret_cast<void*>(static_cast<intptr_t>(defaultLevel)));
        }
        // Lets a read carry on by itself after a record that held no application data, such as a
        // session ticket, instead of returning early with a retry request.
        SSL_CTX_set_mode(m_ctx, SSL_MODE_AUTO_RETRY);
        step = 5;
        m_bInitialised = initCTX(m_name, m_params);
        return m_bInitialised;
    } catch (...) {
        if (log != nullptr) {
            if (step == 2)
                log->trace(6, "Openssl_SSLCTXAL_Impl::init: exception in SSL_CTX_new");
            else if (step == 4)
                log->trace(6, "Openssl_SSLCTXAL_Impl::init: exception in SSL_CTX_set_mode");
            else
                log->trace(6, "Openssl_SSLCTXAL_Impl::init: unhanded exception");
        }
        return false;
    }
}

// Works on m_ctx, which must exist. Order matters here: the password callback goes in before the
// files are loaded, because an encrypted key asks for its password during loading.
bool Openssl_SSLCTXAL_Impl::initCTX(const string_new<char>& name, const PlusSSL& params)
{
    basalt::logger::ILogger* log = getLog();
    try {
        if (log != nullptr)
            log->trace(3, "Openssl_SSLCTXAL_Impl(%x)::initCTX(\"%s\")", addrOf(this), name.c_str());
        // The context identifier: the name without its last character.
        std::string sid = name.empty() ? std::string() : name.substr(0, name.size() - 1);
        // OpenSSL rejects an identifier longer than this limit of 32 bytes, so a long name is cut
        // to fit.
        if (sid.size() > SSL_MAX_SID_CTX_LENGTH)
            sid.resize(SSL_MAX_SID_CTX_LENGTH);
        SSL_CTX_set_session_id_context(m_ctx, reinterpret_cast<const unsigned char*>(sid.data()),
                                       static_cast<unsigned>(sid.size()));

        // The callback is installed on every context, so that an encrypted key
        // without a password never makes OpenSSL ask a terminal.
        if (!m_password.empty())
            OPENSSL_cleanse(m_password.data(), m_password.size());
        // Kept in a member because the callback reads it through this object. The old value is
        // wiped first, since assignment may leave its bytes behind in memory.
        m_password = params.getSslPassword();
        SSL_CTX_set_default_passwd_cb(m_ctx, &Openssl_SSLCTXAL_Impl::sslPwdCallback);
        SSL_CTX_set_default_passwd_cb_userdata(m_ctx, this);

        // A configured file that does not load fails the context: no link
        // runs without the certificate or the CAs it was configured with.
        std::string why;
        if (!loadTlsFiles(m_ctx, params.getSslKeyFile(), params.getSslCertFile(), why)) {
            if (log != nullptr)
                log->trace(6, "%s", why.c_str());
            return false;
        }
        // The same CA file serves twice: loadTlsFiles() made it the trust store, and here its
        // subject names become the list a server sends when it asks for a client certificate. The
        // context takes ownership of the names.
        const string_new<char> caFile = params.getSslCertFile();
        if (!caFile.empty()) {
            if (STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(caFile.c_str()))
                SSL_CTX_set_client_CA_list(m_ctx, names);
        }
        // A failure to read the name list does not fail the context, so its errors are dropped
        // here and cannot be mistaken for those of a later handshake.
        ERR_clear_error();

        // Without a loaded CA file no peer can be verified: every handshake fails.
        SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        SSL_CTX_set_info_callback(m_ctx, &sslInfoCallback);
        // Sessions are kept by this object, for the peer they were made with.
        SSL_CTX_set_session_cache_mode(m_ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
        // With the internal store off, this callback is the only way a new session is kept.
        // offerSession() later looks it up by peer.
        SSL_CTX_sess_set_new_cb(m_ctx, &Openssl_SSLCTXAL_Impl::newSessionCallback);
        return true;
    } catch (...) {
        if (log != nullptr)
            log->trace(6, "Openssl_SSLCTXAL_Impl::initCTX: unhanded exception");
        return false;
    }
}

// May be called repeatedly and without a context. Connections hold their own references to the
// context, so SSL_CTX_free gives up only this object's share and the context lives until the last
// of them is freed. Sessions and refusals are forgotten as well, so a rebuilt context starts with
// neither.
void Openssl_SSLCTXAL_Impl::close()
{
    if (basalt::logger::ILogger* log = getLog())
        log->trace(3, "Openssl_SSLCTXAL_Impl::close: m_ctx = %X", addrOf(m_ctx));
    if (m_ctx != nullptr) {
        // A connection still using the context no longer reaches this object.
        SSL_CTX_set_ex_data(m_ctx, 0, nullptr);
        SSL_CTX_set_default_passwd_cb_userdata(m_ctx, nullptr);
        SSL_CTX_free(m_ctx);
        m_ctx = nullptr;
        m_bInitialised = false;
    }
    dropSessions();
}

namespace {

// The index of a connection's peer text (a std::string owned by the connection's object).
int peerIndex()
{
    // Registered once per process, on first use; the static makes that single even when threads
    // race. A negative index means registration failed, and offerSession() and the session
    // callback then leave resumption off.
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

}  // namespace

// Must run before the handshake. True means a session was offered, not that the peer accepted it.
// False is no error: the connection simply makes a full handshake.
bool Openssl_SSLCTXAL_Impl::offerSession(SSL* ssl, const std::string& peer)
{
    if (ssl == nullptr || peerIndex() < 0)
        return false;
    // Done before the lookup, so that the first connection to a peer, with nothing to offer yet,
    // can still have its new session stored. Only the address of the string is kept: it must
    // outlive the connection and not move, as TLS 1.3 delivers sessions after the handshake,
    // during later reads.
    SSL_set_ex_data(ssl, peerIndex(), const_cast<std::string*>(&peer));
    std::lock_guard<std::mutex> guard(m_sessionLock);
    const auto it = m_sessions.find(peer);
    if (it == m_sessions.end())
        return false;
    // SSL_set_session takes its own reference, so the map's one remains valid for further
    // connections. A session that has become unusable is released and removed, and the next
    // handshake may store a fresh one.
    if (SSL_SESSION_is_resumable(it->second) != 1 || SSL_set_session(ssl, it->second) != 1) {
        SSL_SESSION_free(it->second);
        m_sessions.erase(it);
        ERR_clear_error();
        return false;
    }
    return true;
}

// Removing the session alone would not last, because the next full handshake would store another.
// The peer is therefore also entered in m_noResume, which newSessionCallback() consults, until
// dropSessions() clears it.
void Openssl_SSLCTXAL_Impl::refuseSessions(const std::string& peer)
{
    std::lock_guard<std::mutex> guard(m_sessionLock);
    const auto it = m_sessions.find(peer);
    if (it != m_sessions.end()) {
        SSL_SESSION_free(it->second);
        m_sessions.erase(it);
    }
    m_noResume.insert(peer);
}

// OpenSSL passes one reference to the session: returning 1 keeps it, returning 0 leaves it for
// OpenSSL to release. Each path that does not store the session must therefore return 0, including
// the exception path, where the map insertion failed before anything was stored.
int Openssl_SSLCTXAL_Impl::newSessionCallback(SSL* ssl, SSL_SESSION* session)
{
    try {
        auto* self = static_cast<Openssl_SSLCTXAL_Impl*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), 0));
        const auto* peer = peerIndex() >= 0 ? static_cast<const std::string*>(SSL_get_ex_data(ssl, peerIndex()))
                                            : nullptr;
        if (self == nullptr || peer == nullptr)
            return 0;
        std::lock_guard<std::mutex> guard(self->m_sessionLock);
        if (self->m_noResume.count(*peer) != 0)
            return 0;
        // Each peer has one slot, and the newest session replaces the older one. A server that
        // sends two tickets in one connection leaves only the second.
        SSL_SESSION*& kept = self->m_sessions[*peer];
        if (kept != nullptr)
            SSL_SESSION_free(kept);
        // The reference OpenSSL hands over is kept (return 1).
        kept = session;
        return 1;
    } catch (...) {
        return 0;
    }
}

// Each map entry owns one reference, which has to be released before the map is cleared.
// Connections that were offered a session hold their own.
void Openssl_SSLCTXAL_Impl::dropSessions()
{
    std::lock_guard<std::mutex> guard(m_sessionLock);
    for (auto& entry : m_sessions)
        SSL_SESSION_free(entry.second);
    m_sessions.clear();
    m_noResume.clear();
}

// Needs init() first and gives null without a context. The caller owns the result and frees it;
// the new object holds its own reference to the context.
SSL* Openssl_SSLCTXAL_Impl::newSSL()
{
    if (m_ctx == nullptr)
        return nullptr;
    SSL* ssl = SSL_new(m_ctx);
    if (ssl == nullptr) {
        ERR_clear_error();
        if (basalt::logger::ILogger* log = getLog())
            log->trace(7, "SSL_new failed");
    }
    return ssl;
}

// Lends the pointer without adding a reference, so it is valid only until close() unless the
// caller takes its own.
SSL_CTX* Openssl_SSLCTXAL_Impl::getCTX()
{
    return m_ctx;
}

// Compares with what setup() stored, whether or not the context has been built. File names are
// compared as text, so a file whose content changed under the same name still counts as the same.
bool Openssl_SSLCTXAL_Impl::isSameParams(const PlusSSL& params)
{
    return params.getSslVer() == m_params.getSslVer() && params.getSslKeyFile() == m_params.getSslKeyFile() &&
           params.getSslCertFile() == m_params.getSslCertFile() &&
           params.getSslPassword() == m_params.getSslPassword();
}

// Runs while initCTX() loads an encrypted key. After close() the userdata is null and the answer
// is 0, no password. The handler also returns 0, so no exception reaches OpenSSL's C code.
int Openssl_SSLCTXAL_Impl::sslPwdCallback(char* buf, int size, int, void* userdata)
{
    try {
        auto* self = static_cast<Openssl_SSLCTXAL_Impl*>(userdata);
        return self != nullptr ? copyPassword(buf, size, self->m_password) : 0;
    } catch (...) {
        auto* self = static_cast<Openssl_SSLCTXAL_Impl*>(userdata);
        if (self != nullptr && self->getLog() != nullptr)
            self->getLog()->trace(6, "Unhanded exception in sslPwdCallback");
        return 0;
    }
}

}  // namespace basalt::impl::simple::io::tcpip
