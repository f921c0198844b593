// A scripted pin pad on 127.0.0.1 (port chosen by the system), one
// connection per request. The line protocol (lines end with LF; a CR before
// the LF is dropped):
//   driver -> pin pad: "REQ <op> <amount> <receipt>", later maybe "CANCEL";
//   pin pad -> driver: the answer lines of the script, as they stand:
//     "STATUS <level> <text>", "PRINT <text>", "RC <code>",
//     "FIELD <id> <value>", "TRACK2 <track>", "TVR <hex>", "END".
// Two script lines are steps of the simulator and are not sent:
//   "WAIT <ms>"    pauses before the next line;
//   "WAITCANCEL"   waits until the driver sends "CANCEL";
//   "HOLD"         waits until the test calls release() (or the stop; at
//                  most RELEASE_WAIT_MS).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/support/ScriptedPeer.h"

namespace pvtest {

class PinpadScriptSim : public ScriptedPeerOf<std::string> {
public:
    // How long a connection waits for the request line and for "CANCEL"
    // (the driver's close and the stop end both waits at once).
    static constexpr int REQUEST_WAIT_MS = 5000;
    static constexpr int CANCEL_WAIT_MS = 60000;

    // Starts listening at once.
    explicit PinpadScriptSim(std::vector<std::string> script = {});
    ~PinpadScriptSim() override;

    // The script of the next connections.
    void setScript(std::vector<std::string> script) { setSteps(std::move(script)); }

    // Every line received, in order (request lines and "CANCEL").
    std::vector<std::string> received() const;
    // The request lines received, one per connection.
    std::vector<std::string> requests() const;
    bool cancelSeen() const;
    // Lets every run that is, or later comes, at "HOLD" go on (waitHeld
    // says when a run has come to it).
    void release() { releaseAll(); }

protected:
    bool opening(PeerLine& line) override;
    SharedStep sharedOf(const std::string& step) const override;
    Go playStep(PeerLine& line, size_t index, const std::string& step) override;
    void closing(PeerLine& line) override;

private:
    void receivedLine(const std::string& line);

    std::vector<std::string> m_received;
    std::vector<std::string> m_requests;
    bool m_cancelSeen = false;
};

} // namespace pvtest
