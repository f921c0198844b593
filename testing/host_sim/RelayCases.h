// One table of the ways a host's answers can stray from the block they
// answer, played over any host relay: a scripted host (plain TCP or TLS)
// that answers two blocks as the row says, and the play of the pin pad's
// side (connect, block 1, its answer, block 2, its answer) through a relay
// the test adapts. What the pin pad's reads were handed for each block is
// checked against what the host sent in answer to that block: its own answer
// or none, and block 2 always gets its own.
//
// Bytes the host sends "later" go when it sees the relay's next event (the
// next block or the relay closing the connection), never after a guessed
// delay; a message the host sends before a block waits until the relay's
// side has taken it in (the host's bytes are acknowledged).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testing/support/TcpPeer.h"
#include "testing/support/TestPki.h"
#include "testing/support/TlsPeer.h"

namespace pvtest {

enum class RelayFault {
    Plain,        // each block answered at once
    Late,         // block 1 answered only once the relay has moved on
    TwoInOne,     // block 1 answered twice in one segment
    SecondLater,  // block 1 answered, a second message follows before block 2
    BeforeFirst,  // a message as the link opens, before any block
    HeaderShort,  // block 1's header announces fewer bytes than its body holds
    HeaderLong,   // block 1's header announces more bytes than its body holds
    CutTail,      // block 1's answer cut, its tail once the relay has moved on
};

struct RelayFaultRow {
    RelayFault fault;
    const char* name;
};
const std::vector<RelayFaultRow>& relayFaults();

// How blocks and answers are framed: 4 ASCII digits of the body's length, or
// the terminal-management header (bytes 1 and 2 carry a 10-bit length).
enum class RelayFraming { Iso, Tms };

// Block k as the pin pad writes it, and the host's answer to it, framed.
std::string relayBlock(RelayFraming framing, int k);
std::string relayAnswer(RelayFraming framing, int k);
// The whole length the header at the start of bytes announces (header
// included); 0 while the header is incomplete or holds no length.
size_t relayFramedLen(RelayFraming framing, const std::string& bytes);
// A pin pad's reads of one framed answer: read(n) asks for the n bytes still
// missing (the header's 4 first) and returns what it was handed; the reads
// end when the answer is whole or one is handed nothing. Every byte handed.
std::string readFramedAnswer(RelayFraming framing, const std::function<std::string(size_t)>& read);

// The scripted host.
class RelayHost {
public:
    RelayHost(RelayFault fault, RelayFraming framing, bool tls);
    ~RelayHost();
    RelayHost(const RelayHost&) = delete;
    RelayHost& operator=(const RelayHost&) = delete;

    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }
    uint16_t port() const;
    bool tls() const { return m_tls != nullptr; }
    // The PKI of the TLS host (its CA and the client's certificate).
    const TestPki& pki() const { return m_pki; }
    RelayFault fault() const { return m_fault; }
    RelayFraming framing() const { return m_framing; }

    // Every byte the host sent (or tried to send) in answer to block k.
    std::string sentFor(int k) const;
    // The blocks read, in order, over all connections.
    std::vector<std::string> blocks() const;
    int connections() const;

    // What the host sends as a link opens has been taken in (true at once
    // for a row without it).
    bool waitOpeningTaken(int timeoutMs);
    // Lets the host send the row's second message after the answer to
    // block 1 and waits until it has been taken in (true at once for a row
    // without it).
    bool sendSecondMessage(int timeoutMs);
    void stop();

private:
    class Line;
    class TcpLine;
    class TlsLine;

    void serve(Line& line, int index);
    std::string readBlock(Line& line);
    void answerFirst(Line& line);
    void sendFor(Line& line, int k, const std::string& bytes);

    RelayFault m_fault;
    RelayFraming m_framing;
    TestPki m_pki;
    std::unique_ptr<TcpPeer> m_tcp;
    std::unique_ptr<TlsPeer> m_tls;
    std::string m_error;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_cv;
    std::string m_sent[3];
    std::vector<std::string> m_blocks;
    int m_connections = 0;
    bool m_openingTaken = false;
    bool m_secondGo = false;
    bool m_secondTaken = false;
};

// The pin pad's side of a relay, played by the test through the driver's
// commands.
class RelayPinPad {
public:
    virtual ~RelayPinPad() = default;
    // The pin pad's connect command; false when it was refused.
    virtual bool connect() = 0;
    // The pin pad's block; false when the relay refused it.
    virtual bool write(const std::string& block) = 0;
    // Every byte the pin pad's reads are handed for the block it wrote last,
    // read by the pin pad's own rules.
    virtual std::string readAnswer() = 0;

    // What went wrong beyond the bytes handed (a READ past the end handed
    // bytes again).
    const std::vector<std::string>& problems() const { return m_problems; }

protected:
    void note(const std::string& problem) { m_problems.push_back(problem); }

private:
    std::vector<std::string> m_problems;
};

// Plays the two blocks and returns what went wrong: each block's reads
// handed bytes the host did not send in answer to it, block 2 (or, where
// the host answers it at once, block 1) not handed its answer, and what the
// pin pad noted. Empty when the relay kept every answer to its block.
std::vector<std::string> playRelay(RelayHost& host, RelayPinPad& pinPad);

} // namespace pvtest
