/*
 * Plays the pin pad's side of a scripted talk: takes length-prefixed frames off a line, checks
 * them against the script and writes the scripted answers. The base class calls the overrides here
 * to match an opening request, fill its values into the steps and play them. Opening requests,
 * awaited steps and the silent tail all read through readFrame, so their bytes and whole bodies
 * land in the same two logs. Additions to those logs are made under hold() and followed by
 * changed().
 */
#include "testing/nlk_sim/NlkSim.h"

#include <cstdlib>

namespace pvtest {

std::string NlkSim::frame(const std::string& body) {
    return "Content-Length:" + std::to_string(body.size()) + "\n" + body;
}

// The steps go on while the driver closes; only a stop ends them.
NlkSim::NlkSim(Link link, std::vector<Step> script) : ScriptedPeerOf(link, Options{true, false}) {
    open();
    setScript(std::move(script));
}

NlkSim::~NlkSim() {
    // Stops here, not in the base, because a running script still calls this class's overrides and
    // writes its members.
    stop();
}

void NlkSim::setScript(std::vector<Step> script) {
    setSteps(std::move(script));
    // The pseudo-terminal plays on a script thread, one script at a time.
    startPty(true);
}

void NlkSim::record(const std::string& bytes) {
    {
        auto g = hold();
        m_received.append(bytes);
    }
    changed();
}

bool NlkSim::readFrame(PeerLine& line, int waitMs, std::string* bodyOut) {
    std::string header;
    const auto until = SimClock::now() + std::chrono::milliseconds(waitMs);
    while (true) {
        if (line.ended())
            return false;
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - SimClock::now()).count());
        // waitMs bounds only the wait for the first byte, cut into slices of at most 100 ms so
        // that an ended line is noticed; 250 ms gives about 100, 100 and 50. After that each byte
        // has its own FRAME_BYTE_MS.
        const int slice = header.empty() ? (left < 100 ? left : 100) : FRAME_BYTE_MS;
        if (header.empty() && left <= 0)
            return false;
        // Reading byte by byte keeps the body's first bytes out of the header.
        const std::string b = line.readSome(1, slice > 0 ? slice : 1);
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
    // Only the number after the colon counts, not the header's name; without a colon n is 0 and
    // the frame is refused.
    const size_t colon = header.find(':');
    const long n = colon == std::string::npos ? 0 : std::strtol(header.c_str() + colon + 1, nullptr, 10);
    if (n <= 0 || n > 65536)
        return false;
    std::string body;
    while (body.size() < static_cast<size_t>(n)) {
        // The limit applies to each piece, not the whole body. A body cut short stays in
        // m_received but never reaches m_frames.
        const std::string part = line.readSome(static_cast<size_t>(n) - body.size(), FRAME_BYTE_MS);
        if (part.empty())
            return false;
        record(part);
        body.append(part);
    }
    {
        auto g = hold();
        m_frames.push_back(body);
    }
    changed();
    if (bodyOut != nullptr)
        *bodyOut = body;
    return true;
}

NlkSim::SharedStep NlkSim::sharedOf(const Step& step) const {
    if (step.kind == Step::Kind::AwaitRelease)
        return SharedStep::awaitRelease();
    return SharedStep::byKind(step.kind, Step::Kind::Pause, Step::Kind::Close, step.ms);
}

NlkSim::Go NlkSim::playStep(PeerLine& line, size_t index, const Step& step) {
    switch (step.kind) {
        case Step::Kind::AwaitFrame: {
            std::string body;
            if (!readFrame(line, step.ms, &body)) {
                // Only a step with parts reports the missing frame; a plain awaitFrame ends the
                // run quietly. A frame with the wrong text fails the step, yet the run goes on.
                if (!step.parts.empty())
                    fail(index, "no whole frame within " + std::to_string(step.ms) + " ms");
                return Go::EndRun;
            }
            for (const std::string& part : step.parts) {
                if (body.find(part) == std::string::npos) {
                    fail(index, "expected a frame holding \"" + part + "\", got \"" + body + "\"");
                    break;
                }
            }
            return Go::On;
        }
        case Step::Kind::SendFirst:
            // Checked before the write, so a reply to this very frame cannot count. Once set, the
            // flag stays set.
            if (line.inputWaiting())
                m_sentAfterTheDriver = true;
            return line.write(step.bytes) ? Go::On : Go::EndRun;
        case Step::Kind::Send:
            return line.write(step.bytes) ? Go::On : Go::EndRun;
        default:
            return Go::On;
    }
}

// A request chooses its script by the frame it opens with.
bool NlkSim::readFirst(PeerLine& line, const Step& first, std::string& request) {
    if (readFrame(line, first.ms, &request))
        return true;
    fail(1, "no whole frame within " + std::to_string(first.ms) + " ms");
    return false;
}

bool NlkSim::takes(const Step& first, const std::string& request, ScriptValues& values) const {
    if (first.kind != Step::Kind::AwaitFrame)
        return false;
    // A first step without parts takes any request.
    for (const std::string& part : first.parts)
        if (!findValues(part, request, values))
            return false;
    return true;
}

NlkSim::Step NlkSim::filled(const Step& step, const ScriptValues& values) const {
    Step out = step;
    out.bytes = fillValues(step.bytes, values);
    // A frame keeps its length right: its body is filled in and framed anew.
    const std::string head = "Content-Length:";
    const size_t eol = step.bytes.find('\n');
    if ((step.kind == Step::Kind::Send || step.kind == Step::Kind::SendFirst) && step.bytes.rfind(head, 0) == 0 &&
        eol != std::string::npos) {
        const std::string body = step.bytes.substr(eol + 1);
        // With @AMOUNT@ filled as 1500, "Content-Length:8" becomes "Content-Length:4". Bytes whose
        // length was wrong from the start keep their header as written.
        if (frame(body) == step.bytes)
            out.bytes = frame(fillValues(body, values));
    }
    for (std::string& part : out.parts)
        part = fillValues(part, values);
    return out;
}

// Silent from here on; frames that still come are recorded.
void NlkSim::closing(PeerLine& line) {
    while (!line.ended())
        readFrame(line, 200);
}

std::vector<std::string> NlkSim::frames() const {
    auto g = hold();
    return m_frames;
}

std::string NlkSim::received() const {
    auto g = hold();
    return m_received;
}

bool NlkSim::waitFrames(size_t n, int timeoutMs) const {
    // m_frames is never emptied, so n counts from construction, across connections and scripts.
    return waitFor([this, n] { return m_frames.size() >= n; }, timeoutMs);
}

} // namespace pvtest
