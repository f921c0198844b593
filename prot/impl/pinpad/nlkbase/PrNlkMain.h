// The nlk pin-pad driver (protocol id 330): opens the pin-pad device for the
// address kind (serial, USB or TCP) and closes it again. The run of a request
// builds on the link layer of APrNlkBase.
#pragma once

#include <cstdint>

#include "prot/impl/pinpad/nlkbase/APrNlkBase.h"

namespace prot::impl::pinpad::nlkbase {

class PrNlkMain : public APrNlkBase {
public:
    static constexpr const char CLASS_NAME[] = "PrNlkMain";
    const char* getClassName() const override { return CLASS_NAME; }

    static constexpr int32_t PROT_ID = 330;
    // One serial connection attempt.
    static constexpr int32_t RS232_CONNECT_TMOUT = 5000;

    explicit PrNlkMain(int32_t protId = PROT_ID);
    ~PrNlkMain() override;

    // Opens and binds the device for the address; false for an empty
    // address or a failed opening. The time-out is "host.connect.timeout".
    bool doProtNlkBaseConnect(prot::base::APrAddr* addr);
    bool conRs234(prot::base::APrAddr* addr, int32_t tmout);
    bool conUsb(prot::base::APrAddr* addr, int32_t tmout);
    bool conIp(prot::base::APrAddr* addr, int32_t tmout);
    // Disconnects and closes the bound device; always false.
    bool doProtNlkBaseDisconnect();
};

} // namespace prot::impl::pinpad::nlkbase
