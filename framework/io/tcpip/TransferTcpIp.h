// Transfer object of the TCP devices: byte counts pass, failures become -2.
#pragma once

#include "framework/io/ATransfer.h"

namespace basalt::impl::simple::io::tcpip {

class TransferTcpIp : public basalt::io::ATransfer {
public:
    static constexpr const char CLASS_NAME[] = "TransferTcpIp";

    explicit TransferTcpIp(basalt::io::IDevice* dev);
    ~TransferTcpIp() override = default;

    const char* getClassName() const override;

    // mapError of the device's Recv.
    int32_t Recv(unsigned char* buf, int32_t size, int32_t tmout) override;
    // mapError of the device's Send with a time-out of 5000 ms, whatever the caller gave.
    int32_t Send(const unsigned char* buf, int32_t len, int32_t tmout) override;
    // -2 for any negative value, else the value.
    int32_t mapError(int32_t value) override;
};

} // namespace basalt::impl::simple::io::tcpip
