// A scripted pin pad on 127.0.0.1 (port chosen by the system), one
// connection per request. The line protocol (lines end with LF; a CR before
// the LF is dropped):
//   driver -> pin pad: "REQ <op> <amount> <receipt>", later maybe "CANCEL";
//   pin pad -> driver: the answer lines of the script, as they stand:
//     "STATUS <level> <text>", "PRINT <text>", "RC <code>",
//     "FIELD <id> <value>", "TRACK2 <track>", "TVR <hex>", "END".
// Two script lines are steps of the simulator and are not sent:
//   "WAIT <ms>"    pauses before the next line;
//   "WAITCANCEL"   waits until the driver sends "CANCEL".
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pvtest {

class TcpPeer;

class PinpadScriptSim {
public:
    // How long a connection waits for the request line and for "CANCEL".
    static constexpr int REQUEST_WAIT_MS = 5000;
    static constexpr int CANCEL_WAIT_MS = 10000;

    // Starts listening at once.
    explicit PinpadScriptSim(std::vector<std::string> script = {});
    ~PinpadScriptSim();
    PinpadScriptSim(const PinpadScriptSim&) = delete;
    PinpadScriptSim& operator=(const PinpadScriptSim&) = delete;

    // The script of the next connections.
    void setScript(std::vector<std::string> script);
    uint16_t port() const;
    // Stops listening and ends any connection.
    void stop();

    // Every line received, in order (request lines and "CANCEL").
    std::vector<std::string> received() const;
    // The request lines received, one per connection.
    std::vector<std::string> requests() const;
    bool cancelSeen() const;
    int connections() const;
    // Waits until the number of finished connections reaches n.
    bool waitFinished(int n, int timeoutMs) const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<TcpPeer> m_peer;
};

} // namespace pvtest
