// Transfer object over a device: passes the device's results on as transfer
// codes (0 or more success, -1 general failure, -2 system failure, -3 exception).
#pragma once

#include "framework/base/GBaseObj.h"
#include "framework/io/ITransfer.h"

namespace basalt::io {

class IDevice;

class ATransfer : public basalt::base::GBaseObj, public ITransfer {
public:
    static constexpr const char CLASS_NAME[] = "ATransfer";

    // The device owns the transfer; the transfer does not own the device.
    explicit ATransfer(IDevice* dev);
    ~ATransfer() override = default;

    const char* getClassName() const override;

    // A count of 0 or more is passed on; a failure gives the mapped code of
    // the device's error (-1 when the device recorded none).
    int32_t Recv(unsigned char* buf, int32_t size, int32_t tmout) override;
    // A send the device carried out gives mapError of its count, never a
    // failure code; a failed send gives the mapped code (-1 at least).
    int32_t Send(const unsigned char* buf, int32_t len, int32_t tmout) override;
    int32_t SendByte(unsigned char byte, int32_t tmout) override;
    // The byte (0..255); a failure gives the mapped code (-1 at least).
    int32_t RecvByte(int32_t tmout) override;

    // Ignores its argument: 0 when the device's error state is clear, else
    // -3 for enDevErrException, -2 for enDevErrSystem, -1 for any other code.
    virtual int32_t mapError(int32_t value);

protected:
    IDevice* getDevice() const { return m_pDev; }
    // Result of a send of the device with count n, through mapError.
    int32_t sendResult(int32_t n);
    // Result of a receive of the device that gave n, through mapError.
    int32_t recvResult(int32_t n);

private:
    IDevice* m_pDev;
};

} // namespace basalt::io
