// What a pin-pad driver and a host link need to reach the processing host of
// one request: a plain TCP or a TLS address (never both), the host time-out,
// the I/O time-out the pin pad asked for, and where the address comes from.
// Stored in the session's data map under its class name.
#pragma once

#include <cstdint>

#include "prot/impl/host/svhyper/ASvHyperData.h"
#include "prot/io/APrAddr.h"
#include "prot/io/tcpip/ProtAddrTcpip.h"

namespace prot::impl::host::svhyper {

class ProtHyperHostParams : public ASvHyperData {
public:
    static constexpr const char CLASS_NAME[] = "ProtHyperHostParams";
    const char* getClassName() const override { return CLASS_NAME; }
    // This object for "ProtHyperHostParams" and "ASvHyperData"; other names
    // go to APrData.
    basalt::base::IGUnk* getInterface(const char* name) override;

    static constexpr int32_t TMOUT_DEFAULT = 60000;
    // Below this an I/O time-out is replaced by the host time-out.
    static constexpr int32_t IO_TMOUT_MIN = 50;

    // Values of the address source.
    enum EnAddrSource : int32_t {
        enAddrSrcConfig = 0,  // the configured address is used
        enAddrSrcPinpad = 2,  // the pin pad's connect command names the host
    };

    ProtHyperHostParams();
    ~ProtHyperHostParams() override;

    // Empty text.
    String toString() override;
    // Enter line, the address's trace (or "pAddr=0" at error level), exit line.
    void trace(basalt::logger::ILogger* logger) override;
    // Not supported: return code -1, false.
    bool parse(const char* data, int length, int extra) override;

    // A plain address of the host and port; the TLS address is dropped. True.
    bool setAddressTcpip(const char* host, int32_t port);
    bool setAddress(const char* host, int32_t port);
    // A TLS address of the host and port with the terminal's key file (its
    // certificate and private key), the key password and the CA file; the
    // plain address is dropped. True.
    bool setAddressSsl(const char* host, int32_t port, const char* keyFile, const char* password,
                       const char* caFile);
    // The plain address, else the TLS one, else null.
    prot::base::APrAddr* getAddress() const;
    prot::io::tcpip::ProtAddrTcpip* getAddressTcpip() const { return m_pAddrTcpip.get(); }
    prot::io::tcpip::ProtAddrTcpipSsl* getAddressSsl() const { return m_pAddrSsl.get(); }

    void setTmOut(int32_t ms) { m_nTmOut = ms; }
    int32_t getTmOut() const { return m_nTmOut; }
    void setIoTmOut(int32_t ms) { m_nIoTmOut = ms; }
    // An I/O time-out below 50 ms is first replaced (and kept) by the host
    // time-out.
    int32_t getIoTmOut();

    // What a pin pad's own host address did (usePinpadAddress).
    enum EnPinpadAddrUse : int32_t {
        enPpAddrNotUsed = 0,  // the configured address is used
        enPpAddrSet = 1,      // the pin pad's plain address replaced the held one
        enPpAddrTlsKept = 2,  // a TLS address is kept: a plain one would drop the encryption
    };
    // The host address that a pin pad's connect command names: taken as a
    // plain address when the address source is the pin pad and no TLS
    // address is configured.
    EnPinpadAddrUse usePinpadAddress(const char* host, int32_t port);

    // Read by the drivers' connect handlers.
    int32_t m_nAddrSource = enAddrSrcConfig;

private:
    int32_t m_nTmOut = TMOUT_DEFAULT;
    int32_t m_nIoTmOut = TMOUT_DEFAULT;
    basalt::base::GRefPtr<prot::io::tcpip::ProtAddrTcpip> m_pAddrTcpip;
    basalt::base::GRefPtr<prot::io::tcpip::ProtAddrTcpipSsl> m_pAddrSsl;
};

} // namespace prot::impl::host::svhyper
