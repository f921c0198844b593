/*
 * Plays a family's script against the device under test over loopback TCP or a pseudo-terminal,
 * and keeps the counts and records that tests wait on. Each run gets a line object, TcpLine or
 * PtyLine, and passes it to the family's playRun; TCP runs start from the listener's script
 * callback, terminal runs on m_ptyThread. Counts, failures, choices and releases are guarded by
 * m_lock, while the stop flag and the terminal run numbers are atomics that a line can poll. A
 * change a wait depends on is followed by changed(), called once the lock has been let go, because
 * the mutex is not recursive.
 */
#include "testing/support/ScriptedPeer.h"

#include <poll.h>

#include "testing/support/PtyPeer.h"
#include "testing/support/TcpPeer.h"

namespace pvtest {

namespace {

// Reads over the pseudo-terminal wait in slices of this length, so that a
// stop is seen soon.
constexpr int SLICE_MS = 50;

} // namespace

int msUntil(SimClock::time_point end) {
    // The cast drops fractions, so with less than a millisecond left this is already 0 and callers
    // treat the time as up.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - SimClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::string printableBytes(const std::string& bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a negative char shifted right would index hex out of its range. The byte
    // 0x0A comes out as \x0A; a backslash becomes \x5C, so it cannot be taken for the start of an
    // escape.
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

void PeerLine::pause(int ms) {
    const auto end = SimClock::now() + std::chrono::milliseconds(ms);
    while (!stepsOver() && SimClock::now() < end) {
        const int left = msUntil(end);
        // Sleeps at most 5 ms at a time, so that the end of the steps cuts a long pause short; a
        // pause of 12 ms takes slices of about 5, 5 and 2.
        std::this_thread::sleep_for(std::chrono::milliseconds(left < 5 ? left : 5));
    }
}

bool PeerLine::skipTo(SimClock::time_point end, std::string_view wanted, char& found) {
    for (;;) {
        if (ended())
            return false;
        const int left = msUntil(end);
        if (left == 0)
            return false;
        // One byte at a time: whatever follows the wanted byte stays on the line for the next
        // read. Bytes that are not wanted are dropped here.
        const std::string b = read(1, left < SLICE_MS ? left : SLICE_MS);
        if (b.size() == 1 && wanted.find(b[0]) != std::string_view::npos) {
            found = b[0];
            return true;
        }
    }
}

// ---------------------------------------------------------------- lines

class ScriptedPeer::TcpLine : public PeerLine {
public:
    TcpLine(TcpPeer::Conn& conn, bool clientEndsSteps) : PeerLine(clientEndsSteps), m_conn(conn) {}
    std::string read(size_t n, int timeoutMs) override { return m_conn.readExact(n, timeoutMs); }
    std::string readSome(size_t n, int timeoutMs) override { return m_conn.readSome(n, timeoutMs); }
    bool write(const std::string& bytes) override { return m_conn.write(bytes); }
    void close() override {
        m_conn.close();
        m_closed = true;
    }
    bool ended() const override { return m_closed || m_conn.stopping() || m_conn.clientClosed(); }
    bool stopping() const override { return m_conn.stopping(); }
    bool inputWaiting() const override {
        // A zero time-out makes poll look without waiting. revents is checked too, since poll also
        // counts a descriptor that has only an error or a hang-up.
        pollfd p{m_conn.fd(), POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
    }

private:
    TcpPeer::Conn& m_conn;
    bool m_closed = false;
};

// A serial line has no close: close() ends the script's use of it. A later
// start that ends the older run ends its line too; a served run ends once its
// steps are over and the device has sent nothing for SERVE_QUIET_MS.
class ScriptedPeer::PtyLine : public PeerLine {
public:
    PtyLine(ScriptedPeer& peer, int run, bool clientEndsSteps)
        : PeerLine(clientEndsSteps), m_peer(peer), m_run(run), m_lastByte(SimClock::now()) {}
    std::string read(size_t n, int timeoutMs) override {
        const auto end = SimClock::now() + std::chrono::milliseconds(timeoutMs);
        std::string out;
        while (out.size() < n && !ended()) {
            const int left = msUntil(end);
            if (left == 0)
                break;
            // Asks only for what is still lacking, in slices, so that ended() is checked again at
            // least about every 50 ms. Each byte that comes restarts the quiet time
            // servedRunOver() measures.
            const std::string got = m_peer.m_pty->read(n - out.size(), left < SLICE_MS ? left : SLICE_MS);
            if (!got.empty())
                m_lastByte = SimClock::now();
            out += got;
        }
        return out;
    }
    std::string readSome(size_t n, int timeoutMs) override {
        // Waits the full time-out for the first byte only, then takes what else is there within 1
        // ms, so a short message is not held up until n bytes have come.
        std::string out = read(n == 0 ? 0 : 1, timeoutMs);
        if (!out.empty() && n > 1)
            out += m_peer.m_pty->read(n - 1, 1);
        return out;
    }
    bool write(const std::string& bytes) override { return m_peer.m_pty->send(bytes); }
    void close() override { m_closed = true; }
    bool ended() const override {
        // A run number other than this line's own means that a later start has replaced the run.
        return m_closed || stopping() || m_peer.m_ptyRun.load() != m_run || servedRunOver();
    }
    bool stopping() const override { return m_peer.m_stop.load(); }

private:
    bool servedRunOver() const {
        return m_peer.m_line == Line::PtyServed && m_peer.m_ptyStepsDone.load() == m_run &&
               SimClock::now() - m_lastByte >= std::chrono::milliseconds(SERVE_QUIET_MS);
    }

    ScriptedPeer& m_peer;
    int m_run;
    bool m_closed = false;
    SimClock::time_point m_lastByte;
};

// ---------------------------------------------------------------- peer

ScriptedPeer::ScriptedPeer(Line line, Options options) : m_line(line), m_options(options) {}

ScriptedPeer::~ScriptedPeer() {
    // The derived part, and playRun with it, is gone by now, so a family has to have called stop()
    // itself before this if a run may still be playing.
    stop();
}

void ScriptedPeer::open() {
    if (m_line != Line::Tcp) {
        m_pty = std::make_unique<PtyPeer>();
        if (m_line == Line::PtyServed)
            servePty();
        return;
    }
    TcpPeer::Options opts;
    opts.mode = TcpPeer::Mode::Script;
    opts.keepData = m_options.keepData;
    opts.script = [this](TcpPeer::Conn& conn) {
        {
            auto g = hold();
            ++m_runs;
        }
        TcpLine line(conn, m_options.clientEndsSteps);
        playRun(line);
        {
            auto g = hold();
            ++m_runsEnded;
        }
        changed();
    };
    m_tcp = std::make_unique<TcpPeer>(opts);
}

void ScriptedPeer::startPty(bool endOlder) {
    if (m_line != Line::Pty || !m_pty || !m_pty->ok())
        return;
    // Raising the number before the join is what ends the older run: its line holds the old
    // number, so ended() turns true and its reads return. Without endOlder the number stays and
    // the join waits for the run to finish by itself.
    const int run = endOlder ? ++m_ptyRun : m_ptyRun.load();
    // Assigning to a thread that is still joinable would terminate the program.
    if (m_ptyThread.joinable())
        m_ptyThread.join();
    {
        auto g = hold();
        ++m_runs;
    }
    m_ptyThread = std::thread([this, run] {
        PtyLine line(*this, run, m_options.clientEndsSteps);
        playRun(line);
        {
            auto g = hold();
            ++m_runsEnded;
        }
        changed();
    });
}

void ScriptedPeer::servePty() {
    if (!m_pty->ok())
        return;
    m_ptyThread = std::thread([this] {
        while (!m_stop.load()) {
            // A run begins with the device's first byte; until then nothing
            // waits on a step of it.
            if (!m_pty->waitInput(SLICE_MS))
                continue;
            // A fresh number also keeps the steps-done mark of the run before from ending this
            // one: after run 1 the mark is 1, and run 2 is not over until stepsPlayed() stores 2.
            const int run = ++m_ptyRun;
            {
                auto g = hold();
                ++m_runs;
            }
            changed();
            // Failures pile up over the peer's whole life, so only growth during this run shows
            // that it failed.
            const size_t failedBefore = failureCount();
            PtyLine line(*this, run, m_options.clientEndsSteps);
            playRun(line);
            // A run that a failed step ended leaves the rest of the device's
            // request (and what it sends on the failure) behind: that is no
            // new request.
            if (failureCount() > failedBefore)
                m_pty->readQuiet(SERVE_QUIET_MS);
            {
                // Counted after the leftovers are drained, so waitRunsEnded() covers the draining
                // as well.
                auto g = hold();
                ++m_runsEnded;
            }
            changed();
        }
    });
}

void ScriptedPeer::stop() {
    // The flag goes first: changed() then wakes the waits that would otherwise hold up the join
    // below.
    m_stop.store(true);
    changed();
    if (m_tcp)
        m_tcp->stop();
    if (m_ptyThread.joinable())
        m_ptyThread.join();
    changed();
}

uint16_t ScriptedPeer::port() const {
    return m_tcp ? m_tcp->port() : 0;
}

std::string ScriptedPeer::ptyPath() const {
    return m_pty ? m_pty->linkPath() : std::string();
}

bool ScriptedPeer::ok() const {
    if (m_line == Line::Tcp)
        return m_tcp && m_tcp->port() != 0;
    return m_pty && m_pty->ok();
}

int ScriptedPeer::runs() const {
    auto g = hold();
    return m_runs;
}

int ScriptedPeer::connections() const {
    return m_tcp ? m_tcp->connections() : 0;
}

bool ScriptedPeer::waitFinished(int n, int timeoutMs) const {
    return m_tcp && m_tcp->waitFinished(n, timeoutMs);
}

size_t ScriptedPeer::bytesReceived() const {
    return m_tcp ? m_tcp->bytesReceived() : 0;
}

std::vector<std::string> ScriptedPeer::failures() const {
    auto g = hold();
    return m_failures;
}

bool ScriptedPeer::waitScriptDone(int timeoutMs) const {
    // A run whose opening() returned false never counts its steps as played, so the wait then
    // lasts until its time-out or a stop.
    return waitFor([this] { return m_runs > 0 && m_stepsPlayed >= m_runs; }, timeoutMs);
}

bool ScriptedPeer::waitRunsEnded(int timeoutMs) const {
    // Also true at once when no run has begun, as 0 >= 0.
    return waitFor([this] { return m_runsEnded >= m_runs; }, timeoutMs);
}

void ScriptedPeer::fail(size_t step, const std::string& text) {
    auto g = hold();
    m_failures.push_back("step " + std::to_string(step) + ": " + text);
}

std::vector<std::string> ScriptedPeer::choices() const {
    auto g = hold();
    return m_choices;
}

void ScriptedPeer::chose(const std::string& name) {
    {
        auto g = hold();
        m_choices.push_back("request " + std::to_string(m_choices.size() + 1) + ": " + name);
    }
    changed();
}

void ScriptedPeer::choseNone(const std::string& request, const std::string& answered) {
    {
        auto g = hold();
        // The number is taken before the push, so the choice and the failure carry the same one.
        const std::string no = "request " + std::to_string(m_choices.size() + 1) + ": ";
        m_choices.push_back(no + (answered.empty() ? "none" : answered));
        m_failures.push_back(no + "no script takes \"" + printableBytes(request) + "\"" +
                             (answered.empty() ? std::string(", the line closed") : ", answered by " + answered));
    }
    changed();
}

size_t ScriptedPeer::failureCount() const {
    auto g = hold();
    return m_failures.size();
}

void ScriptedPeer::stepsPlayed() {
    {
        auto g = hold();
        ++m_stepsPlayed;
    }
    // From here a served line counts its quiet time towards its end, while closing() may still be
    // reading.
    m_ptyStepsDone.store(m_ptyRun.load());
    changed();
}

void ScriptedPeer::release() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        ++m_releases;
    }
    changed();
}

void ScriptedPeer::releaseAll() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_releasedAll = true;
    }
    changed();
}

bool ScriptedPeer::waitHeld(int timeoutMs) const {
    return waitFor([this] { return m_releaseWaits > 0; }, timeoutMs);
}

bool ScriptedPeer::waitReleased() {
    int ordinal = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Each wait takes the next ordinal and passes once that many releases were given: the
        // third wait needs three. A release given early is therefore kept for the wait it belongs
        // to.
        ordinal = ++m_releaseWaits;
    }
    changed();
    return waitFor([&] { return m_releasedAll || m_releases >= ordinal; }, RELEASE_WAIT_MS);
}

void ScriptedPeer::changed() const {
    // Taken although nothing is changed here: m_stop is set outside the lock, and without it the
    // notice could fall between a waiter's check and its sleep and be lost.
    std::lock_guard<std::mutex> g(m_lock);
    m_cv.notify_all();
}

} // namespace pvtest
