// A scripted Ingenico pin pad for tests. It speaks the pin pad's frame (SOH,
// the body length as two bytes high byte first, the body) over a loopback
// TCP connection (127.0.0.1, port chosen by the system) or over a
// pseudo-terminal pair (the serial line), plays the steps a test gives it
// and records every frame it receives. Every wait is bounded; the simulator
// stops with the test (stop() or destruction). The line, the runs and the
// play loop are those of every scripted pin pad (ScriptedPeer).
//
// A script is a list of steps, built with IngScript:
//   expect(body)        read one frame, its body must equal body;
//   expectPrefix(text)  read one frame, its body must begin with text;
//   expectIf(pred, d)   read one frame, pred(body) must hold (d names it);
//   expectAny()         read one frame, any body;
//   send(body)          send a frame with the body (a command of the pin pad);
//   sendRaw(bytes)      send bytes as they stand (stray bytes, bad frames);
//   sendBytewise(body)  send the body's frame one byte at a time;
//   silent(ms)          send and read nothing for ms;
//   hold()              wait for the test's release (release());
//   close()             end the connection (over the pty: end the script).
// An expect step that sees no whole frame within its wait ends the script;
// a body that does not match is recorded as a failure and the script goes on.
// After the last step the simulator goes on recording frames until the
// other side closes or the simulator stops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testing/support/ScriptedPeer.h"

namespace pvtest {

struct IngStep {
    enum class Kind { Expect, ExpectPrefix, ExpectIf, ExpectAny, Send, SendRaw, SendBytewise, Silent, Close, Hold };
    Kind kind = Kind::ExpectAny;
    std::string bytes;
    int ms = 0;
    std::function<bool(const std::string&)> pred;
};

class IngScript {
public:
    // How long an expect step waits for a frame by default.
    static constexpr int EXPECT_WAIT_MS = 5000;

    IngScript& expect(std::string body, int waitMs = EXPECT_WAIT_MS);
    IngScript& expectPrefix(std::string prefix, int waitMs = EXPECT_WAIT_MS);
    IngScript& expectIf(std::function<bool(const std::string&)> pred, std::string description,
                        int waitMs = EXPECT_WAIT_MS);
    IngScript& expectAny(int waitMs = EXPECT_WAIT_MS);
    IngScript& send(std::string body);
    IngScript& sendRaw(std::string bytes);
    IngScript& sendBytewise(std::string body, int intervalMs = 2);
    IngScript& silent(int ms);
    IngScript& hold();
    IngScript& close();
    // A command and the answer it must get: send(body), expect(answer).
    IngScript& exchange(std::string body, std::string answer, int waitMs = EXPECT_WAIT_MS);

    const std::vector<IngStep>& steps() const { return m_steps; }

private:
    std::vector<IngStep> m_steps;
};

class IngenicoSim : public ScriptedPeerOf<IngStep> {
public:
    // The frame of a body; the header of a frame announcing len bytes.
    static std::string frame(const std::string& body);
    static std::string header(size_t len);

    // Tcp: listens at once and plays the script on every connection.
    // Pty: opens the pair; the script starts with start().
    explicit IngenicoSim(Line line, IngScript script = {});
    ~IngenicoSim() override;

    // The script of the next connection (Tcp) or of the next start (Pty).
    void setScript(IngScript script) { setSteps(script.steps()); }
    // Several scripts: each request plays the first whose first step takes
    // its opening frame ("expect" with the values of ScriptValues.h, or
    // "any"); one that none takes fails and is played otherwise.
    using Named = NamedScript;
    static Named named(std::string name, const IngScript& script) { return Named{std::move(name), script.steps()}; }
    // Pty only: plays the script on a thread of its own (a second start
    // waits for the first script to end).
    void start() { startPty(false); }

    // Bodies of every frame received, in order.
    std::vector<std::string> frames() const;
    size_t frameCount() const;
    // True once the given number of frames arrived within the time-out.
    bool waitFrames(size_t n, int timeoutMs) const;

protected:
    SharedStep sharedOf(const IngStep& step) const override;
    Go playStep(PeerLine& line, size_t index, const IngStep& step) override;
    void closing(PeerLine& line) override;
    bool readFirst(PeerLine& line, const IngStep& first, std::string& request) override;
    bool takes(const IngStep& first, const std::string& request, ScriptValues& values) const override;
    IngStep filled(const IngStep& step, const ScriptValues& values) const override;

private:
    // One whole frame within the wait (stray bytes before SOH are dropped);
    // false when none came whole.
    bool readFrame(PeerLine& line, int waitMs, std::string& body);

    std::vector<std::string> m_frames;
};

} // namespace pvtest
