// Socket layer under the TCP client device: plain TCP or TLS.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"

namespace basalt::io {
class ADevPar;
}
namespace basalt::io::tcpip {
class AddrTcpip;
}

namespace basalt::impl::simple::io::tcpip {

// Socket layers are held through GRefPtr<ISocketAL>: the first three
// operations are those of the layer's counted object. Time-outs in milliseconds.
class ISocketAL {
public:
    // Flags of sockSelect.
    static constexpr int kSelRead = 1;
    static constexpr int kSelWrite = 2;
    static constexpr int kSelExcept = 4;

    virtual const char* getClassName() const = 0;
    virtual int32_t addRef() = 0;
    virtual int32_t release() = 0;

    // Applies the device parameters; the device does not examine the result.
    virtual int32_t init(const basalt::base::GRefPtr<basalt::io::ADevPar>& par) = 0;
    // 0 connected; negative: failed; positive: failed (reported as a connection error).
    virtual int32_t conn(const basalt::base::GRefPtr<basalt::io::tcpip::AddrTcpip>& addr, int32_t tmout) = 0;
    virtual bool isConnected() = 0;
    virtual void disc() = 0;
    // Bytes sent; 0 or negative on failure.
    virtual int32_t snd(const unsigned char* data, int32_t len, int32_t tmout) = 0;
    // Bytes received; 0 when nothing came in time (or the peer closed); negative on failure.
    virtual int32_t rcv(unsigned char* buf, int32_t size, int32_t tmout) = 0;
    // The socket descriptor, 0 when there is none.
    virtual int getSockDescriptor() = 0;
    virtual bool reserved1(int32_t value) = 0;
    virtual int32_t reserved2(int32_t value) = 0;
    virtual void close() = 0;
    // The flags (kSelRead, kSelWrite, kSelExcept) that are set; 0 on time-out.
    virtual int sockSelect(int flags, int32_t tmout) = 0;
    // isConnected as far as the layer knows without asking the system; a
    // failure the system holds is then reported by the next send or receive.
    virtual bool isConnectedKnown() { return isConnected(); }

protected:
    ~ISocketAL() = default;
};

} // namespace basalt::impl::simple::io::tcpip
