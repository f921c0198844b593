/*
 * Supplies the device handling and block framing under a host link. The session's mode text
 * becomes a host kind, and that kind later selects how a block is framed. A device is made to suit
 * the address but not connected; the caller does that, then sends and receives through it. Apart
 * from the test request, built once and then only read, nothing here keeps state between calls.
 */
#include "prot/impl/host/svhyper/HostLinkIo.h"

#include <chrono>
#include <cstring>

#include "framework/io/ADevPar.h"
#include "framework/io/DevFactory.h"
#include "framework/io/tcpip/DevParTcpip.h"
#include "prot/base/ProtOptions.h"
#include "prot/io/APrAddr.h"

namespace prot::impl::host::svhyper {

using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::io::IDevice;

namespace {

// Type, bit map, then fields 3, 4, 7, 11, 12, 22, 24, 25, 35 (with its
// 2-digit length), 41, 42 and 49; a test card.
constexpr char kTestReqText[] =
    "0200"
    "\x32\x30\x05\x80\x20\xC0\x80\x00"
    "000000"
    "000000010000"
    "1215120000"
    "000001"
    "251215120000"
    "021"
    "001"
    "00"
    "21" "4000000000000002=2512"
    "00000001"
    "000000000000001"
    "643";

struct TestRequest {
    unsigned char bytes[HOST_TEST_REQ_LEN] = {};
    // The size comes from sizeof, not strlen, because the bit map ends in a zero byte that would
    // stop strlen after 11 bytes. The text fills 115 bytes and the other 21 stay zero.
    TestRequest() { std::memcpy(bytes, kTestReqText, sizeof(kTestReqText) - 1); }
};
static_assert(sizeof(kTestReqText) - 1 <= HOST_TEST_REQ_LEN, "test request too long");

} // namespace

const unsigned char* getHostTestRequest() {
    static const TestRequest req;
    return req.bytes;
}

int32_t getHostKind(const char* modeText) {
    if (modeText == nullptr)
        return enHostKindHyper;
    if (std::strcmp(modeText, "verif") == 0)
        return enHostKindVerif;
    if (std::strcmp(modeText, "ingen") == 0)
        return enHostKindIngen;
    if (std::strcmp(modeText, "ingalone") == 0)
        return enHostKindIngAlone;
    return enHostKindHyper;
}

// Fills from the last digit back: 45 gives '5', '4', '0', '0', read as "0045". A larger n would
// lose its high digits, 10000 becoming "0000", so callers check the range first.
void putHostLenHeader(unsigned char* dst, int32_t n) {
    for (int i = HOST_LEN_HEADER_SIZE - 1; i >= 0; --i) {
        dst[i] = static_cast<unsigned char>('0' + n % 10);
        n /= 10;
    }
}

bool frameHostBlock(int32_t kind, const unsigned char* src, int32_t len, GCharBuffer& out) {
    // Cleared before the checks, so a refused block leaves no old bytes in out; src must therefore
    // not point into out.
    out.assign(nullptr, 0);
    if (len < 0 || (len > 0 && src == nullptr))
        return false;
    switch (kind) {
        case enHostKindVerif:
        case enHostKindHyper: {
            const int32_t skip = kind == enHostKindHyper ? HOST_HYPER_SKIP : 0;
            // In kind 2 a block of 5 bytes is framed as "0000" alone, and the longest one accepted
            // is 10004 bytes, since 10004 - 5 = 9999.
            if (len < skip || len - skip > HOST_LEN_HEADER_MAX)
                return false;
            const int32_t body = len - skip;
            out.resize(HOST_LEN_HEADER_SIZE + body);
            putHostLenHeader(out.getData(), body);
            if (body > 0)
                std::memcpy(out.getData() + HOST_LEN_HEADER_SIZE, src + skip, static_cast<size_t>(body));
            return true;
        }
        // Kinds 3 and 4, and any unknown value, pass through with no length limit.
        default:
            if (len > 0)
                out.assign(src, len);
            return true;
    }
}

bool sendHostBlock(IDevice* dev, const unsigned char* data, int32_t len, int32_t tmOutMs) {
    if (dev == nullptr)
        return false;
    if (len <= 0)
        return len == 0;
    // A Send that takes only part of the block counts as a failure; the rest is not retried.
    return dev->Send(data, len, tmOutMs) == len;
}

bool recvHostExact(IDevice* dev, unsigned char* buf, int32_t n, int32_t tmOutMs) {
    if (dev == nullptr || buf == nullptr || n <= 0)
        return false;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(tmOutMs > 0 ? tmOutMs : 0);
    int32_t got = 0;
    while (got < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        // The first Recv is made even with no time left; once some bytes are in, running out of
        // time ends the call.
        if (left <= 0 && got > 0)
            return false;
        // Each Recv gets only what remains: if the first uses 300 of 1000 ms, the next may wait
        // about 700.
        const int32_t r = dev->Recv(buf + got, n - got, left > 0 ? static_cast<int32_t>(left) : 0);
        if (r <= 0)
            return false;
        got += r;
    }
    return true;
}

GRefPtr<IDevice> createHostDevice(const GRefPtr<basalt::logger::ALogger>& logger, prot::base::APrAddr* addr,
                                  int32_t& fail) {
    GRefPtr<IDevice> dev;
    // This reason stands for a null address as well as for an unknown address kind.
    fail = enHostDevBadKind;
    if (addr == nullptr)
        return dev;
    if (addr->getKind() == prot::base::APrAddr::enAddrKindTcpip) {
        dev = basalt::io::createDevice(logger, basalt::io::enDevTypeTcpCli);
        if (dev.isNull()) {
            fail = enHostDevNoTcp;
            return dev;
        }
        dev->Open(GRefPtr<basalt::io::ADevPar>(new basalt::io::tcpip::DevParTcpip()));
        if (!dev->isOpened()) {
            fail = enHostDevNotOpen;
            return GRefPtr<IDevice>();
        }
    } else if (addr->getKind() == prot::base::APrAddr::enAddrKindTcpipSsl) {
        // The TLS device is returned without being opened here, unlike the plain one.
        dev = basalt::io::createDevice(logger, basalt::io::enDevTypeTcpCliSsl);
        if (dev.isNull()) {
            fail = enHostDevNoTls;
            return dev;
        }
    } else {
        return dev;
    }
    fail = enHostDevOk;
    return dev;
}

int32_t closeHostDevice(basalt::io::IDevice* dev) {
    if (dev == nullptr)
        return 0;
    // The order matters to the result: a device that stays connected returns 1 and is not closed,
    // so the caller must call Close itself if it needs that.
    dev->Disconnect();
    if (dev->isConnected())
        return 1;
    dev->Close();
    return dev->isOpened() ? 2 : 0;
}

void readHostSwitches(prot::sess::ASessObj* sess, bool& posDebug, int32_t& posMode) {
    if (sess == nullptr)
        return;
    GRefPtr<basalt::base::GBaseObj> obj = sess->getSessData(prot::sess::SESS_KEY_OPTIONS);
    if (auto* opts = dynamic_cast<prot::base::ProtOptions*>(obj.get())) {
        // Only the exact text "on" enables the test block; any other value turns it off.
        posDebug = opts->m_sPosDebug == "on";
        posMode = getHostKind(opts->m_sPosMode.c_str());
    }
}

} // namespace prot::impl::host::svhyper
