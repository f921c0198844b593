// TLS context over OpenSSL: protocol method and versions, own certificate and
// key, key password, trusted CAs, peer verification, state logging.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "framework/base/GBaseObj.h"
#include "framework/base/string_new.h"
#include "framework/io/tcpip/PlusSSL.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_session_st SSL_SESSION;

namespace basalt::logger {
class ALogger;
class ILogger;
}

namespace basalt::impl::simple::io::tcpip {

// The low 32 bits of an object's address, as the TLS layer's traces show it.
inline unsigned addrOf(const void* p)
{
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}

class ISSLCTXAL {
public:
    // Initialises the TLS library once and stores a copy of the settings.
    virtual bool setup(const char* name, const basalt::io::tcpip::PlusSSL& params) = 0;
    // Creates and configures the OpenSSL context when there is none yet (after
    // close a new one); false when none can be made.
    virtual bool init() = 0;
    virtual void close() = 0;
    virtual SSL* newSSL() = 0;
    virtual SSL_CTX* getCTX() = 0;
    // Same protocol, key file, key password and CA file.
    virtual bool isSameParams(const basalt::io::tcpip::PlusSSL& params) = 0;

    // The reference count (contexts are held through GRefPtr).
    virtual int32_t addRef() = 0;
    virtual int32_t release() = 0;

protected:
    ~ISSLCTXAL() = default;
};

class ASSLCTXAL : public basalt::base::GBaseObj, public ISSLCTXAL {
public:
    static constexpr const char CLASS_NAME[] = "ASSLCTXAL";
    using LoggerRef = basalt::base::GRefPtr<basalt::logger::ALogger>;

    explicit ASSLCTXAL(const LoggerRef& logger);
    ~ASSLCTXAL() override;
    ASSLCTXAL(const ASSLCTXAL&) = delete;
    ASSLCTXAL& operator=(const ASSLCTXAL&) = delete;

    const char* getClassName() const override;
    int32_t addRef() override;
    int32_t release() override;

    // A new context set up with the name and settings.
    static basalt::base::GRefPtr<ISSLCTXAL> getSingleton(const char* name, const basalt::io::tcpip::PlusSSL& params,
                                                       const LoggerRef& logger);

    // The logger of this context; the OpenSSL callbacks of its connections log here.
    basalt::logger::ILogger* getLog() const;

protected:
    LoggerRef m_pLogger;
};

class Openssl_SSLCTXAL_Impl : public ASSLCTXAL {
public:
    static constexpr const char CLASS_NAME[] = "Openssl_SSLCTXAL_Impl";

    explicit Openssl_SSLCTXAL_Impl(const LoggerRef& logger);
    ~Openssl_SSLCTXAL_Impl() override;

    const char* getClassName() const override;

    bool setup(const char* name, const basalt::io::tcpip::PlusSSL& params) override;
    bool init() override;
    void close() override;
    SSL* newSSL() override;
    SSL_CTX* getCTX() override;
    bool isSameParams(const basalt::io::tcpip::PlusSSL& params) override;

    const basalt::base::string_new<char>& getName() const { return m_name; }
    bool isInitialised() const { return m_bInitialised; }

    // The password callback: copies the stored password when the buffer holds
    // it and its terminating zero, else 0.
    static int sslPwdCallback(char* buf, int size, int rwflag, void* userdata);

    // Session resumption. A session the peer hands out is kept for the peer
    // (the host text and port the connection checked its certificate
    // against) and offered on the next connection to that same peer only.
    // Marks the connection with its peer and offers a kept session; true when one was offered.
    bool offerSession(SSL* ssl, const std::string& peer);
    // Drops the peer's session and offers none to it any more (a peer that
    // refused to resume).
    void refuseSessions(const std::string& peer);

private:
    bool initCTX(const basalt::base::string_new<char>& name, const basalt::io::tcpip::PlusSSL& params);
    static int newSessionCallback(SSL* ssl, SSL_SESSION* session);
    void dropSessions();

    SSL_CTX* m_ctx;
    basalt::base::string_new<char> m_name;
    basalt::io::tcpip::PlusSSL m_params;
    bool m_bInitialised;
    std::string m_password;
    std::mutex m_sessionLock;
    std::map<std::string, SSL_SESSION*> m_sessions;  // owned references
    std::set<std::string> m_noResume;
};

// OpenSSL's error queue to the logger at level 3: the oldest error as
// "<op>: <code>: <text>" after the rest of the queue, or "<op>: Peer suddenly
// disconnected" when the queue is empty.
void logSslError(basalt::logger::ILogger* logger, const char* operation);
// The queue's entries as "error stack: ..." lines, newest first; the queue ends empty.
void logSslErrorQueue(basalt::logger::ILogger* logger);

// Loads into ctx the own certificate and private key of keyFile (the key
// opened through the password callback installed on ctx; the two must
// belong together) and the trusted CAs of caFile; an empty name loads
// nothing. False when a named file does not load, with the file and
// OpenSSL's reason in why.
bool loadTlsFiles(SSL_CTX* ctx, const std::string& keyFile, const std::string& caFile, std::string& why);
// Whether the files of a TLS link load, the key opened with the password, on
// a context of its own: the check that loadTlsFiles makes when the link
// connects, made before anything is connected.
bool checkTlsFiles(const std::string& keyFile, const std::string& password, const std::string& caFile,
                   std::string& why);
// The next context name: "SSLSocketOverAL_" with the millisecond tick and the
// process-wide counter (at most 63 characters).
basalt::base::string_new<char> nextContextName();

}  // namespace basalt::impl::simple::io::tcpip
