#include "testing/pinpad_script/PinpadScriptSim.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "testing/support/TcpPeer.h"

namespace pvtest {

struct PinpadScriptSim::Shared {
    mutable std::mutex lock;
    std::vector<std::string> script;
    std::vector<std::string> received;
    std::vector<std::string> requests;
    bool cancelSeen = false;
};

namespace {

using Clock = std::chrono::steady_clock;

// Line reader over one connection.
class LineConn {
public:
    explicit LineConn(TcpPeer::Conn& conn) : m_conn(conn) {}

    // The next line (without its end), or false on time-out, close or stop.
    bool readLine(std::string& line, int timeoutMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const size_t at = m_buf.find('\n');
            if (at != std::string::npos) {
                line = m_buf.substr(0, at);
                m_buf.erase(0, at + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return true;
            }
            if (m_conn.stopping() || m_conn.clientClosed())
                return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0)
                return false;
            m_buf += m_conn.readSome(4096, static_cast<int>(left < 100 ? left : 100));
        }
    }

private:
    TcpPeer::Conn& m_conn;
    std::string m_buf;
};

void pauseMs(TcpPeer::Conn& conn, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!conn.stopping() && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms < 5 ? ms : 5));
}

} // namespace

PinpadScriptSim::PinpadScriptSim(std::vector<std::string> script) : m_shared(std::make_shared<Shared>()) {
    m_shared->script = std::move(script);
    std::shared_ptr<Shared> shared = m_shared;
    m_peer = std::make_unique<TcpPeer>([shared](TcpPeer::Conn& conn) {
        LineConn lines(conn);
        std::string request;
        if (!lines.readLine(request, REQUEST_WAIT_MS))
            return;
        std::vector<std::string> script;
        {
            std::lock_guard<std::mutex> guard(shared->lock);
            shared->received.push_back(request);
            shared->requests.push_back(request);
            script = shared->script;
        }
        for (const std::string& step : script) {
            if (conn.stopping())
                return;
            if (step.rfind("WAIT ", 0) == 0) {
                pauseMs(conn, std::atoi(step.c_str() + 5));
            } else if (step == "WAITCANCEL") {
                std::string line;
                const auto end = Clock::now() + std::chrono::milliseconds(CANCEL_WAIT_MS);
                bool seen = false;
                while (!seen && Clock::now() < end) {
                    const auto left =
                        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
                    if (!lines.readLine(line, static_cast<int>(left > 0 ? left : 1)))
                        break;
                    std::lock_guard<std::mutex> guard(shared->lock);
                    shared->received.push_back(line);
                    if (line == "CANCEL")
                        seen = shared->cancelSeen = true;
                }
                if (!seen)
                    return;
            } else if (!conn.write(step + "\n")) {
                return;
            }
        }
        // Whatever else the driver sends before it closes is recorded.
        std::string line;
        while (lines.readLine(line, 500)) {
            std::lock_guard<std::mutex> guard(shared->lock);
            shared->received.push_back(line);
            if (line == "CANCEL")
                shared->cancelSeen = true;
        }
    });
}

PinpadScriptSim::~PinpadScriptSim() {
    stop();
}

void PinpadScriptSim::setScript(std::vector<std::string> script) {
    std::lock_guard<std::mutex> guard(m_shared->lock);
    m_shared->script = std::move(script);
}

uint16_t PinpadScriptSim::port() const {
    return m_peer->port();
}

void PinpadScriptSim::stop() {
    if (m_peer)
        m_peer->stop();
}

std::vector<std::string> PinpadScriptSim::received() const {
    std::lock_guard<std::mutex> guard(m_shared->lock);
    return m_shared->received;
}

std::vector<std::string> PinpadScriptSim::requests() const {
    std::lock_guard<std::mutex> guard(m_shared->lock);
    return m_shared->requests;
}

bool PinpadScriptSim::cancelSeen() const {
    std::lock_guard<std::mutex> guard(m_shared->lock);
    return m_shared->cancelSeen;
}

int PinpadScriptSim::connections() const {
    return m_peer->connections();
}

bool PinpadScriptSim::waitFinished(int n, int timeoutMs) const {
    return m_peer->waitFinished(n, timeoutMs);
}

} // namespace pvtest
