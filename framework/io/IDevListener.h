// A listening device: hands out the connections it accepts as devices.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/io/IDevice.h"

namespace basalt::io {

// Listeners are held through GRefPtr<IDevListener>: the first three
// operations are those of the listener's counted object.
class IDevListener {
public:
    virtual const char* getClassName() const = 0;
    virtual int32_t addRef() = 0;
    virtual int32_t release() = 0;

    virtual bool listen1(uint16_t port, int32_t backlog) = 0;
    virtual bool listen2(const char* host, uint16_t port, int32_t backlog) = 0;
    // The accepted connection, or an empty reference.
    virtual basalt::base::GRefPtr<IDevice> accept(int32_t tmout) = 0;
    virtual basalt::base::GRefPtr<IDevice> acceptNonBlk(int32_t tmout) = 0;
    virtual bool closeListener() = 0;

protected:
    ~IDevListener() = default;
};

} // namespace basalt::io
