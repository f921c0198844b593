// What the two host links share: the host kinds and the framing of a block
// for each, the device that a host address needs, and the sends and
// receives with their time-outs. The links keep their own log texts.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/base/GCharBuffer.h"
#include "framework/io/IDevice.h"
#include "framework/logger/ALogger.h"
#include "prot/base/APrData.h"
#include "prot/sess/ASessObj.h"

namespace prot::base {
class APrAddr;
}

namespace prot::impl::host::svhyper {

// Host kinds: how a link frames the block it writes to the host.
enum EnHostKind : int32_t {
    enHostKindVerif = 1,     // "0045" and the whole block
    enHostKindHyper = 2,     // the block without its first 5 bytes, headed by that length
    enHostKindIngen = 3,     // the block unchanged
    enHostKindIngAlone = 4,  // the block unchanged (the pin pad frames it)
};

// Every write to the host waits this long at most.
inline constexpr int32_t HOST_SEND_TMOUT = 5000;
// The longest block a 4-digit length header can announce.
inline constexpr int32_t HOST_LEN_HEADER_MAX = 9999;
inline constexpr int32_t HOST_LEN_HEADER_SIZE = 4;
// Bytes that kind 2 drops from the front of a block.
inline constexpr int32_t HOST_HYPER_SKIP = 5;

// "verif" 1, "ingen" 3, "ingalone" 4, anything else ("hyper" too) 2.
int32_t getHostKind(const char* modeText);

// Writes n as 4 decimal digits, right-aligned, "0" on the left. n must lie in
// 0..9999.
void putHostLenHeader(unsigned char* dst, int32_t n);

// Frames the block for the kind into out. False, with out empty, when the
// block cannot be framed: a length header cannot announce more than 9999
// bytes (kinds 1 and 2), and kind 2 needs at least 5 bytes.
bool frameHostBlock(int32_t kind, const unsigned char* src, int32_t len, basalt::base::GCharBuffer& out);

// Sends every byte with the send time-out; true when the device took them
// all. An empty block is sent as nothing and counts as sent.
bool sendHostBlock(basalt::io::IDevice* dev, const unsigned char* data, int32_t len, int32_t tmOutMs);

// Receives exactly n bytes before the time-out (monotonic, from the call)
// passes; false when the link fails or closes or the time passes first.
bool recvHostExact(basalt::io::IDevice* dev, unsigned char* buf, int32_t n, int32_t tmOutMs);

// The built-in test request the links send in place of the pin pad's block
// when the test-block switch is on: a purchase of message type "0200" with a
// raw 8-byte bit map (fields 3, 4, 7, 11, 12, 22, 24, 25, 35, 41, 42, 49)
// and ASCII values, zero-filled to 136 bytes.
inline constexpr int32_t HOST_TEST_REQ_LEN = 136;
const unsigned char* getHostTestRequest();

// Disconnects and closes the link's device: 0 when it is closed (or there is
// none), 1 when it stays connected, 2 when it stays open.
int32_t closeHostDevice(basalt::io::IDevice* dev);

// Why a host device could not be made (see createHostDevice).
enum EnHostDevFail : int32_t {
    enHostDevOk = 0,
    enHostDevNoTcp = 1,     // no plain TCP client device
    enHostDevNotOpen = 2,   // the plain device did not open
    enHostDevNoTls = 3,     // no TLS client device
    enHostDevBadKind = 4,   // neither a plain TCP nor a TLS address
};

// The client device for the address: a plain TCP client (type 6), opened
// with default parameters, for kind 3; a TLS client (type 7), whose settings
// travel in the address, for kind 4. Empty with the reason otherwise. The
// device logs the counts of the bytes it moves, never the bytes.
basalt::base::GRefPtr<basalt::io::IDevice> createHostDevice(
    const basalt::base::GRefPtr<basalt::logger::ALogger>& logger, prot::base::APrAddr* addr, int32_t& fail);

// The session's data object of class T, stored under the class name, through
// its interface of that name; null when there is none (or no session). The
// session keeps the object.
template <class T>
T* findSessDataOf(prot::sess::ASessObj* sess) {
    if (sess == nullptr)
        return nullptr;
    basalt::base::GRefPtr<basalt::base::GBaseObj> obj = sess->getSessData(T::CLASS_NAME);
    auto* data = dynamic_cast<prot::base::APrData*>(obj.get());
    return data != nullptr ? static_cast<T*>(data->getInterface(T::CLASS_NAME)) : nullptr;
}

// The link's switches from the session's protocol options: the test block
// ("on") and the host kind of the mode text; both left as they are without
// options.
void readHostSwitches(prot::sess::ASessObj* sess, bool& posDebug, int32_t& posMode);

} // namespace prot::impl::host::svhyper
