// Opens the link from the library to the pin pad for a protocol address of
// any kind, installs the opened device in the protocol object, closes it
// again, and asks the operator to restart a pin pad that does not answer.
#pragma once

#include <cstdint>
#include <string>

#include "framework/io/ADevPar.h"

#include "prot/base/AProtObj.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/io/APrAddr.h"

namespace prot::impl::pinpad {

class ProtPpConnHelper {
public:
    // Operation code of the pin pad's echo test.
    static constexpr int32_t OPER_ECHO_TEST = 24;
    // Time-out of a serial connection attempt.
    static constexpr int32_t RS232_CONNECT_TMOUT = 5000;
    // How long the restart warning is shown, and the pause after it.
    static constexpr int RESTART_SHOW_MS = 1000;
    static constexpr int RESTART_WAIT_MS = 5000;

    // Both are borrowed; either may be null.
    ProtPpConnHelper(prot::base::AProtObj* prot, prot::impl::ecr::EcrDataRequest* request);
    // Closes the link.
    virtual ~ProtPpConnHelper();
    ProtPpConnHelper(const ProtPpConnHelper&) = delete;
    ProtPpConnHelper& operator=(const ProtPpConnHelper&) = delete;

    // True when the link is open and installed as the protocol object's device.
    bool connToEcr(prot::base::APrAddr* addr);
    // The link of one kind, with the time-out in milliseconds.
    bool conRs234(prot::base::APrAddr* addr, int32_t tmout);
    bool conUsb(prot::base::APrAddr* addr, int32_t tmout);
    bool conIp(prot::base::APrAddr* addr, int32_t tmout);
    // True when a connected device was disconnected.
    bool discFromEcr();
    // The unresponsive-pin-pad procedure; the result of the device restart.
    // The pause after the warning ends at the session's total.
    bool devRestart();

    // The pin-pad address of the cash register's link parameters: USB, TCP
    // or (any other link type) serial; empty when the parameters lack it.
    static basalt::base::GRefPtr<prot::base::APrAddr> linkAddress(prot::impl::ecr::EcrDataParams* params);
    // The name of the pin pad's line those parameters reach (its kind and
    // address); empty without parameters.
    static std::string lineName(prot::impl::ecr::EcrDataParams* params);
    // The open parameters of a USB device for the address (without a USB
    // address inside, parameters without one).
    static basalt::base::GRefPtr<basalt::io::ADevPar> usbDevPar(prot::base::APrAddr* addr);

private:
    basalt::logger::ILogger* log() const;
    prot::base::ProtOptions* options() const;

    prot::base::AProtObj* m_pProt;
    prot::impl::ecr::EcrDataRequest* m_pRequest;
};

} // namespace prot::impl::pinpad
