// yarus_sim: a scripted Yarus P2100 pin pad as a program. It listens on
// 127.0.0.1, prints the port it took as its first line, and plays its script
// to every connection until SIGINT or SIGTERM. A command of the library is
// a two-byte count, high byte first, and that many bytes.
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/support/CaptureLogger.h"
#include "testing/support/SimProgram.h"
#include "testing/support/TcpPeer.h"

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
    "that failed are printed on standard error.\n";

constexpr int kReadWaitMs = 5000;

struct Step {
    enum Kind { Any, Expect, Send, Silent, Close } kind = Any;
    std::string bytes;
    int ms = 0;
};

// What the connections report, for the main thread.
struct Journal {
    std::mutex lock;
    std::vector<std::string> lines;
    void add(const std::string& line) {
        std::lock_guard<std::mutex> g(lock);
        lines.push_back(line);
    }
    std::vector<std::string> copy() {
        std::lock_guard<std::mutex> g(lock);
        return lines;
    }
};

// One command: the count and its bytes; empty when none came whole.
std::string readCommand(pvtest::TcpPeer::Conn& c) {
    const std::string count = c.readExact(2, kReadWaitMs);
    if (count.size() < 2)
        return std::string();
    const size_t n = static_cast<unsigned char>(count[0]) * 256u + static_cast<unsigned char>(count[1]);
    const std::string body = c.readExact(n, kReadWaitMs);
    return body.size() == n ? body : std::string();
}

void play(pvtest::TcpPeer::Conn& c, const std::vector<Step>& script, Journal& journal) {
    for (size_t i = 0; i < script.size() && !c.stopping(); ++i) {
        const Step& s = script[i];
        const std::string where = "step " + std::to_string(i + 1) + ": ";
        switch (s.kind) {
        case Step::Any:
        case Step::Expect: {
            const std::string body = readCommand(c);
            if (body.empty()) {
                journal.add(where + "no whole command");
                return;
            }
            journal.add("command " + pvtest::hexOf(body));
            if (s.kind == Step::Expect && body != s.bytes)
                journal.add(where + "expected " + pvtest::hexOf(s.bytes));
            break;
        }
        case Step::Send:
            if (!c.write(s.bytes))
                journal.add(where + "not sent");
            break;
        case Step::Silent: {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.ms);
            while (!c.stopping() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            break;
        }
        case Step::Close:
            c.close();
            return;
        }
    }
    c.close();
}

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
    sp::Options opts;
    opts.name = "yarus_sim";
    opts.usage = kUsage;
    // Any command, answered with a short block of the same form.
    std::vector<Step> script = {Step{Step::Any, {}, 0},
                                Step{Step::Send, std::string("\x00\x05\x96\xF2\x27\x01\x30", 7), 0}};
    const int rc = sp::prepare(
        argc, argv, opts, [&] { script.clear(); }, [&](const sp::ScriptLine& l) { return addStep(l, script); });
    if (rc >= 0)
        return rc;

    auto journal = std::make_shared<Journal>();
    pvtest::TcpPeer peer([script, journal](pvtest::TcpPeer::Conn& c) { play(c, script, *journal); });
    if (peer.port() == 0) {
        std::fputs("yarus_sim: cannot listen on 127.0.0.1\n", stderr);
        return 1;
    }
    size_t shown = 0;
    return sp::serve(opts, std::to_string(peer.port()),
                     {[&] { return static_cast<size_t>(peer.connections()) + peer.bytesReceived(); },
                      [&] { sp::reportNew(opts.name, journal->copy(), &shown); }, [&] { peer.stop(); },
                      [&] {
                          return std::to_string(peer.connections()) + " connection(s), " +
                                 std::to_string(peer.bytesReceived()) + " byte(s) received";
                      }});
}
