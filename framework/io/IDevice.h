// The one interface through which every byte-stream peer is reached.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/io/DevRetCodes.h"

namespace basalt::io {

class ADevPar;
class AAddr;
class ITransfer;

// Buffers are byte arrays; lengths and time-outs (milliseconds) are signed
// 32-bit. Devices are held through GRefPtr<IDevice>: the first three
// operations are those of the device's counted object.
class IDevice {
public:
    virtual const char* getClassName() const = 0;
    virtual int32_t addRef() = 0;
    virtual int32_t release() = 0;

    virtual void clearError() = 0;
    virtual int32_t setError(int32_t code, const char* name) = 0;
    virtual int32_t getError() = 0;
    virtual bool isError() = 0;
    virtual bool Open(basalt::base::GRefPtr<ADevPar> par) = 0;
    virtual bool OpenN(const char* text) = 0;
    virtual void Close() = 0;
    virtual bool isOpened() = 0;
    virtual bool Connect(basalt::base::GRefPtr<AAddr> addr, int32_t tmout) = 0;
    // Text of host, colon and port.
    virtual bool ConnectN(const char* hostPort, int32_t tmout) = 0;
    virtual void Disconnect() = 0;
    virtual bool isConnected() = 0;
    // Bytes sent, or a negative value.
    virtual int32_t Send(const unsigned char* buf, int32_t len, int32_t tmout) = 0;
    // Bytes received, 0, or a negative value.
    virtual int32_t Recv(unsigned char* buf, int32_t size, int32_t tmout) = 0;
    virtual int32_t SendByte(unsigned char byte, int32_t tmout) = 0;
    // The byte (0..255) or -1.
    virtual int32_t RecvByte(int32_t tmout) = 0;
    virtual void PutBackByte(unsigned char byte) = 0;
    // The device's transfer object, or null when it offers none.
    virtual ITransfer* getTransfer() = 0;

protected:
    // Devices die through their counted object, never through this interface.
    ~IDevice() = default;
};

} // namespace basalt::io
