#include "testing/nlk_sim/NlkSim.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "testing/support/PtyPeer.h"
#include "testing/support/TcpPeer.h"

namespace pvtest {

namespace {

using Clock = std::chrono::steady_clock;

// The line the script talks over: reads return what came within the time-out
// (empty on time-out, close or stop).
struct Line {
    std::function<std::string(size_t, int)> read;
    std::function<bool(const std::string&)> write;
    std::function<void()> close;
    std::function<bool()> ended;  // closed by the driver or stopped
};

} // namespace

struct NlkSim::Shared {
    mutable std::mutex lock;
    mutable std::condition_variable cv;
    std::vector<Step> script;
    std::vector<std::string> frames;
    std::string received;
    int running = 0;
    std::atomic<bool> stop{false};
    // Serial line: the number of the script that plays (a newer one ends the
    // silent tail of the older).
    std::atomic<int> ptyGen{0};

    void record(const std::string& bytes) {
        std::lock_guard<std::mutex> g(lock);
        received.append(bytes);
        cv.notify_all();
    }
    void recordFrame(const std::string& body) {
        std::lock_guard<std::mutex> g(lock);
        frames.push_back(body);
        cv.notify_all();
    }
    std::vector<Step> currentScript() {
        std::lock_guard<std::mutex> g(lock);
        return script;
    }
    void begin() {
        std::lock_guard<std::mutex> g(lock);
        ++running;
    }
    void end() {
        std::lock_guard<std::mutex> g(lock);
        --running;
        cv.notify_all();
    }

    // One frame: a header line up to its line feed, then the announced body.
    // False when nothing came within the wait or the frame was cut off.
    bool readFrame(Line& line, int waitMs) {
        std::string header;
        const auto until = Clock::now() + std::chrono::milliseconds(waitMs);
        while (true) {
            if (stop.load() || line.ended())
                return false;
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
            const int slice = header.empty() ? (left < 100 ? left : 100) : FRAME_BYTE_MS;
            if (header.empty() && left <= 0)
                return false;
            const std::string b = line.read(1, slice > 0 ? slice : 1);
            if (b.empty()) {
                if (header.empty())
                    continue;
                return false;
            }
            record(b);
            header.append(b);
            if (b[0] == '\n')
                break;
            if (header.size() > 256)
                return false;
        }
        const size_t colon = header.find(':');
        const long n = colon == std::string::npos ? 0 : std::strtol(header.c_str() + colon + 1, nullptr, 10);
        if (n <= 0 || n > 65536)
            return false;
        std::string body;
        while (body.size() < static_cast<size_t>(n)) {
            const std::string part = line.read(static_cast<size_t>(n) - body.size(), FRAME_BYTE_MS);
            if (part.empty())
                return false;
            record(part);
            body.append(part);
        }
        recordFrame(body);
        return true;
    }

    void sleepStoppable(int ms) {
        std::unique_lock<std::mutex> g(lock);
        cv.wait_for(g, std::chrono::milliseconds(ms), [this] { return stop.load(); });
    }

    void play(Line& line, const std::vector<Step>& steps) {
        for (const Step& s : steps) {
            if (stop.load())
                return;
            switch (s.kind) {
                case Step::Kind::AwaitFrame:
                    if (!readFrame(line, s.ms))
                        return;
                    break;
                case Step::Kind::Send:
                    if (!line.write(s.bytes))
                        return;
                    break;
                case Step::Kind::Pause:
                    sleepStoppable(s.ms);
                    break;
                case Step::Kind::Close:
                    line.close();
                    return;
            }
        }
        // Silent from here on; frames that still come are recorded.
        while (!stop.load() && !line.ended())
            readFrame(line, 200);
    }
};

std::string NlkSim::frame(const std::string& body) {
    return "Content-Length:" + std::to_string(body.size()) + "\n" + body;
}

NlkSim::NlkSim(Link link, std::vector<Step> script) : m_link(link), m_shared(std::make_shared<Shared>()) {
    m_shared->script = std::move(script);
    if (m_link == Link::Tcp) {
        std::shared_ptr<Shared> shared = m_shared;
        m_tcp = std::make_unique<TcpPeer>([shared](TcpPeer::Conn& conn) {
            shared->begin();
            bool closed = false;
            Line line;
            line.read = [&conn](size_t n, int ms) { return conn.readSome(n, ms); };
            line.write = [&conn](const std::string& bytes) { return conn.write(bytes); };
            line.close = [&conn, &closed] {
                conn.close();
                closed = true;
            };
            line.ended = [&conn, &closed] { return closed || conn.clientClosed() || conn.stopping(); };
            shared->play(line, shared->currentScript());
            shared->end();
        });
    } else {
        m_pty = std::make_unique<PtyPeer>();
        setScript(m_shared->currentScript());
    }
}

NlkSim::~NlkSim() {
    stop();
}

void NlkSim::setScript(std::vector<Step> script) {
    {
        std::lock_guard<std::mutex> g(m_shared->lock);
        m_shared->script = script;
    }
    if (m_link != Link::Pty || !m_pty || !m_pty->ok())
        return;
    // The pseudo-terminal plays on a script thread, one script at a time.
    std::shared_ptr<Shared> shared = m_shared;
    PtyPeer* pty = m_pty.get();
    const int gen = ++shared->ptyGen;
    if (m_ptyThread.joinable())
        m_ptyThread.join();
    shared->begin();
    m_ptyThread = std::thread([shared, pty, script, gen] {
        Line line;
        line.read = [pty](size_t n, int ms) { return pty->read(n, ms); };
        line.write = [pty](const std::string& bytes) { return pty->send(bytes); };
        line.close = [] {};
        line.ended = [shared, gen] { return shared->stop.load() || shared->ptyGen.load() != gen; };
        shared->play(line, script);
        shared->end();
    });
}

void NlkSim::stop() {
    m_shared->stop.store(true);
    m_shared->cv.notify_all();
    if (m_tcp)
        m_tcp->stop();
    if (m_ptyThread.joinable())
        m_ptyThread.join();
}

uint16_t NlkSim::port() const {
    return m_tcp ? m_tcp->port() : 0;
}

std::string NlkSim::serialPath() const {
    return m_pty ? m_pty->linkPath() : std::string();
}

bool NlkSim::ok() const {
    return m_tcp ? m_tcp->port() != 0 : (m_pty && m_pty->ok());
}

std::vector<std::string> NlkSim::frames() const {
    std::lock_guard<std::mutex> g(m_shared->lock);
    return m_shared->frames;
}

std::string NlkSim::received() const {
    std::lock_guard<std::mutex> g(m_shared->lock);
    return m_shared->received;
}

int NlkSim::connections() const {
    return m_tcp ? m_tcp->connections() : 0;
}

bool NlkSim::waitFrames(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> g(m_shared->lock);
    return m_shared->cv.wait_for(g, std::chrono::milliseconds(timeoutMs),
                                 [this, n] { return m_shared->frames.size() >= n; });
}

bool NlkSim::waitScriptsDone(int timeoutMs) const {
    std::unique_lock<std::mutex> g(m_shared->lock);
    return m_shared->cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [this] { return m_shared->running == 0; });
}

} // namespace pvtest
