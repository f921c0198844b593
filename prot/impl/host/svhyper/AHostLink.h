// Common base of the two host links (terminal management and ISO 8583): the
// host switches read at binding, the connection to a host address over plain
// TCP or TLS, the disconnection after the worker has ended, and the framing
// of the block to write. Each link gives the texts it logs and adds its own
// relay.
#pragma once

#include <cstdint>
#include <string>

#include "framework/base/GCharBuffer.h"
#include "framework/io/IDevice.h"
#include "prot/base/AProtObj.h"
#include "prot/io/APrAddr.h"

namespace basalt::logger {
class LogHelper;
}

namespace prot::impl::host::svhyper {

class AHostLink : public prot::base::AProtObj {
public:
    bool isConnected() override;

    bool isPosDebug() const { return m_bPosDebug; }
    int32_t getPosMode() const { return m_nPosMode; }
    // Whether the last relay wrote its whole block to the host.
    bool isBlockSent() const { return m_bBlockSent; }

    // What the host sends on the link answers only the block it answers.
    // Before a block goes to the host (the link's own relay, or a driver that
    // writes the link's device itself), a link whose last answer was not read
    // whole is closed and opened anew, since what the host sends later
    // answers the earlier block and only a fresh connection tells them
    // apart; then what the link already holds is read off and dropped. Both
    // are logged with the text. False when the link could not be opened
    // anew (its device then stays closed).
    bool freshForBlock(const char* pszWhat);
    // Whether the answer to the last block was read whole: false after a
    // read that gave up (a time-out, a body shorter than its header, an
    // error), true after one that got what it waited for.
    void setAnswerWhole(bool whole) { m_bAnswerCut = !whole; }
    // A READ of a driver that relays the current block's answer itself (got:
    // the bytes it brought, 0, or below 0 for a read that failed). An empty
    // READ after one that brought bytes leaves the answer as that one left
    // it: the answer counts as cut when no READ of the block brought a byte,
    // when one failed, or when the bytes begin with the length header the
    // link's kind reads (every kind but the stand-alone one) and fall short
    // of the length it gives.
    void noteRelayRead(const unsigned char* data, int32_t got);

protected:
    // What connect logs and how it decides.
    struct ConnectTexts {
        const char* scope;
        bool logTimeOut;            // "nTimeOut=%d" first (level 4)
        const char* noAddress;      // level 3 each, up to notConnected
        const char* noTcpDevice;
        const char* notOpened;
        const char* noTlsDevice;
        const char* badKind;
        const char* notConnected;
        bool byConnectedState;      // success is isConnected() after Connect, not Connect's answer
        bool closeOldDevice;        // the replaced device is closed even when its disconnect failed
        int okLevel;
        const char* ok;
    };
    // What disconnect logs.
    struct DisconnectTexts {
        const char* scope;
        const char* stillConnected;  // level 6
        const char* stillOpened;     // level 6
        int okLevel;
        const char* ok;
    };
    // What the framing of the block logs (whole lines, no scope added).
    struct BlockTexts {
        const char* testBlock;       // level 3: the test request replaces the block
        const char* requestBlock;    // level 3: the request block is written
        const char* notFramed;       // level 6, "%d" the block's length
        const char* exception;       // level 7
        const char* aloneDump;       // dump title of the framed block in the "ingalone" kind, or null
    };

    explicit AHostLink(int32_t protId);
    ~AHostLink() override;

    // Binds the session and takes its logger and host switches; false
    // without a session or a session logger. boundText, when given, is
    // logged at level 3 once bound; exceptionText at level 7.
    bool bindLink(prot::sess::ASessObj* sess, const char* boundText, const char* exceptionText);
    bool connectLink(prot::base::APrAddr* addr, int32_t nTimeOut, const ConnectTexts& texts);
    // Closes the device and connects again to the address and with the
    // time-out of the last connection that succeeded; false without one or
    // when the connection fails.
    bool reconnectLink();
    bool disconnectLink(const DisconnectTexts& texts);
    // The block to write, framed for the host kind: the test request when the
    // debug switch is on, else the request's block; empty without a request
    // or when the block cannot be framed.
    basalt::base::GRefPtr<basalt::base::GCharBuffer> frameBlock(const basalt::base::GCharBuffer* request,
                                                                const unsigned char* testReq, int32_t testLen,
                                                                const BlockTexts& texts);
    // Waits for the relay worker of the link, if there is one, and drops it.
    virtual void endWorker() = 0;

    bool m_bPosDebug = false;
    int32_t m_nPosMode = 2;
    bool m_bBlockSent = false;

private:
    // A connected device to the address, or empty (the reason logged).
    basalt::base::GRefPtr<basalt::io::IDevice> openLinkDevice(prot::base::APrAddr* addr, int32_t nTimeOut,
                                                              const ConnectTexts& texts,
                                                              basalt::logger::LogHelper& lh);

    bool m_bAnswerCut = false;
    // What the relayed READs of the current block brought: whether any
    // brought a byte or failed, how many bytes, and the first of them (the
    // length header, where the answer has one).
    bool m_bRelayAnswerBegun = false;
    bool m_bRelayReadFailed = false;
    int64_t m_nRelayAnswerLen = 0;
    std::string m_sRelayAnswerHead;
    // What the last connection that succeeded was made with.
    basalt::base::GRefPtr<prot::base::APrAddr> m_pConnAddr;
    int32_t m_nConnTmOut = 0;
    const ConnectTexts* m_pConnTexts = nullptr;
};

} // namespace prot::impl::host::svhyper
