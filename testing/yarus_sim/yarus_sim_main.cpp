// yarus_sim: a scripted Yarus P2100 pin pad as a program. It listens on
// 127.0.0.1, prints the port it took as its first line, and plays its script
// to every connection until SIGINT or SIGTERM. A command of the library is
// a two-byte count, high byte first, and that many bytes.
#include <memory>
#include <string>
#include <vector>

#include "testing/support/CaptureLogger.h"
#include "testing/support/ScriptedPeer.h"
#include "testing/support/SimProgram.h"

namespace {

namespace sp = pvtest::simprog;

const char* const kUsage =
    "usage: yarus_sim [--script FILE] [--idle SECONDS]\n"
    "\n"
    "  --script FILE   the steps to play to each connection, one a line: \"any\" (read one\n"
    "                  command), \"expect BYTES\" (read one command, the bytes after its\n"
    "                  count must be these), \"send BYTES\" (sent as they stand),\n"
    "                  \"silent MS\", \"close\"; \\xHH stands for that byte; blank lines and\n"
    "                  lines starting with '#' are skipped; the connection is closed after\n"
    "                  the last step; default: any command, answered with 7 bytes\n"
    "  --idle SECONDS  stop after so long without a connection (default 0: never)\n"
    "\n"
    "Listens on 127.0.0.1 with a port the system chooses, prints that port as its first\n"
    "line and runs until SIGINT or SIGTERM. Each command received (in hex) and every step\n"
    "that failed are printed on standard error.\n"
    "The exit status is 1 when a step of the script went wrong, otherwise 0.\n";

constexpr int kReadWaitMs = 5000;

struct Step {
    enum Kind { Any, Expect, Send, Silent, Close } kind = Any;
    std::string bytes;
    int ms = 0;
};

// The pin pad: each connection plays the steps, then is closed. What the
// connections report (the commands received, the steps that failed) is one
// journal, in order.
class YarusSim : public pvtest::ScriptedPeerOf<Step> {
public:
    explicit YarusSim(std::vector<Step> script) : ScriptedPeerOf(Line::Tcp, Options{true, false}) {
        setSteps(std::move(script));
        open();
    }
    ~YarusSim() override { stop(); }
    std::vector<std::string> journal() const {
        auto g = hold();
        return m_journal;
    }

protected:
    SharedStep sharedOf(const Step& s) const override {
        return SharedStep::byKind(s.kind, Step::Silent, Step::Close, s.ms);
    }
    Go playStep(pvtest::PeerLine& line, size_t index, const Step& s) override {
        switch (s.kind) {
        case Step::Any:
        case Step::Expect: {
            const std::string body = readCommand(line);
            if (body.empty()) {
                fail(index, "no whole command");
                return Go::EndRun;
            }
            note("command " + pvtest::hexOf(body));
            if (s.kind == Step::Expect && body != s.bytes)
                fail(index, "expected " + pvtest::hexOf(s.bytes));
            return Go::On;
        }
        default:  // Send
            if (!line.write(s.bytes))
                fail(index, "not sent");
            return Go::On;
        }
    }
    void closing(pvtest::PeerLine& line) override { line.close(); }

private:
    // One command: the count and its bytes; empty when none came whole.
    static std::string readCommand(pvtest::PeerLine& line) {
        const std::string count = line.read(2, kReadWaitMs);
        if (count.size() < 2)
            return std::string();
        const size_t n = static_cast<unsigned char>(count[0]) * 256u + static_cast<unsigned char>(count[1]);
        const std::string body = line.read(n, kReadWaitMs);
        return body.size() == n ? body : std::string();
    }
    void note(const std::string& text) {
        auto g = hold();
        m_journal.push_back(text);
    }

    std::vector<std::string> m_journal;
};

bool addStep(const sp::ScriptLine& l, std::vector<Step>& out) {
    Step s;
    long ms = 0;
    if (l.word == "any" && l.rest.empty()) {
        s.kind = Step::Any;
    } else if (l.word == "expect") {
        s.kind = Step::Expect;
        s.bytes = l.rest;
    } else if (l.word == "send") {
        s.kind = Step::Send;
        s.bytes = l.rest;
    } else if (l.word == "silent" && sp::number(l.rest, 0, 9999999, &ms)) {
        s.kind = Step::Silent;
        s.ms = static_cast<int>(ms);
    } else if (l.word == "close" && l.rest.empty()) {
        s.kind = Step::Close;
    } else {
        return false;
    }
    out.push_back(s);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Any command, answered with a short block of the same form.
    return sp::run<YarusSim, std::vector<Step>>(
        argc, argv,
        {"yarus_sim", kUsage,
         {Step{Step::Any, {}, 0}, Step{Step::Send, std::string("\x00\x05\x96\xF2\x27\x01\x30", 7), 0}}, addStep,
         [](const std::vector<Step>& s) { return std::make_unique<YarusSim>(s); },
         [](const YarusSim& sim) { return sim.failures(); }, [](const YarusSim& sim) { return sim.journal(); },
         "byte(s)",
         [](const YarusSim& sim) { return sim.bytesReceived(); }});
}
