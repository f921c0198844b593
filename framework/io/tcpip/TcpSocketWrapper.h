// Plain TCP socket layer of the TCP client device.
#pragma once

#include "framework/io/tcpip/ASocketAL.h"

namespace basalt::logger {
class ALogger;
class ILogger;
}

namespace basalt::impl::simple::io::tcpip {

class TcpSocketNonBlocked;

class TcpSocketWrapper : public ASocketAL {
public:
    static constexpr const char CLASS_NAME[] = "TcpSocketWrapper";
    using LoggerRef = basalt::base::GRefPtr<basalt::logger::ALogger>;

    explicit TcpSocketWrapper(const LoggerRef& logger);
    // Disconnects.
    ~TcpSocketWrapper() override;

    const char* getClassName() const override;

    // Nothing to apply for plain TCP: 0.
    int32_t init(const basalt::base::GRefPtr<basalt::io::ADevPar>& par) override;
    // A new socket connected within the time-out: 0, else -1.
    int32_t conn(const basalt::base::GRefPtr<basalt::io::tcpip::AddrTcpip>& addr, int32_t tmout) override;
    bool isConnected() override;
    bool isConnectedKnown() override;
    void disc() override;
    // Every byte within the time-out: the length; -1 when not connected or the
    // send failed; 0 on an exception.
    int32_t snd(const unsigned char* data, int32_t len, int32_t tmout) override;
    // One receive after the wait: the count; 0 on time-out, on an exception
    // flag and when the peer closed (the layer is then no longer connected);
    // negative on failure; -3 when not connected.
    int32_t rcv(unsigned char* buf, int32_t size, int32_t tmout) override;
    int getSockDescriptor() override;
    bool reserved1(int32_t value) override;
    int32_t reserved2(int32_t value) override;
    // As disc.
    void close() override;
    int sockSelect(int flags, int32_t tmout) override;

    // Set after each send, disconnect and receive time-out; only logged.
    bool isSelectRec() const { return m_bIsSelectRec; }

private:
    basalt::logger::ILogger* log() const;

    LoggerRef m_pLogger;
    TcpSocketNonBlocked* m_pSocket = nullptr;
    bool m_bIsSelectRec = true;
};

} // namespace basalt::impl::simple::io::tcpip
