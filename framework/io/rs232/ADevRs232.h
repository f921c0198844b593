// Serial device: forwards every operation to its serial implementation and
// copies the implementation's errors into the device's error state.
#pragma once

#include "framework/io/ADevice.h"
#include "framework/io/rs232/AGSerDevice.h"

namespace basalt::io::rs232 {

class ADevRs232 : public basalt::io::ADevice {
public:
    static constexpr const char CLASS_NAME[] = "ADevRs232";

    explicit ADevRs232(const LoggerRef& logger);
    ~ADevRs232() override;

    const char* getClassName() const override;

    // Marks the device opened; the parameters are not used.
    bool Open(basalt::base::GRefPtr<basalt::io::ADevPar> par) override;
    // Disconnect, then not opened.
    void Close() override;
    bool isOpened() override;
    // Opens the port with the settings of an "AddrRs232" address; any other
    // address is refused. The time-out argument is not used.
    bool Connect(basalt::base::GRefPtr<basalt::io::AAddr> addr, int32_t tmout) override;
    // ConnectN: the device's default (a serial line has no "host:port").
    void Disconnect() override;
    // The opened flag.
    bool isConnected() override;
    int32_t Send(const unsigned char* buf, int32_t len, int32_t tmout) override;
    int32_t Recv(unsigned char* buf, int32_t size, int32_t tmout) override;
    int32_t SendByte(unsigned char byte, int32_t tmout) override;
    int32_t RecvByte(int32_t tmout) override;
    void PutBackByte(unsigned char byte) override;
    // A serial device offers no transfer object.
    basalt::io::ITransfer* getTransfer() override;

    AGSerDevice* getSerDevice() const { return m_pSerDev.get(); }

protected:
    void setSerDevice(const basalt::base::GRefPtr<AGSerDevice>& dev) { m_pSerDev = dev; }
    void releaseSerDevice() { m_pSerDev.reset(); }

private:
    // The implementation's error (when not 0) into the device's error state.
    void takeImplError();

    basalt::base::GRefPtr<AGSerDevice> m_pSerDev;
    bool m_bOpened = false;
};

} // namespace basalt::io::rs232
