// The USB device of this system: logs its operations and opens nothing, so a
// USB line fails at Open as a missing device would.
#pragma once

#include "framework/io/usb/ADevUsb.h"

namespace basalt::impl::simple::io::usb {

class DevUsbSimple : public basalt::io::usb::ADevUsb {
public:
    static constexpr const char CLASS_NAME[] = "DevUsbSimple";

    // The flag is kept; no operation reads it.
    DevUsbSimple(const LoggerRef& logger, bool flag);
    ~DevUsbSimple() override;

    const char* getClassName() const override;

    bool initInstance() override;
    bool Open(basalt::base::GRefPtr<basalt::io::ADevPar> par) override;
    // Clears the error state; false.
    bool OpenN(const char* text) override;
    void Close() override;
    int32_t Send(const unsigned char* buf, int32_t len, int32_t tmout) override;
    int32_t Recv(unsigned char* buf, int32_t size, int32_t tmout) override;
    int32_t SendByte(unsigned char byte, int32_t tmout) override;
    int32_t RecvByte(int32_t tmout) override;
    bool isOpened() override;

private:
    bool m_bFlag;
};

} // namespace basalt::impl::simple::io::usb
