// The local pin-pad server NLKSRV of the Castles driver, on 127.0.0.1 (port
// chosen by the system), one connection per request, on pvtest::TcpPeer's
// script mode. Each connection reads the request frame (recorded), then
// plays the steps of the script in order: send a frame of a block number
// and body, send raw bytes, pause, or close. After the last step the
// connection is closed.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pvtest {

class TcpPeer;

class CastlesSim {
public:
    struct Step {
        enum Kind { Frame, Raw, Pause, Close } kind = Frame;
        int block = 0;       // Frame
        std::string bytes;   // Frame: body; Raw: the bytes as they stand
        int ms = 0;          // Pause
    };
    static Step frame(int block, std::string body) { return Step{Step::Frame, block, std::move(body), 0}; }
    static Step raw(std::string bytes) { return Step{Step::Raw, 0, std::move(bytes), 0}; }
    static Step pause(int ms) { return Step{Step::Pause, 0, std::string(), ms}; }
    static Step close() { return Step{Step::Close, 0, std::string(), 0}; }

    // The server frame: STX, 8 length digits, ':', id, ':', 4 block digits,
    // ';', body, ETX.
    static std::string buildFrame(const std::string& id, int block, const std::string& body);

    // How long a connection waits for the request frame.
    static constexpr int REQUEST_WAIT_MS = 5000;

    explicit CastlesSim(std::vector<Step> script);
    ~CastlesSim();
    CastlesSim(const CastlesSim&) = delete;
    CastlesSim& operator=(const CastlesSim&) = delete;

    uint16_t port() const;
    void stop();
    // The request frames received, one per connection (whole frames).
    std::vector<std::string> requests() const;
    int connections() const;
    bool waitFinished(int n, int timeoutMs) const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<TcpPeer> m_peer;
};

} // namespace pvtest
