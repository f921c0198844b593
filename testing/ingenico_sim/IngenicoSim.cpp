#include "testing/ingenico_sim/IngenicoSim.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "testing/support/PtyPeer.h"
#include "testing/support/TcpPeer.h"

namespace pvtest {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char SOH = 0x01;
// Reads wait in slices of this length so that a stop is seen soon.
constexpr int SLICE_MS = 50;
// How long the recording after the script waits for each further frame.
constexpr int TRAIL_WAIT_MS = 200;

int msLeft(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::string printable(const std::string& bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

// One line to the device under test, as a script sees it.
class Link {
public:
    virtual ~Link() = default;
    // Up to n bytes within the time-out (fewer on time-out, close or stop).
    virtual std::string read(size_t n, int timeoutMs) = 0;
    virtual bool write(const std::string& bytes) = 0;
    virtual void close() = 0;
    // The line is gone or the simulator stops.
    virtual bool ended() const = 0;
};

class TcpLink : public Link {
public:
    explicit TcpLink(TcpPeer::Conn& conn) : m_conn(conn) {}
    std::string read(size_t n, int timeoutMs) override { return m_conn.readExact(n, timeoutMs); }
    bool write(const std::string& bytes) override { return m_conn.write(bytes); }
    void close() override { m_conn.close(); m_closed = true; }
    bool ended() const override { return m_closed || m_conn.stopping() || m_conn.clientClosed(); }

private:
    TcpPeer::Conn& m_conn;
    bool m_closed = false;
};

class PtyLink : public Link {
public:
    PtyLink(PtyPeer& pty, const std::atomic<bool>& stop) : m_pty(pty), m_stop(stop) {}
    std::string read(size_t n, int timeoutMs) override {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string out;
        while (out.size() < n && !ended()) {
            const int left = msLeft(end);
            if (left == 0)
                break;
            out += m_pty.read(n - out.size(), left < SLICE_MS ? left : SLICE_MS);
        }
        return out;
    }
    bool write(const std::string& bytes) override { return m_pty.send(bytes); }
    // A serial line has no close: the script ends.
    void close() override { m_closed = true; }
    bool ended() const override { return m_closed || m_stop.load(); }

private:
    PtyPeer& m_pty;
    const std::atomic<bool>& m_stop;
    bool m_closed = false;
};

} // namespace

// ---------------------------------------------------------------- script

IngScript& IngScript::expect(std::string body, int waitMs) {
    IngStep s;
    s.kind = IngStep::Kind::Expect;
    s.bytes = std::move(body);
    s.ms = waitMs;
    m_steps.push_back(std::move(s));
    return *this;
}

IngScript& IngScript::expectPrefix(std::string prefix, int waitMs) {
    IngStep s;
    s.kind = IngStep::Kind::ExpectPrefix;
    s.bytes = std::move(prefix);
    s.ms = waitMs;
    m_steps.push_back(std::move(s));
    return *this;
}

IngScript& IngScript::expectIf(std::function<bool(const std::string&)> pred, std::string description, int waitMs) {
    IngStep s;
    s.kind = IngStep::Kind::ExpectIf;
    s.bytes = std::move(description);
    s.ms = waitMs;
    s.pred = std::move(pred);
    m_steps.push_back(std::move(s));
    return *this;
}

IngScript& IngScript::expectAny(int waitMs) {
    IngStep s;
    s.kind = IngStep::Kind::ExpectAny;
    s.ms = waitMs;
    m_steps.push_back(std::move(s));
    return *this;
}

IngScript& IngScript::send(std::string body) {
    IngStep s;
    s.kind = IngStep::Kind::Send;
    s.bytes = std::move(body);
    m_steps.push_back(std::move(s));
    return *this;
}

IngScript& IngScript::sendRaw(std::string bytes) {
    IngStep s;
    s.kind = IngStep::Kind::SendRaw;
    s.bytes = std::move(bytes);
    m_steps.push_back(std::move(s));
    return *this;
}

IngScript& IngScript::sendBytewise(std::string body, int intervalMs) {
    IngStep s;
    s.kind = IngStep::Kind::SendBytewise;
    s.bytes = std::move(body);
    s.ms = intervalMs;
    m_steps.push_back(std::move(s));
    return *this;
}

IngScript& IngScript::silent(int ms) {
    IngStep s;
    s.kind = IngStep::Kind::Silent;
    s.ms = ms;
    m_steps.push_back(std::move(s));
    return *this;
}

IngScript& IngScript::close() {
    IngStep s;
    s.kind = IngStep::Kind::Close;
    m_steps.push_back(std::move(s));
    return *this;
}

IngScript& IngScript::exchange(std::string body, std::string answer, int waitMs) {
    send(std::move(body));
    return expect(std::move(answer), waitMs);
}

// ---------------------------------------------------------------- simulator

struct IngenicoSim::Shared {
    mutable std::mutex lock;
    mutable std::condition_variable cv;
    IngScript script;
    std::vector<std::string> frames;
    std::vector<std::string> failures;
    int runs = 0;
    int done = 0;
    std::atomic<bool> stop{false};

    std::unique_ptr<TcpPeer> tcp;
    std::unique_ptr<PtyPeer> pty;
    std::thread ptyThread;

    void record(const std::string& body) {
        std::lock_guard<std::mutex> g(lock);
        frames.push_back(body);
        cv.notify_all();
    }
    void fail(size_t step, const std::string& text) {
        std::lock_guard<std::mutex> g(lock);
        failures.push_back("step " + std::to_string(step) + ": " + text);
    }

    // One whole frame within the wait (stray bytes before SOH are dropped);
    // false when none came whole.
    bool readFrame(Link& link, int waitMs, std::string& body) {
        const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            if (link.ended())
                return false;
            const int left = msLeft(end);
            if (left == 0)
                return false;
            const std::string b = link.read(1, left < SLICE_MS ? left : SLICE_MS);
            if (b.size() == 1 && b[0] == SOH)
                break;
        }
        const std::string len = link.read(2, msLeft(end));
        if (len.size() != 2)
            return false;
        const size_t n = (static_cast<unsigned char>(len[0]) << 8) | static_cast<unsigned char>(len[1]);
        body = n > 0 ? link.read(n, msLeft(end)) : std::string();
        if (body.size() != n)
            return false;
        record(body);
        return true;
    }

    void pause(Link& link, int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (!link.ended() && Clock::now() < end) {
            const int left = msLeft(end);
            std::this_thread::sleep_for(std::chrono::milliseconds(left < 5 ? left : 5));
        }
    }

    void play(Link& link, const IngScript& s) {
        size_t index = 0;
        for (const IngStep& step : s.steps()) {
            ++index;
            if (link.ended())
                break;
            bool go = true;
            switch (step.kind) {
            case IngStep::Kind::Expect:
            case IngStep::Kind::ExpectPrefix:
            case IngStep::Kind::ExpectIf:
            case IngStep::Kind::ExpectAny: {
                std::string body;
                if (!readFrame(link, step.ms, body)) {
                    fail(index, "no whole frame within " + std::to_string(step.ms) + " ms");
                    go = false;
                    break;
                }
                if (step.kind == IngStep::Kind::Expect && body != step.bytes)
                    fail(index, "expected \"" + printable(step.bytes) + "\", got \"" + printable(body) + "\"");
                else if (step.kind == IngStep::Kind::ExpectPrefix && body.compare(0, step.bytes.size(), step.bytes) != 0)
                    fail(index, "expected a body beginning \"" + printable(step.bytes) + "\", got \"" +
                                    printable(body) + "\"");
                else if (step.kind == IngStep::Kind::ExpectIf && !(step.pred && step.pred(body)))
                    fail(index, "expected " + step.bytes + ", got \"" + printable(body) + "\"");
                break;
            }
            case IngStep::Kind::Send:
                link.write(IngenicoSim::frame(step.bytes));
                break;
            case IngStep::Kind::SendRaw:
                link.write(step.bytes);
                break;
            case IngStep::Kind::SendBytewise: {
                const std::string f = IngenicoSim::frame(step.bytes);
                for (size_t i = 0; i < f.size() && !link.ended(); ++i) {
                    link.write(f.substr(i, 1));
                    if (i + 1 < f.size())
                        pause(link, step.ms);
                }
                break;
            }
            case IngStep::Kind::Silent:
                pause(link, step.ms);
                break;
            case IngStep::Kind::Close:
                link.close();
                go = false;
                break;
            }
            if (!go)
                break;
        }
        {
            std::lock_guard<std::mutex> g(lock);
            ++done;
            cv.notify_all();
        }
        // Keep recording what else arrives.
        std::string body;
        while (!link.ended())
            readFrame(link, TRAIL_WAIT_MS, body);
    }

    IngScript currentScript() {
        std::lock_guard<std::mutex> g(lock);
        ++runs;
        return script;
    }
};

std::string IngenicoSim::frame(const std::string& body) {
    return header(body.size()) + body;
}

std::string IngenicoSim::header(size_t len) {
    std::string h(3, '\0');
    h[0] = SOH;
    h[1] = static_cast<char>((len >> 8) & 0xFF);
    h[2] = static_cast<char>(len & 0xFF);
    return h;
}

IngenicoSim::IngenicoSim(Line line, IngScript script) : m_line(line), m_shared(std::make_shared<Shared>()) {
    m_shared->script = std::move(script);
    if (line == Line::Tcp) {
        Shared* sh = m_shared.get();
        m_shared->tcp = std::make_unique<TcpPeer>([sh](TcpPeer::Conn& conn) {
            TcpLink link(conn);
            const IngScript s = sh->currentScript();
            sh->play(link, s);
        });
    } else {
        m_shared->pty = std::make_unique<PtyPeer>();
    }
}

IngenicoSim::~IngenicoSim() {
    stop();
}

void IngenicoSim::setScript(IngScript script) {
    std::lock_guard<std::mutex> g(m_shared->lock);
    m_shared->script = std::move(script);
}

void IngenicoSim::start() {
    if (m_line != Line::Pty || !m_shared->pty)
        return;
    if (m_shared->ptyThread.joinable())
        m_shared->ptyThread.join();
    Shared* sh = m_shared.get();
    m_shared->ptyThread = std::thread([sh]() {
        PtyLink link(*sh->pty, sh->stop);
        const IngScript s = sh->currentScript();
        sh->play(link, s);
    });
}

void IngenicoSim::stop() {
    m_shared->stop.store(true);
    if (m_shared->tcp)
        m_shared->tcp->stop();
    if (m_shared->ptyThread.joinable())
        m_shared->ptyThread.join();
    std::lock_guard<std::mutex> g(m_shared->lock);
    m_shared->cv.notify_all();
}

uint16_t IngenicoSim::port() const {
    return m_shared->tcp ? m_shared->tcp->port() : 0;
}

std::string IngenicoSim::ptyPath() const {
    return m_shared->pty ? m_shared->pty->linkPath() : std::string();
}

bool IngenicoSim::ok() const {
    if (m_line == Line::Tcp)
        return m_shared->tcp && m_shared->tcp->port() != 0;
    return m_shared->pty && m_shared->pty->ok();
}

std::vector<std::string> IngenicoSim::frames() const {
    std::lock_guard<std::mutex> g(m_shared->lock);
    return m_shared->frames;
}

size_t IngenicoSim::frameCount() const {
    std::lock_guard<std::mutex> g(m_shared->lock);
    return m_shared->frames.size();
}

std::vector<std::string> IngenicoSim::failures() const {
    std::lock_guard<std::mutex> g(m_shared->lock);
    return m_shared->failures;
}

int IngenicoSim::runs() const {
    std::lock_guard<std::mutex> g(m_shared->lock);
    return m_shared->runs;
}

bool IngenicoSim::waitFrames(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> g(m_shared->lock);
    return m_shared->cv.wait_for(g, std::chrono::milliseconds(timeoutMs),
                                 [this, n] { return m_shared->frames.size() >= n || m_shared->stop.load(); }) &&
           m_shared->frames.size() >= n;
}

bool IngenicoSim::waitScriptDone(int timeoutMs) const {
    std::unique_lock<std::mutex> g(m_shared->lock);
    auto pred = [this] { return m_shared->runs > 0 && m_shared->done >= m_shared->runs; };
    return m_shared->cv.wait_for(g, std::chrono::milliseconds(timeoutMs),
                                 [&] { return pred() || m_shared->stop.load(); }) &&
           pred();
}

} // namespace pvtest
