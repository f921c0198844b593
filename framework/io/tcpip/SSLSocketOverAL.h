// TLS socket layer of the TCP client device (device type 7): a plain socket
// layer for the TCP part, a TLS context and a TLS connection.
#pragma once

#include "framework/io/tcpip/ASocketAL.h"
#include "framework/io/tcpip/SSLAL.h"
#include "framework/io/tcpip/SSLCTXAL.h"

namespace basalt::io::tcpip {
class PlusSSL;
}

namespace basalt::impl::simple::io::tcpip {

class SSLSocketOverAL : public ASocketAL {
public:
    static constexpr const char CLASS_NAME[] = "SSLSocketOverAL";
    using LoggerRef = ASSLCTXAL::LoggerRef;

    explicit SSLSocketOverAL(const LoggerRef& logger);
    ~SSLSocketOverAL() override;

    const char* getClassName() const override;

    // TLS device parameters open a new context (unless the settings are those
    // of the current one); then the plain layer's init.
    int32_t init(const basalt::base::GRefPtr<basalt::io::ADevPar>& par) override;
    // A TLS address opens a new context unless its settings are those of the
    // current one (a plain address keeps the last one); then a new connection
    // connects: 0 connected, -1 failed or no context, 1 no OpenSSL context,
    // 2 no TLS object.
    int32_t conn(const basalt::base::GRefPtr<basalt::io::tcpip::AddrTcpip>& addr, int32_t tmout) override;
    bool isConnected() override;
    void disc() override;
    // -1 without a connection.
    int32_t snd(const unsigned char* data, int32_t len, int32_t tmout) override;
    // -1 without a connection; 0 when nothing came in time.
    int32_t rcv(unsigned char* buf, int32_t size, int32_t tmout) override;
    int getSockDescriptor() override;
    bool reserved1(int32_t value) override;
    int32_t reserved2(int32_t value) override;
    void close() override;
    // 0 without a connection.
    int sockSelect(int flags, int32_t tmout) override;

    const basalt::base::GRefPtr<ISSLCTXAL>& getContext() const { return m_ctx; }
    const basalt::base::GRefPtr<ISSLAL>& getConnection() const { return m_ssl; }

private:
    void openCTX(const basalt::io::tcpip::PlusSSL& params);
    basalt::logger::ILogger* log() const;

    basalt::base::GRefPtr<ISSLCTXAL> m_ctx;
    basalt::base::GRefPtr<ISSLAL> m_ssl;
    basalt::base::GRefPtr<ISocketAL> m_tcp;
    LoggerRef m_pLogger;
};

}  // namespace basalt::impl::simple::io::tcpip
