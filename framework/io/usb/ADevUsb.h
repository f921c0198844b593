// Abstract USB device: performs no input or output.
#pragma once

#include "framework/io/AAddr.h"
#include "framework/io/ADevice.h"

namespace basalt::io::usb {

class ADevUsb : public basalt::io::ADevice {
public:
    static constexpr const char CLASS_NAME[] = "ADevUsb";

    explicit ADevUsb(const LoggerRef& logger);
    ~ADevUsb() override;

    const char* getClassName() const override;

    // The opened flag (false); the parameters are released.
    bool Open(basalt::base::GRefPtr<basalt::io::ADevPar> par) override;
    void Close() override;
    bool isOpened() override;
    bool Connect(basalt::base::GRefPtr<basalt::io::AAddr> addr, int32_t tmout) override;
    void Disconnect() override;
    bool isConnected() override;
    // Nothing is sent or received: 0 bytes; RecvByte -1.
    int32_t Send(const unsigned char* buf, int32_t len, int32_t tmout) override;
    int32_t Recv(unsigned char* buf, int32_t size, int32_t tmout) override;
    int32_t SendByte(unsigned char byte, int32_t tmout) override;
    int32_t RecvByte(int32_t tmout) override;
    // PutBackByte: the device's default (nothing is received to put back).
    // A USB device offers no transfer object.
    basalt::io::ITransfer* getTransfer() override;

private:
    bool m_bOpened = false;
    basalt::base::GRefPtr<basalt::io::AAddr> m_pAddr;
};

} // namespace basalt::io::usb
