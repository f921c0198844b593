// Exchange parameters of the line between the cash register's computer and
// the pin pad: a serial port, a USB device or a TCP peer, with a time-out for
// a whole message and one between two bytes.
#pragma once

#include <cstdint>

#include "framework/io/rs232/AddrRs232.h"
#include "framework/io/tcpip/AddrTcpip.h"
#include "framework/io/usb/DevParUsb.h"
#include "prot/base/APrData.h"

namespace prot::impl::ecr {

class EcrDataParams : public prot::base::APrData {
public:
    static constexpr const char CLASS_NAME[] = "EcrDataParams";
    const char* getClassName() const override { return CLASS_NAME; }
    // Answers for "APrData" only.
    basalt::base::IGUnk* getInterface(const char* name) override;

    enum EnEcrLinkType : int32_t {
        enLinkNotDef = 0,
        enLinkRs232 = 1,
        enLinkUsb = 2,
        enLinkTcpip = 3,
    };

    // Time-out between two bytes of the serial, USB and TCP forms.
    static constexpr int32_t TMOUT_BYTE_DEFAULT = 1000;

    // Serial form: the port at the speed, 8 data bits, no parity, 1 stop bit.
    EcrDataParams(const char* port, int32_t baudRate, int32_t tmOutMsg);
    // TCP form: the host and the decimal value of the port text.
    EcrDataParams(const char* host, const char* portText, int32_t tmOutMsg);
    // USB form: the device parameters the runtime gives.
    EcrDataParams(const basalt::base::GRefPtr<basalt::io::usb::DevParUsb>& devPar, int32_t tmOutMsg);
    ~EcrDataParams() override;

    String toString() override;
    void trace(basalt::logger::ILogger* logger) override;

    // The address of the link type, or null.
    basalt::io::rs232::AddrRs232* getAddrRs232() const { return m_pAddrRs232.get(); }
    basalt::io::tcpip::AddrTcpip* getAddrTcpip() const { return m_pAddrTcpip.get(); }
    basalt::io::usb::DevParUsb* getAddrUsb() const { return m_pDevParUsb.get(); }
    int32_t getTmOutMsg() const { return m_nTmOutMsg; }

    // Read by the drivers as fields.
    int32_t m_nLinkType = enLinkNotDef;
    bool m_bFlag = false;
    int32_t m_nTmOutMsg = 0;
    int32_t m_nTmOutByte = 0;

private:
    basalt::base::GRefPtr<basalt::io::rs232::AddrRs232> m_pAddrRs232;
    basalt::base::GRefPtr<basalt::io::tcpip::AddrTcpip> m_pAddrTcpip;
    basalt::base::GRefPtr<basalt::io::usb::DevParUsb> m_pDevParUsb;
};

} // namespace prot::impl::ecr
