/*
 * Plays a relay between a pin pad and a host, with one host fault per play, and lists what went
 * wrong. playRelay drives the pin pad on the caller's thread: connect, then two blocks, each
 * followed by its reads. RelayHost serves the other side from its peer's script; the fault touches
 * the opening or the answer to block 1, while block 2 gets a plain answer. What the host sends is
 * kept per block in m_sent, and playRelay checks the reads against it. Flags under m_lock,
 * signalled through m_cv, keep the two sides in step.
 */
#include "testing/host_sim/RelayCases.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "testing/host_sim/HostSim.h"
#include "testing/support/ScriptedPeer.h"

namespace pvtest {

namespace {

// Bound of every wait for the relay's next event; a relay that never comes
// fails the play long before.
constexpr int EVENT_WAIT_MS = 15000;
// A block's bytes follow its first byte within this time.
constexpr int BLOCK_REST_MS = 5000;
// Bytes a header announces beyond (or short of) its body.
constexpr size_t HEADER_SKEW = 6;

std::string answerBody(int k) {
    char text[32];
    std::snprintf(text, sizeof(text), "0210 ANS-STAN%06d!!!!", k);
    return text;
}

// The second message a row sends in answer to block 1.
const std::string kSecondBody = "0210 ANS-STAN000001????";
// The message sent as the link opens.
const std::string kOpeningBody = "0810 UNASKED-STAN000000";

// The body framed with a header that announces len bytes.
std::string frameAs(RelayFraming framing, const std::string& body, size_t len) {
    // len goes into the header unchecked against the body, which is how the header faults are
    // made; frame passes the true size.
    if (framing == RelayFraming::Tms) {
        std::string out;
        out += '\0';
        out += static_cast<char>((len >> 7) & 0x07);
        out += static_cast<char>(len & 0x7F);
        out += '\0';
        return out + body;
    }
    char head[8];
    std::snprintf(head, sizeof(head), "%04u", static_cast<unsigned>(len % 10000));
    return std::string(head, 4) + body;
}

std::string frame(RelayFraming framing, const std::string& body) {
    return frameAs(framing, body, body.size());
}

// Waits until the peer has taken in every byte sent on the socket (all of
// them acknowledged).
bool waitTakenIn(int fd, int timeoutMs) {
    const auto end = SimClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int queued = 0;
        // On Linux this counts the bytes not yet acknowledged by the other end. Zero means that
        // the relay's system holds them, not that the relay has read them.
        if (ioctl(fd, SIOCOUTQ, &queued) != 0)
            return false;
        if (queued == 0)
            return true;
        if (SimClock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The number k of block k ("...STAN00000k"), 0 when none.
int blockNumber(const std::string& block) {
    // Ten characters are needed from the match on: "STAN" and six digits. "0200 REQ-STAN000002"
    // gives 2.
    const size_t at = block.rfind("STAN");
    if (at == std::string::npos || at + 10 > block.size())
        return 0;
    int k = 0;
    for (size_t i = at + 4; i < at + 10; ++i) {
        const char c = block[i];
        if (c < '0' || c > '9')
            return 0;
        k = k * 10 + (c - '0');
    }
    return k;
}

} // namespace

const std::vector<RelayFaultRow>& relayFaults() {
    // Built at the first call and kept to the program's end, so callers may hold on to the rows.
    static const std::vector<RelayFaultRow> rows{
        {RelayFault::Plain, "Plain"},
        {RelayFault::Late, "Late"},
        {RelayFault::TwoInOne, "TwoInOneSegment"},
        {RelayFault::SecondLater, "SecondMessageLater"},
        {RelayFault::BeforeFirst, "HostBytesBeforeTheFirstBlock"},
        {RelayFault::HeaderShort, "HeaderShorterThanBody"},
        {RelayFault::HeaderLong, "HeaderLongerThanBody"},
        {RelayFault::CutTail, "CutAnswerTailAfterTheTimeOut"},
    };
    return rows;
}

std::string relayBlock(RelayFraming framing, int k) {
    char text[32];
    // The six digits are what blockNumber reads back on the host's side. The text is 19 bytes, so
    // an Iso block starts with "0019".
    std::snprintf(text, sizeof(text), "0200 REQ-STAN%06d", k);
    return frame(framing, text);
}

std::string relayAnswer(RelayFraming framing, int k) {
    return frame(framing, answerBody(k));
}

// The result counts the header too: Iso "0023" gives 27. Zero stands for a header that is
// incomplete or, with Iso, not all digits; a usable header gives at least 4.
size_t relayFramedLen(RelayFraming framing, const std::string& bytes) {
    if (bytes.size() < 4)
        return 0;
    if (framing == RelayFraming::Tms)
        return 4 + ((static_cast<unsigned char>(bytes[1]) & 0x07u) << 7) + (static_cast<unsigned char>(bytes[2]) & 0x7Fu);
    size_t n = 0;
    for (size_t i = 0; i < 4; ++i) {
        if (bytes[i] < '0' || bytes[i] > '9')
            return 0;
        n = n * 10 + static_cast<size_t>(bytes[i] - '0');
    }
    return 4 + n;
}

std::string readFramedAnswer(RelayFraming framing, const std::function<std::string(size_t)>& read) {
    std::string got;
    // Header, body, and a read for what a cut body still misses.
    for (int i = 0; i < 6; ++i) {
        const size_t whole = relayFramedLen(framing, got);
        // A length of 0 is an error only once 4 bytes are in; before that it just means that the
        // header is incomplete. Passing this test with 4 bytes or more also means got is shorter
        // than whole, so the subtraction below cannot wrap.
        if (got.size() >= 4 && (whole == 0 || got.size() >= whole))
            break;
        const std::string part = read(got.size() < 4 ? 4 - got.size() : whole - got.size());
        // An empty read ends the collecting, and the caller gets whatever came so far, possibly
        // nothing.
        if (part.empty())
            break;
        got += part;
    }
    return got;
}

// ---- the host's line ----

class RelayHost::Line {
public:
    // The base lets serve and answerFirst run unchanged over TCP and TLS.
    virtual ~Line() = default;
    virtual std::string readSome(size_t max, int timeoutMs) = 0;
    virtual std::string readExact(size_t n, int timeoutMs) = 0;
    virtual bool write(const std::string& bytes) = 0;
    // Bytes or the relay's close can be read.
    virtual bool waitReadable(int timeoutMs) = 0;
    virtual bool ended() const = 0;
    virtual int fd() const = 0;
};

class RelayHost::TcpLine : public RelayHost::Line {
public:
    // Only a reference is kept: the line lives inside the peer's script call and must not outlast
    // the connection.
    explicit TcpLine(TcpPeer::Conn& c) : m_c(c) {}
    std::string readSome(size_t max, int timeoutMs) override { return m_c.readSome(max, timeoutMs); }
    std::string readExact(size_t n, int timeoutMs) override { return m_c.readExact(n, timeoutMs); }
    bool write(const std::string& bytes) override { return m_c.write(bytes); }
    bool waitReadable(int timeoutMs) override {
        const auto end = SimClock::now() + std::chrono::milliseconds(timeoutMs);
        while (!m_c.stopping() && SimClock::now() < end) {
            pollfd p{};
            p.fd = m_c.fd();
            p.events = POLLIN;
            // Waits in steps of 20 ms so that a stop is noticed soon. The bytes are left unread,
            // and a hang-up also counts as readable.
            if (poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }
    bool ended() const override { return m_c.clientClosed() || m_c.stopping(); }
    int fd() const override { return m_c.fd(); }

private:
    TcpPeer::Conn& m_c;
};

class RelayHost::TlsLine : public RelayHost::Line {
public:
    explicit TlsLine(TlsPeer::Conn& c) : m_c(c) {}
    std::string readSome(size_t max, int timeoutMs) override { return m_c.readSome(max, timeoutMs); }
    std::string readExact(size_t n, int timeoutMs) override { return m_c.readExact(n, timeoutMs); }
    bool write(const std::string& bytes) override { return m_c.write(bytes); }
    // Left to the TLS connection, because a poll of the descriptor does not show bytes that a TLS
    // layer has already decrypted.
    bool waitReadable(int timeoutMs) override { return m_c.waitReadable(timeoutMs); }
    bool ended() const override { return m_c.clientClosed() || m_c.stopping(); }
    int fd() const override { return m_c.fd(); }

private:
    TlsPeer::Conn& m_c;
};

// ---- the host ----

RelayHost::RelayHost(RelayFault fault, RelayFraming framing, bool tls) : m_fault(fault), m_framing(framing) {
    if (!tls) {
        m_tcp = std::make_unique<TcpPeer>([this](TcpPeer::Conn& c) {
            int index = 0;
            {
                std::lock_guard<std::mutex> g(m_lock);
                // The first connection gets index 0, the only one on which serve sends the opening
                // message.
                index = m_connections++;
            }
            TcpLine line(c);
            serve(line, index);
        });
        return;
    }
    // A failure here leaves m_tls null, so port() returns 0 and error text is all that the host
    // offers.
    if (!m_pki.ok()) {
        m_error = "test PKI: " + m_pki.error();
        return;
    }
    TlsPeer::Options o;
    o.certFile = m_pki.serverCert();
    o.keyFile = m_pki.serverKey();
    o.mode = TlsPeer::Mode::Script;
    o.script = [this](TlsPeer::Conn& c) {
        int index = 0;
        {
            std::lock_guard<std::mutex> g(m_lock);
            index = m_connections++;
        }
        TlsLine line(c);
        serve(line, index);
    };
    m_tls = std::make_unique<TlsPeer>(o);
    if (!m_tls->start())
        m_error = "TLS peer: " + m_tls->error();
}

RelayHost::~RelayHost() {
    stop();
}

void RelayHost::stop() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Frees answerFirst if it is waiting to send the second message; otherwise stopping the
        // peer could meet a script that sleeps for up to EVENT_WAIT_MS.
        m_secondGo = true;
    }
    m_cv.notify_all();
    if (m_tcp)
        m_tcp->stop();
    if (m_tls)
        m_tls->stop();
}

uint16_t RelayHost::port() const {
    return m_tcp ? m_tcp->port() : m_tls ? m_tls->port() : 0;
}

std::string RelayHost::sentFor(int k) const {
    std::lock_guard<std::mutex> g(m_lock);
    // Index 0 holds the opening message, 1 and 2 the answers to those blocks; other numbers give
    // an empty text.
    return k >= 0 && k < 3 ? m_sent[k] : std::string();
}

std::vector<std::string> RelayHost::blocks() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_blocks;
}

int RelayHost::connections() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_connections;
}

bool RelayHost::waitOpeningTaken(int timeoutMs) {
    if (m_fault != RelayFault::BeforeFirst)
        return true;
    std::unique_lock<std::mutex> g(m_lock);
    // If the opening was not taken in, the flag stays false and this waits out its full time
    // before it returns false.
    return m_cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return m_openingTaken; });
}

bool RelayHost::sendSecondMessage(int timeoutMs) {
    if (m_fault != RelayFault::SecondLater)
        return true;
    std::unique_lock<std::mutex> g(m_lock);
    // Setting the flag before waiting means that no wake-up is lost: if the host's thread has not
    // reached its wait yet, it finds the flag already true. The wait below releases m_lock, which
    // that thread needs to go on.
    m_secondGo = true;
    m_cv.notify_all();
    return m_cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return m_secondTaken; });
}

void RelayHost::sendFor(Line& line, int k, const std::string& bytes) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Recorded before the write, so bytes that the pin pad has already read are sure to be
        // found by sentFor.
        m_sent[k] += bytes;
    }
    line.write(bytes);
}

std::string RelayHost::readBlock(Line& line) {
    std::string first;
    // The idle limit is 60 s, four times the event wait, as the relay may spend long on one block
    // before it sends the next.
    const auto end = SimClock::now() + std::chrono::milliseconds(EVENT_WAIT_MS * 4);
    while (first.empty()) {
        if (line.ended() || SimClock::now() > end)
            return std::string();
        first = line.readSome(1, 100);
    }
    std::string head = first + line.readExact(3, BLOCK_REST_MS);
    const size_t whole = relayFramedLen(m_framing, head);
    // Also keeps whole - 4 below from wrapping round when the header is unusable and whole is 0.
    if (head.size() < 4 || whole < 4)
        return std::string();
    const std::string body = line.readExact(whole - 4, BLOCK_REST_MS);
    return body.size() == whole - 4 ? head + body : std::string();
}

void RelayHost::answerFirst(Line& line) {
    const std::string answer = relayAnswer(m_framing, 1);
    const std::string body = answerBody(1);
    switch (m_fault) {
        case RelayFault::Late:
            // Holds the answer back until the relay sends its next bytes or closes. Those bytes
            // stay unread, so a block 2 that ends the wait is still there for readBlock.
            line.waitReadable(EVENT_WAIT_MS);
            sendFor(line, 1, answer);
            break;
        case RelayFault::TwoInOne:
            // One write carries both messages, so the relay can get the second along with the
            // answer it expects.
            sendFor(line, 1, answer + frame(m_framing, kSecondBody));
            break;
        case RelayFault::SecondLater: {
            sendFor(line, 1, answer);
            {
                std::unique_lock<std::mutex> g(m_lock);
                // Waits until playRelay has finished block 1's reads and calls sendSecondMessage,
                // or until stop.
                m_cv.wait_for(g, std::chrono::milliseconds(EVENT_WAIT_MS), [&] { return m_secondGo; });
            }
            sendFor(line, 1, frame(m_framing, kSecondBody));
            const bool taken = waitTakenIn(line.fd(), EVENT_WAIT_MS);
            {
                std::lock_guard<std::mutex> g(m_lock);
                // Set only after the relay's side has acknowledged the bytes, so block 2 is
                // written with the second message already waiting there.
                m_secondTaken = taken;
            }
            m_cv.notify_all();
            break;
        }
        case RelayFault::HeaderShort:
            // Announces 17 of the 23 bytes; the last six, "01!!!!", lie beyond the message that
            // the header describes.
            sendFor(line, 1, frameAs(m_framing, body, body.size() - HEADER_SKEW));
            break;
        case RelayFault::HeaderLong:
            // Announces 29 bytes where 23 follow, so a reader that trusts the header waits for six
            // that do not come with this answer.
            sendFor(line, 1, frameAs(m_framing, body, body.size() + HEADER_SKEW));
            break;
        case RelayFault::CutTail: {
            // The first part is 4 + 11 = 15 of 27 bytes: the whole header and half of the body.
            // The other 12 follow once the relay sends again or closes.
            const size_t cut = 4 + body.size() / 2;
            sendFor(line, 1, answer.substr(0, cut));
            line.waitReadable(EVENT_WAIT_MS);
            sendFor(line, 1, answer.substr(cut));
            break;
        }
        // Reached by Plain and BeforeFirst, whose answer to block 1 is undisturbed.
        default:
            sendFor(line, 1, answer);
            break;
    }
}

void RelayHost::serve(Line& line, int index) {
    // Sent before any block is read, and not repeated when the relay connects again.
    if (m_fault == RelayFault::BeforeFirst && index == 0) {
        sendFor(line, 0, frame(m_framing, kOpeningBody));
        const bool taken = waitTakenIn(line.fd(), EVENT_WAIT_MS);
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_openingTaken = taken;
        }
        m_cv.notify_all();
    }
    for (;;) {
        const std::string block = readBlock(line);
        if (block.empty())
            return;
        const int k = blockNumber(block);
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_blocks.push_back(block);
        }
        // A block with another number, or with none, is recorded but gets no answer.
        if (k == 1)
            answerFirst(line);
        else if (k == 2)
            sendFor(line, 2, relayAnswer(m_framing, 2));
    }
}

// ---- the play ----

std::vector<std::string> playRelay(RelayHost& host, RelayPinPad& pinPad) {
    std::vector<std::string> problems;
    if (!pinPad.connect())
        return {"the connect command was refused"};
    // Without this wait, block 1 could overtake the opening message and the fault would not be
    // played.
    if (!host.waitOpeningTaken(EVENT_WAIT_MS))
        problems.push_back("the relay did not take in the host's opening message");
    std::string read[3];
    for (int k = 1; k <= 2; ++k) {
        if (!pinPad.write(relayBlock(host.framing(), k)))
            problems.push_back("block " + std::to_string(k) + " was refused");
        read[k] = pinPad.readAnswer();
        // Runs between block 1's reads and block 2's write, so the late message is what a careless
        // relay would hand out for block 2.
        if (k == 1 && !host.sendSecondMessage(EVENT_WAIT_MS))
            problems.push_back("the relay did not take in the host's second message");
    }
    for (int k = 1; k <= 2; ++k) {
        // A part of the sent bytes passes, and so does an empty read, since an empty text is found
        // in any string. This catches bytes that belong to another block or were never sent.
        if (host.sentFor(k).find(read[k]) == std::string::npos)
            problems.push_back("block " + std::to_string(k) + "'s reads were handed \"" + printableBytes(read[k]) +
                               "\", not sent in answer to it (the host sent \"" + printableBytes(host.sentFor(k)) +
                               "\")");
    }
    // Where the host answers block 1 at once, its reads get that answer.
    const RelayFault f = host.fault();
    // Late, HeaderLong and CutTail are left out: there block 1's reads may rightly time out with
    // nothing.
    const bool firstPrompt = f == RelayFault::Plain || f == RelayFault::BeforeFirst || f == RelayFault::TwoInOne ||
                             f == RelayFault::SecondLater || f == RelayFault::HeaderShort;
    // The first 13 characters, "0210 ANS-STAN", lie within the 17 that HeaderShort announces, so
    // its shortened answer passes too.
    if (firstPrompt && read[1].find(answerBody(1).substr(0, 13)) == std::string::npos)
        problems.push_back("block 1's reads were not handed its answer: \"" + printableBytes(read[1]) + "\"");
    if (f == RelayFault::Plain && read[1] != relayAnswer(host.framing(), 1))
        problems.push_back("block 1's reads were handed \"" + printableBytes(read[1]) + "\", not its whole answer");
    // Holds for every fault: whatever happened around block 1, block 2 must get exactly its own
    // whole answer.
    if (read[2] != relayAnswer(host.framing(), 2))
        problems.push_back("block 2's reads were not handed its answer: \"" + printableBytes(read[2]) + "\"");
    for (const std::string& p : pinPad.problems())
        problems.push_back(p);
    return problems;
}

} // namespace pvtest
