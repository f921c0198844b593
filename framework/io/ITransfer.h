// Simplified transfer interface of a device: results are transfer codes
// (0 or more success, -1 general failure, -2 system failure, -3 exception).
#pragma once

#include <cstdint>

namespace basalt::io {

class ITransfer {
public:
    virtual int32_t Recv(unsigned char* buf, int32_t size, int32_t tmout) = 0;
    virtual int32_t Send(const unsigned char* buf, int32_t len, int32_t tmout) = 0;
    virtual int32_t SendByte(unsigned char byte, int32_t tmout) = 0;
    virtual int32_t RecvByte(int32_t tmout) = 0;

protected:
    ~ITransfer() = default;
};

} // namespace basalt::io
