// A scripted nlk pin pad. Over TCP it listens on 127.0.0.1 (port chosen by
// the system) and plays its script on every connection; over a serial line it
// sits at the far end of a pseudo-terminal pair (serialPath() is the address
// for the driver) and plays each script once. Frames are
// "Content-Length:<n>\n" and an n-byte JSON body. Steps:
//   awaitFrame()       waits for one frame from the driver (recorded);
//   expectFrame(parts) waits for one frame whose body holds each of the
//                      texts (a failed step when it does not or none came);
//   send(bytes)        sends the bytes as they stand (frames, parts, garbage);
//   sendFrame(body)    sends the body framed;
//   sendFrameFirst(body) sends the body framed and notes whether the driver
//                      had already sent something (sentAfterTheDriver());
//   pause(ms)          waits;
//   awaitRelease()     waits until the test calls release() (one release
//                      for each such step; the run ends at the stop);
//   close()            closes the connection (TCP; a serial line stays).
// After its steps the pin pad stays silent on the open line and keeps
// recording the frames it receives, until the driver closes or it stops.
// Every wait is bounded and ends when the simulator stops.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/support/ScriptedPeer.h"

namespace pvtest {

struct NlkStep {
    enum class Kind { AwaitFrame, Send, SendFirst, Pause, AwaitRelease, Close };
    Kind kind;
    std::string bytes;
    int ms = 0;
    std::vector<std::string> parts;  // AwaitFrame: texts the body must hold
};

class NlkSim : public ScriptedPeerOf<NlkStep> {
public:
    using Link = Line;
    using Step = NlkStep;

    static Step awaitFrame(int timeoutMs = AWAIT_MS) { return Step{Step::Kind::AwaitFrame, {}, timeoutMs, {}}; }
    static Step expectFrame(std::vector<std::string> parts, int timeoutMs = AWAIT_MS) {
        return Step{Step::Kind::AwaitFrame, {}, timeoutMs, std::move(parts)};
    }
    static Step send(std::string bytes) { return Step{Step::Kind::Send, std::move(bytes), 0, {}}; }
    static Step sendFrame(const std::string& body) { return Step{Step::Kind::Send, frame(body), 0, {}}; }
    static Step sendFrameFirst(const std::string& body) { return Step{Step::Kind::SendFirst, frame(body), 0, {}}; }
    static Step pause(int ms) { return Step{Step::Kind::Pause, {}, ms, {}}; }
    static Step awaitRelease() { return Step{Step::Kind::AwaitRelease, {}, 0, {}}; }
    static Step close() { return Step{Step::Kind::Close, {}, 0, {}}; }

    // How long awaitFrame waits by default, and a frame's bytes once begun.
    static constexpr int AWAIT_MS = 5000;
    static constexpr int FRAME_BYTE_MS = 2000;

    // "Content-Length:<bytes>\n" and the body.
    static std::string frame(const std::string& body);

    // Starts listening (TCP) or playing the script on the line (serial).
    explicit NlkSim(Link link = Link::Tcp, std::vector<Step> script = {});
    ~NlkSim() override;

    // TCP: the script of later connections. Serial: ends the script that
    // plays (once its steps are done) and plays this one.
    void setScript(std::vector<Step> script);

    Link link() const { return line(); }
    // The pseudo-terminal's path for the driver (serial only; empty for TCP).
    std::string serialPath() const { return ptyPath(); }

    // The bodies of every frame received, in order.
    std::vector<std::string> frames() const;
    // Every byte received.
    std::string received() const;
    bool waitFrames(size_t n, int timeoutMs) const;
    // A sendFrameFirst step found bytes of the driver already waiting: what
    // it sent came after the driver's request, not before it.
    bool sentAfterTheDriver() const { return m_sentAfterTheDriver.load(); }
    // Waits until every script begun has ended.
    bool waitScriptsDone(int timeoutMs) const { return waitRunsEnded(timeoutMs); }

protected:
    SharedStep sharedOf(const Step& step) const override;
    Go playStep(PeerLine& line, size_t index, const Step& step) override;
    void closing(PeerLine& line) override;
    bool readFirst(PeerLine& line, const Step& first, std::string& request) override;
    bool takes(const Step& first, const std::string& request, ScriptValues& values) const override;
    Step filled(const Step& step, const ScriptValues& values) const override;

private:
    // One frame: a header line up to its line feed, then the announced body.
    // False when nothing came within the wait or the frame was cut off.
    bool readFrame(PeerLine& line, int waitMs, std::string* bodyOut = nullptr);
    void record(const std::string& bytes);

    std::vector<std::string> m_frames;
    std::string m_received;
    std::atomic<bool> m_sentAfterTheDriver{false};
};

} // namespace pvtest
