/*
 * Builds scripts of pin-pad steps and plays them to the other side, framing what is sent and
 * checking what is read. The builder calls append steps; the constructor hands them to the base
 * class and opens the line, and playing then comes back through the overrides here. Incoming
 * frames pass through readFrame, which records their bodies under the lock that frames() and
 * frameCount() also take, so a test can look on while a script runs. With several scripts,
 * readFirst reads the opening frame, takes tests a script's first step against it, and filled puts
 * the values found into steps.
 */
#include "testing/ingenico_sim/IngenicoSim.h"

namespace pvtest {

namespace {

constexpr char SOH = 0x01;
// How long the recording after the script waits for each further frame.
constexpr int TRAIL_WAIT_MS = 200;

} // namespace

// ---------------------------------------------------------------- script

IngScript& IngScript::expect(std::string body, int waitMs) {
    // The wait covers the whole frame, not its first byte. As the first step of a named script the
    // body may hold names such as @AMOUNT@, which takes matches against the request.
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

// For this kind, bytes holds the description used in the failure text and not data to compare. An
// empty pred counts as a mismatch.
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

// The step keeps the bare body; the header is made when the step is played, because filled may
// change the length by putting values in.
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

// Here ms is the pause between two bytes, not a wait for a frame as in the expect steps.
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

IngScript& IngScript::hold() {
    IngStep s;
    s.kind = IngStep::Kind::Hold;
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
    // Adds two steps, and both count in the numbers of failures: after an opening expectAny, the
    // answer of the first exchange is step 3.
    send(std::move(body));
    return expect(std::move(answer), waitMs);
}

// ---------------------------------------------------------------- simulator

std::string IngenicoSim::frame(const std::string& body) {
    return header(body.size()) + body;
}

std::string IngenicoSim::header(size_t len) {
    std::string h(3, '\0');
    h[0] = SOH;
    // The high byte goes first: 300 is 0x012C and gives 01 2C. Two bytes hold at most 65535, and
    // higher bits are cut off, so 65536 announces 0.
    h[1] = static_cast<char>((len >> 8) & 0xFF);
    h[2] = static_cast<char>(len & 0xFF);
    return h;
}

IngenicoSim::IngenicoSim(Line line, IngScript script) : ScriptedPeerOf(line, Options{}) {
    // The script has to be set before open(), since a TCP line may get a connection as soon as it
    // listens.
    setScript(std::move(script));
    open();
}

IngenicoSim::~IngenicoSim() {
    // Stops the play while this class is still whole: the play uses its overrides and m_frames,
    // which are gone by the time the base destructor runs.
    stop();
}

bool IngenicoSim::readFrame(PeerLine& line, int waitMs, std::string& body) {
    // One deadline serves the start byte, the length and the body. With a wait of 300 ms and a
    // start byte after 200, the rest has 100 ms left.
    const auto end = SimClock::now() + std::chrono::milliseconds(waitMs);
    char start = 0;
    if (!line.skipTo(end, std::string_view(&SOH, 1), start))
        return false;
    const std::string len = line.read(2, msUntil(end));
    if (len.size() != 2)
        return false;
    // The casts keep bytes above 0x7F from turning negative; 01 2C gives 256 + 44 = 300.
    const size_t n = (static_cast<unsigned char>(len[0]) << 8) | static_cast<unsigned char>(len[1]);
    // A length of 0 is a whole frame with an empty body, so nothing more is read. A body cut short
    // is neither recorded nor reported as a frame.
    body = n > 0 ? line.read(n, msUntil(end)) : std::string();
    if (body.size() != n)
        return false;
    {
        // The inner block ends the lock before changed() is called, and by then the new frame is
        // already in the list.
        auto g = hold();
        m_frames.push_back(body);
    }
    changed();
    return true;
}

IngenicoSim::SharedStep IngenicoSim::sharedOf(const IngStep& step) const {
    // Hold, Silent and Close are turned into steps of the base class, which is why playStep has no
    // case for them. Other kinds are left to playStep.
    if (step.kind == IngStep::Kind::Hold)
        return SharedStep::awaitRelease();
    return SharedStep::byKind(step.kind, IngStep::Kind::Silent, IngStep::Kind::Close, step.ms);
}

IngenicoSim::Go IngenicoSim::playStep(PeerLine& line, size_t index, const IngStep& step) {
    switch (step.kind) {
    case IngStep::Kind::Expect:
    case IngStep::Kind::ExpectPrefix:
    case IngStep::Kind::ExpectIf:
    case IngStep::Kind::ExpectAny: {
        std::string body;
        if (!readFrame(line, step.ms, body)) {
            fail(index, "no whole frame within " + std::to_string(step.ms) + " ms");
            return Go::EndSteps;
        }
        // compare cuts its range to the body's length, so a body shorter than the prefix is a
        // mismatch: "O" does not begin with "OK".
        if (step.kind == IngStep::Kind::Expect && body != step.bytes)
            fail(index, "expected \"" + printableBytes(step.bytes) + "\", got \"" + printableBytes(body) + "\"");
        else if (step.kind == IngStep::Kind::ExpectPrefix && body.compare(0, step.bytes.size(), step.bytes) != 0)
            fail(index, "expected a body beginning \"" + printableBytes(step.bytes) + "\", got \"" +
                            printableBytes(body) + "\"");
        else if (step.kind == IngStep::Kind::ExpectIf && !(step.pred && step.pred(body)))
            fail(index, "expected " + step.bytes + ", got \"" + printableBytes(body) + "\"");
        return Go::On;
    }
    case IngStep::Kind::Send:
        line.write(frame(step.bytes));
        return Go::On;
    case IngStep::Kind::SendRaw:
        line.write(step.bytes);
        return Go::On;
    case IngStep::Kind::SendBytewise: {
        const std::string f = frame(step.bytes);
        // Stops early once the line has ended. The pause falls between bytes and not after the
        // last: the 5-byte frame of "OK" at 2 ms has four pauses.
        for (size_t i = 0; i < f.size() && !line.ended(); ++i) {
            line.write(f.substr(i, 1));
            if (i + 1 < f.size())
                line.pause(step.ms);
        }
        return Go::On;
    }
    default:
        return Go::On;
    }
}

bool IngenicoSim::readFirst(PeerLine& line, const IngStep& first, std::string& request) {
    if (readFrame(line, first.ms, request))
        return true;
    // The opening frame belongs to the script's first step, hence the fixed number 1.
    fail(1, "no whole frame within " + std::to_string(first.ms) + " ms");
    return false;
}

bool IngenicoSim::takes(const IngStep& first, const std::string& request, ScriptValues& values) const {
    // Only Expect collects values from the request; the other kinds leave values as they are. A
    // script that begins with a step that reads no frame takes no request.
    switch (first.kind) {
    case IngStep::Kind::Expect:
        return matchValues(first.bytes, request, values);
    case IngStep::Kind::ExpectPrefix:
        return request.compare(0, first.bytes.size(), first.bytes) == 0;
    case IngStep::Kind::ExpectIf:
        return first.pred && first.pred(request);
    case IngStep::Kind::ExpectAny:
        return true;
    default:
        return false;
    }
}

IngStep IngenicoSim::filled(const IngStep& step, const ScriptValues& values) const {
    // Works on a copy, so the stored script keeps its names for the next request.
    IngStep out = step;
    out.bytes = fillValues(step.bytes, values);
    return out;
}

// Keeps recording what else arrives.
void IngenicoSim::closing(PeerLine& line) {
    std::string body;
    // A quiet spell does not end the loop, only the end of the line does; the short wait sets how
    // often that is looked at.
    while (!line.ended())
        readFrame(line, TRAIL_WAIT_MS, body);
}

std::vector<std::string> IngenicoSim::frames() const {
    auto g = hold();
    return m_frames;
}

size_t IngenicoSim::frameCount() const {
    auto g = hold();
    return m_frames.size();
}

bool IngenicoSim::waitFrames(size_t n, int timeoutMs) const {
    // Frames recorded before the call count too, so a test may call this after they have arrived.
    return waitFor([this, n] { return m_frames.size() >= n; }, timeoutMs);
}

} // namespace pvtest
