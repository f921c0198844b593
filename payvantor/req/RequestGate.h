// One request at a time on a pin pad. The synchronous request exports and
// the asynchronous request thread run the request road only while they hold
// the turn: a flag of the process, then a named lock of the VESPRAHOME
// directory (the current directory without one), named by the directory's
// identity, which every process of the user running with that directory
// shares whatever path reaches it (two registers on one pin pad, a register
// and the console bridge, a container that mounts the directory at a path
// of its own), and then a named lock of the configured pin pad itself (its
// TCP address or its serial device), which keeps apart two directories
// whose configurations name one pin pad. A request that finds either taken is
// refused at once with 941, and nothing of the running request (its answer
// files, its cancel marks, its status) is touched by the refusal. A turn
// that cannot be kept from the other processes (the lock cannot be shared)
// is refused with 981 before anything reaches a pin pad.
#pragma once

#include <memory>

#include "framework/base/string_new.h"

namespace basalt::logger {
class ILogger;
}
namespace basalt::utils::prop {
class IProperties;
}

namespace vantor::req {

class RequestTurn {
public:
    // The turn, or null with the refusal's answer line in refusal. The
    // names of this process that could not be shared are told in the log
    // (each once). With ownPart given, a refusal that no request of this
    // process made (another process holds the turn, or it cannot be
    // shared) hands back the process's own part of the turn in *ownPart:
    // while the caller keeps it no request of this process starts, so it
    // can give the refused request's answers to this process's readers.
    // A refusal by a request of this process leaves *ownPart null: what the
    // readers see belongs to that request.
    static std::unique_ptr<RequestTurn> tryTake(basalt::logger::ILogger* log,
                                                basalt::base::string_new<char>& refusal,
                                                std::unique_ptr<RequestTurn>* ownPart = nullptr);
    ~RequestTurn();
    RequestTurn(const RequestTurn&) = delete;
    RequestTurn& operator=(const RequestTurn&) = delete;

private:
    RequestTurn() = default;
};

// The name of the machine-wide lock of the turn: "RequestTurn:" and the
// identity of the VESPRAHOME directory (else the current one), as
// pv::namedMutexIdentity gives it; its absolute path when that cannot be
// read.
basalt::base::string_new<char> requestTurnLockName();
// The name of the pin pad's own lock for the peer the configured driver
// talks to: "PinPadTurn:tcp:" and the IPv4 address the driver connects to
// (resolved as the device layer resolves it; the host's text when it does
// not resolve) and the port (the Yarus pin pad's own settings for its type,
// the line's for the others), or "PinPadTurn:dev:" and the serial device's
// number (hex; for a pseudo-terminal its devpts instance's device number,
// ':' and its own); for an Orvena terminal, whose library owns the link,
// the line ([Terminal] Type "COM" and Url) or address (Url) that the
// library's settings file ("prot.pinpad.orvena.cfg") names in the Tamso
// client library's form. Empty where no peer of ours is named: Orvena
// settings that cannot be read so, a TCP line without a host or a port that
// can be connected to, a USB line (its device opens nothing), a serial port
// that is no device.
basalt::base::string_new<char> pinPadTurnLockName(basalt::utils::prop::IProperties* props);

// The answer line of a refused request: 941 with its text from the code
// table.
basalt::base::string_new<char> busyAnswerLine();

} // namespace vantor::req
