// What every scripted pin pad of the tests stands on: the line it plays over
// (a loopback TCP listener on 127.0.0.1 with a port the system chooses, the
// script played on every connection, or a pseudo-terminal pair, the serial
// line, the script played on each start), the counts of runs and the failed
// steps, and the play loop of a run: an opening, the steps in order, then
// what the pin pad does after its steps; or, with several scripts, the one
// that the device's first message chooses. Over a served pseudo-terminal the
// script plays each time the device sends, as a pin pad on a serial line
// serves request after request. A pin-pad family adds its framing
// only: how it reads what the device sends and how it plays each kind of its
// steps. Every wait is bounded and ends when the peer stops.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "testing/support/ScriptValues.h"

namespace pvtest {

class PtyPeer;
class TcpPeer;

using SimClock = std::chrono::steady_clock;

// Milliseconds until end (0 once it has passed).
int msUntil(SimClock::time_point end);
// The bytes as text: printable ASCII as it stands, every other byte and the
// backslash as "\xHH".
std::string printableBytes(const std::string& bytes);

// One line to the device under test, as a script sees it.
class PeerLine {
public:
    virtual ~PeerLine() = default;
    // n bytes, or fewer when the time-out passes first, the line ends or the
    // peer stops.
    virtual std::string read(size_t n, int timeoutMs) = 0;
    // What arrives within the time-out, at most n bytes; empty on time-out,
    // end or stop.
    virtual std::string readSome(size_t n, int timeoutMs) = 0;
    virtual bool write(const std::string& bytes) = 0;
    // Ends the connection (over a pseudo-terminal: the script's use of it).
    virtual void close() = 0;
    // Closed, closed by the device, or the peer stops.
    virtual bool ended() const = 0;
    // The peer stops.
    virtual bool stopping() const = 0;
    // Bytes from the driver already wait to be read (TCP; false elsewhere).
    virtual bool inputWaiting() const { return false; }

    // Whether the steps go no further: the line ended, or for a pin pad whose
    // steps outlast the device's close, the peer stops.
    bool stepsOver() const { return m_clientEndsSteps ? ended() : stopping(); }
    // Waits ms, less when the steps are over.
    void pause(int ms);
    // Skips what arrives until one of the bytes in wanted (given in found);
    // false when the line ends or end passes first. Reads in short slices, so
    // an end of the line is seen at once.
    bool skipTo(SimClock::time_point end, std::string_view wanted, char& found);

    // Bytes a framing read past the item it wanted, kept for its next read.
    std::string held;

protected:
    explicit PeerLine(bool clientEndsSteps) : m_clientEndsSteps(clientEndsSteps) {}

private:
    bool m_clientEndsSteps;
};

class ScriptedPeer {
public:
    // Pty: the script plays on each start(). PtyServed: on a pseudo-terminal
    // too, the script plays whenever the device sends while no run plays; a
    // run ends SERVE_QUIET_MS after its steps once nothing more comes.
    enum class Line { Tcp, Pty, PtyServed };
    static constexpr int SERVE_QUIET_MS = 300;

    struct Options {
        // The TCP listener keeps the bytes it received (otherwise counts them).
        bool keepData = true;
        // The device's close ends the steps and the pauses; otherwise only a
        // stop does.
        bool clientEndsSteps = true;
    };

    virtual ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // Ends the script, the connection and the listener.
    void stop();

    Line line() const { return m_line; }
    // Tcp: the port listened on (0 over the pseudo-terminal).
    uint16_t port() const;
    // Pty, PtyServed: the path the device under test opens (a "tty" link to
    // the slave).
    std::string ptyPath() const;
    // False when the line could not be set up.
    bool ok() const;

    // Runs begun: connections whose script began (Tcp), starts (Pty), the
    // requests the device began (PtyServed).
    int runs() const;
    // TCP connections accepted, and those finished (0 over the pty).
    int connections() const;
    bool waitFinished(int n, int timeoutMs) const;
    // Bytes received over TCP (0 over the pty).
    size_t bytesReceived() const;
    // Failed steps ("step N: ..."), in order.
    std::vector<std::string> failures() const;
    // With several scripts: the script each request got ("request N:
    // NAME"), in order.
    std::vector<std::string> choices() const;
    // True once every run begun has played its steps (and at least one ran).
    bool waitScriptDone(int timeoutMs) const;
    // True once every run begun has ended.
    bool waitRunsEnded(int timeoutMs) const;
    // A run whose step went wrong closes the line at once, so that nothing
    // the script holds for later (an approval) reaches the device after a
    // request it did not expect. Off by default: a test may want to see
    // what the device does next.
    void setCloseOnFailure(bool on) { m_closeOnFailure = on; }
    // Lets the next step that waits for the test go on (one release for each
    // such step, in the order the runs come to them).
    void release();
    // Lets every step that waits for the test, now or later, go on.
    void releaseAll();
    // True once a step has come to wait for the test.
    bool waitHeld(int timeoutMs) const;
    // How long a step waits for the test's release at most.
    static constexpr int RELEASE_WAIT_MS = 60000;

protected:
    ScriptedPeer(Line line, Options options);

    // Opens the line: Tcp listens (the script plays on each connection), Pty
    // opens the pair, PtyServed opens it and serves it. The family's
    // constructor calls it last.
    void open();
    // Pty: plays a run on a thread of its own. With endOlder the run that
    // plays is ended first; otherwise a start waits for it to end.
    void startPty(bool endOlder);
    // PtyServed: the thread that plays a run each time the device sends.
    void servePty();

    // One run over the line.
    virtual void playRun(PeerLine& line) = 0;

    void fail(size_t step, const std::string& text);
    // Records the script the next request got; a request that none took is
    // a failure too ("request N: no script takes ...").
    void chose(const std::string& name);
    void choseNone(const std::string& request, const std::string& answered);
    size_t failureCount() const;
    bool closeOnFailure() const { return m_closeOnFailure; }
    // Marks the steps of a run played.
    void stepsPlayed();
    // The lock of the family's records; changed() wakes the waits.
    std::unique_lock<std::mutex> hold() const { return std::unique_lock<std::mutex>(m_lock); }
    void changed() const;
    // Waits for the test's release (false when the peer stops first, or
    // RELEASE_WAIT_MS passes).
    bool waitReleased();
    // Waits until pred() holds (under the lock) or the peer stops; pred().
    template <class Pred>
    bool waitFor(Pred pred, int timeoutMs) const {
        std::unique_lock<std::mutex> g(m_lock);
        m_cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return pred() || m_stop.load(); });
        return pred();
    }

private:
    class TcpLine;
    class PtyLine;

    Line m_line;
    Options m_options;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_closeOnFailure{false};
    std::atomic<int> m_ptyRun{0};
    // The served run whose steps are over.
    std::atomic<int> m_ptyStepsDone{0};
    std::unique_ptr<TcpPeer> m_tcp;
    std::unique_ptr<PtyPeer> m_pty;
    std::thread m_ptyThread;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_cv;
    std::vector<std::string> m_failures;
    std::vector<std::string> m_choices;
    int m_runs = 0;
    int m_stepsPlayed = 0;
    int m_runsEnded = 0;
    int m_releaseWaits = 0;
    int m_releases = 0;
    bool m_releasedAll = false;
};

// A scripted peer that plays a list of steps of its family. The steps every
// family has, the pause and the close, the loop plays itself.
template <class Step>
class ScriptedPeerOf : public ScriptedPeer {
protected:
    // After a step: go on, end the steps (then what follows them), or end
    // the run.
    enum class Go { On, EndSteps, EndRun };

    // A step as one of the shared ones: a pause of ms, a wait for the test's
    // release, the close of the line (the steps end), or the family's own.
    struct SharedStep {
        enum class What { Own, Pause, AwaitRelease, Close } what = What::Own;
        int ms = 0;
        static SharedStep pause(int ms) { return {What::Pause, ms}; }
        static SharedStep awaitRelease() { return {What::AwaitRelease, 0}; }
        static SharedStep close() { return {What::Close, 0}; }
        // For a family whose steps name their kind: a pause of ms when the
        // step is of the pause kind, the close when of the close kind.
        template <class Kind>
        static SharedStep byKind(Kind kind, Kind pauseKind, Kind closeKind, int ms) {
            if (kind == pauseKind)
                return pause(ms);
            return kind == closeKind ? close() : SharedStep();
        }
    };

    ScriptedPeerOf(Line line, Options options) : ScriptedPeer(line, options) {}

    void setSteps(std::vector<Step> steps) {
        auto g = hold();
        m_steps = std::move(steps);
    }

    // Before the steps (a request to read first); false ends the run.
    virtual bool opening(PeerLine& line) {
        (void)line;
        return true;
    }
    // Which shared step the step is, if any.
    virtual SharedStep sharedOf(const Step& step) const = 0;
    // Plays a step of the family's own.
    virtual Go playStep(PeerLine& line, size_t index, const Step& step) = 0;
    // After the steps (keep recording, close).
    virtual void closing(PeerLine& line) = 0;

public:
    // Several scripts, each with its name: every run plays the first whose
    // first step takes what the device sends first (its values filled into
    // the later steps); a request none takes fails, and gets otherwise
    // (whose first step is left out when it is one that takes the request)
    // or, without one, the close of the line.
    struct NamedScript {
        std::string name;
        std::vector<Step> steps;
    };
    void setScripts(std::vector<NamedScript> scripts, NamedScript otherwise) {
        auto g = hold();
        m_scripts = std::move(scripts);
        m_otherwise = std::move(otherwise);
    }

protected:
    // For a choice among scripts: reads what the first step would (false,
    // after recording why, when nothing came); whether a first step takes
    // it, with its values; a step with the values filled in.
    virtual bool readFirst(PeerLine& line, const Step& first, std::string& request) {
        (void)line;
        (void)first;
        (void)request;
        return false;
    }
    virtual bool takes(const Step& first, const std::string& request, ScriptValues& values) const {
        (void)first;
        (void)request;
        (void)values;
        return false;
    }
    virtual Step filled(const Step& step, const ScriptValues& values) const {
        (void)values;
        return step;
    }

    void playRun(PeerLine& line) override {
        std::vector<Step> steps;
        std::vector<NamedScript> scripts;
        NamedScript otherwise;
        {
            auto g = hold();
            steps = m_steps;
            scripts = m_scripts;
            otherwise = m_otherwise;
        }
        if (!opening(line))
            return;
        size_t from = 0;
        if (!scripts.empty()) {
            if (!chooseSteps(line, scripts, otherwise, steps)) {
                stepsPlayed();
                return;
            }
            // The chosen steps begin with the one that took the request.
            from = 1;
        }
        Go go = Go::On;
        for (size_t i = from; i < steps.size() && go == Go::On && !line.stepsOver(); ++i) {
            const SharedStep shared = sharedOf(steps[i]);
            if (shared.what == SharedStep::What::Pause) {
                line.pause(shared.ms);
            } else if (shared.what == SharedStep::What::AwaitRelease) {
                if (!waitReleased())
                    go = Go::EndRun;
            } else if (shared.what == SharedStep::What::Close) {
                line.close();
                go = Go::EndSteps;
            } else {
                const size_t failedBefore = closeOnFailure() ? failureCount() : 0;
                go = playStep(line, i + 1, steps[i]);
                if (closeOnFailure() && failureCount() > failedBefore) {
                    line.close();
                    go = Go::EndRun;
                }
            }
        }
        stepsPlayed();
        if (go != Go::EndRun)
            closing(line);
    }

private:
    // The steps of the script the request takes (its first step played
    // already); false when the run ends here.
    bool chooseSteps(PeerLine& line, const std::vector<NamedScript>& scripts, const NamedScript& otherwise,
                     std::vector<Step>& steps) {
        std::string request;
        if (scripts.front().steps.empty() || !readFirst(line, scripts.front().steps.front(), request))
            return false;
        for (const NamedScript& s : scripts) {
            ScriptValues values;
            if (s.steps.empty() || !takes(s.steps.front(), request, values))
                continue;
            chose(s.name);
            steps.clear();
            for (const Step& step : s.steps)
                steps.push_back(filled(step, values));
            return true;
        }
        choseNone(request, otherwise.steps.empty() ? std::string() : otherwise.name);
        if (otherwise.steps.empty()) {
            line.close();
            return false;
        }
        // The steps are played from the second on: a first step that takes
        // the request stands for the read already done, any other is put
        // before it to be played.
        ScriptValues values;
        steps = otherwise.steps;
        if (!takes(otherwise.steps.front(), request, values))
            steps.insert(steps.begin(), otherwise.steps.front());
        return true;
    }

    std::vector<NamedScript> m_scripts;
    NamedScript m_otherwise;
    std::vector<Step> m_steps;
};

} // namespace pvtest
