// TLS connection over the descriptor of a plain socket layer: TCP connect with
// attempts and pauses, handshake, send and receive, clean-up. The handshake
// and every read and write are bounded by their time-outs.
#pragma once

#include <cstdint>
#include <string>

#include "framework/base/GBaseObj.h"
#include "framework/io/tcpip/ISocketAL.h"
#include "framework/io/tcpip/SSLCTXAL.h"

typedef struct bio_st BIO;

namespace basalt::impl::simple::io::tcpip {

class ISSLAL {
public:
    // 0 connected; -1 TCP, handshake or verification failure; 1 no context;
    // 2 no TLS object. Makes the address's connection attempts.
    virtual int32_t connSSL(const basalt::base::GRefPtr<basalt::io::tcpip::AddrTcpip>& addr, int32_t tmout) = 0;
    virtual void discSSL() = 0;
    virtual bool isConnSSL() = 0;
    // Bytes written, or 0 / negative on failure.
    virtual int32_t sndSSL(const unsigned char* buf, int32_t len, int32_t tmout) = 0;
    // Bytes read; 0 when nothing came in time or the peer closed; negative on failure.
    virtual int32_t rcvSSL(unsigned char* buf, int32_t len, int32_t tmout) = 0;

    virtual int32_t addRef() = 0;
    virtual int32_t release() = 0;

protected:
    ~ISSLAL() = default;
};

class ASSLAL : public basalt::base::GBaseObj, public ISSLAL {
public:
    static constexpr const char CLASS_NAME[] = "ASSLAL";

    ASSLAL(const basalt::base::GRefPtr<ISocketAL>& sock, const basalt::base::GRefPtr<ISSLCTXAL>& ctx);
    ~ASSLAL() override;
    ASSLAL(const ASSLAL&) = delete;
    ASSLAL& operator=(const ASSLAL&) = delete;

    const char* getClassName() const override;
    int32_t addRef() override;
    int32_t release() override;

    virtual basalt::base::GRefPtr<ISocketAL> getSocket();

protected:
    basalt::base::GRefPtr<ISocketAL> m_pSock;
    basalt::base::GRefPtr<ISSLCTXAL> m_pCtx;
};

class Openssl_ISSLAL_Impl : public ASSLAL {
public:
    static constexpr const char CLASS_NAME[] = "Openssl_ISSLAL_Impl";
    using LoggerRef = ASSLCTXAL::LoggerRef;

    // Largest piece one read takes.
    static constexpr int32_t kMaxRead = 16000;

    Openssl_ISSLAL_Impl(const LoggerRef& logger, const basalt::base::GRefPtr<ISocketAL>& sock,
                        const basalt::base::GRefPtr<ISSLCTXAL>& ctx);
    ~Openssl_ISSLAL_Impl() override;

    const char* getClassName() const override;

    int32_t connSSL(const basalt::base::GRefPtr<basalt::io::tcpip::AddrTcpip>& addr, int32_t tmout) override;
    void discSSL() override;
    bool isConnSSL() override;
    int32_t sndSSL(const unsigned char* buf, int32_t len, int32_t tmout) override;
    int32_t rcvSSL(unsigned char* buf, int32_t len, int32_t tmout) override;

    void cleanup();
    bool isReadReady() const { return m_bReadReady; }

private:
    // resume: a kept session of the peer may be offered.
    int32_t connectOnce(const basalt::base::GRefPtr<basalt::io::tcpip::AddrTcpip>& addr, int32_t tmout,
                        bool resume = true);
    bool createSSL();
    // Peer name or address checked against its certificate.
    bool setPeerCheck(const char* host);
    // Reads what arrives before the deadline (monotonic milliseconds).
    int32_t doSSLread(unsigned char* buf, int32_t len, int64_t deadline);
    basalt::logger::ILogger* log() const;

    SSL* m_ssl;
    BIO* m_bio;
    bool m_bConnected;
    bool m_bReadReady;
    LoggerRef m_pLogger;
    // A completed handshake without a fatal error since: close_notify may be sent.
    bool m_bCleanState;
    // The peer of the connection ("host:port"), for its kept session.
    std::string m_peer;
};

}  // namespace basalt::impl::simple::io::tcpip
