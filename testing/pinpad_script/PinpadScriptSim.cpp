/*
 * Plays a list of answer lines to a driver over TCP. The request line is read first; a step is
 * then a pause, a hold, a wait for "CANCEL" or text written as it stands, and closing() reads what
 * the driver still sends. All reading goes through readLine, because bytes past a line end stay in
 * the PeerLine for the next call. The lists of received lines are filled and copied under the lock
 * from hold(), so a test may look at them during a run.
 */
#include "testing/pinpad_script/PinpadScriptSim.h"

#include <cstdlib>

namespace pvtest {

namespace {

// The next line (without its end), or false on time-out, close or stop.
bool readLine(PeerLine& line, std::string& text, int timeoutMs) {
    const auto end = SimClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const size_t at = line.held.find('\n');
        if (at != std::string::npos) {
            text = line.held.substr(0, at);
            line.held.erase(0, at + 1);
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            return true;
        }
        // Looked at only after the search for a whole line, so lines already held are still handed
        // out after the peer has ended. An unfinished last line is never returned.
        if (line.ended())
            return false;
        const int left = msUntil(end);
        if (left <= 0)
            return false;
        // Waits in slices of at most 100 ms so that ended() is looked at again in between; with
        // 250 ms left and no data the slices are about 100, 100 and 50.
        line.held += line.readSome(4096, left < 100 ? left : 100);
    }
}

} // namespace

// The answer lines go on while the driver closes; only a stop ends them.
PinpadScriptSim::PinpadScriptSim(std::vector<std::string> script) : ScriptedPeerOf(Line::Tcp, Options{true, false}) {
    setSteps(std::move(script));
    open();
}

PinpadScriptSim::~PinpadScriptSim() {
    // The stop has to come before this class's lists and overrides are gone, since a run uses
    // both.
    stop();
}

void PinpadScriptSim::receivedLine(const std::string& line) {
    auto g = hold();
    m_received.push_back(line);
    if (line == "CANCEL")
        m_cancelSeen = true;
}

bool PinpadScriptSim::opening(PeerLine& line) {
    std::string request;
    if (!readLine(line, request, REQUEST_WAIT_MS))
        return false;
    auto g = hold();
    m_received.push_back(request);
    m_requests.push_back(request);
    return true;
}

PinpadScriptSim::SharedStep PinpadScriptSim::sharedOf(const std::string& step) const {
    if (step == "HOLD")
        return SharedStep::awaitRelease();
    // The blank in the prefix matters: "WAIT 1500" becomes a pause of 1500 ms, while "WAITCANCEL"
    // does not match and is left to playStep.
    return step.rfind("WAIT ", 0) == 0 ? SharedStep::pause(std::atoi(step.c_str() + 5)) : SharedStep();
}

PinpadScriptSim::Go PinpadScriptSim::playStep(PeerLine& line, size_t index, const std::string& step) {
    (void)index;
    if (step == "WAITCANCEL") {
        const auto end = SimClock::now() + std::chrono::milliseconds(CANCEL_WAIT_MS);
        std::string text;
        while (SimClock::now() < end) {
            const int left = msUntil(end);
            if (!readLine(line, text, left > 0 ? left : 1))
                break;
            receivedLine(text);
            if (text == "CANCEL")
                return Go::On;
        }
        // Reached on time-out, close or stop without "CANCEL": the rest of the script is not sent.
        // Other lines that came meanwhile are recorded and do not end the wait.
        return Go::EndRun;
    }
    return line.write(step + "\n") ? Go::On : Go::EndRun;
}

// Whatever else the driver sends before it closes is recorded.
void PinpadScriptSim::closing(PeerLine& line) {
    std::string text;
    // The 500 ms count from the last line, not from the start, so a driver that goes on sending
    // keeps this loop running.
    while (readLine(line, text, 500))
        receivedLine(text);
}

std::vector<std::string> PinpadScriptSim::received() const {
    auto g = hold();
    return m_received;
}

std::vector<std::string> PinpadScriptSim::requests() const {
    auto g = hold();
    return m_requests;
}

bool PinpadScriptSim::cancelSeen() const {
    auto g = hold();
    return m_cancelSeen;
}

} // namespace pvtest
