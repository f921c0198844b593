#include "prot/impl/pinpad/common/PpStaleInput.h"

#include "framework/io/IDevice.h"
#include "framework/logger/ILogger.h"

namespace prot::impl::pinpad {

int32_t PpStaleInput::drop(basalt::io::IDevice* dev, basalt::logger::ILogger* log, const char* pszWhat) {
    if (dev == nullptr)
        return 0;
    int32_t dropped = 0;
    try {
        unsigned char buf[512];
        while (dropped < DROP_MAX) {
            const int32_t n = dev->Recv(buf, static_cast<int32_t>(sizeof(buf)), 0);
            if (n <= 0)
                break;
            dropped += n;
        }
        // A read that found nothing is no failure of the line.
        dev->clearError();
    } catch (...) {
    }
    if (dropped > 0 && log != nullptr)
        log->trace(5, "%s: %d bytes sent before it dropped!", pszWhat != nullptr ? pszWhat : "",
                   static_cast<int>(dropped));
    return dropped;
}

} // namespace prot::impl::pinpad
