// What every simulator program shares: the script file (one step a line: a
// word, a blank and the rest, where "\xHH" stands for that byte; blank lines
// and lines starting with '#' are skipped), the options "--script FILE",
// "--idle SECONDS" and, for a pin pad that also serves a serial line,
// "--pty", and the run until SIGINT, SIGTERM or SIGHUP or until the
// simulator was idle for so long; and the one run of them all (run()).
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "testing/support/ScriptedPeer.h"

namespace pvtest::simprog {

// One step line of a script.
struct ScriptLine {
    int no = 0;         // line number in the file
    std::string word;   // up to the first blank
    std::string rest;   // after it, "\xHH" turned into the byte
    std::string text;   // the whole line as it stands
};

// "\xHH" stands for the byte HH; everything else as it stands.
std::string unescape(const std::string& text);
// The parts of a text between tabs (one part when there is none).
std::vector<std::string> splitTabs(const std::string& text);
// A decimal number within [lo, hi] and nothing else.
bool number(const std::string& text, long lo, long hi, long* out);

// The step lines of the file; false with the reason when it cannot be read.
bool readScript(const std::string& path, std::vector<ScriptLine>& out, std::string& error);

struct Options {
    std::string name;            // the program's name, for its messages
    const char* usage = nullptr; // the --help text
    bool haveScript = false;
    std::string script;          // --script FILE (the first)
    std::vector<std::string> scripts;  // every --script FILE, in order
    std::string otherwise;       // --otherwise FILE
    // Each request plays the script it chooses (several --script, or
    // --otherwise).
    bool choosing() const { return scripts.size() > 1 || !otherwise.empty(); }
    long idleSeconds = 0;        // --idle SECONDS (0: never)
    bool ptyAllowed = false;     // the program has a pseudo-terminal mode
    bool choiceAllowed = false;  // it takes several --script and --otherwise
    bool pty = false;            // --pty
};

// The steps of the file, each line made a step by addStep; false, with
// the reason on standard error (file, line), when it cannot be read or a
// line is not a step.
bool loadScript(const Options& opts, const std::string& path, const std::function<bool(const ScriptLine&)>& addStep);

// The name a script file goes by in the reports: its last component.
std::string scriptName(const std::string& path);

// The steps of a script as a simulator holds them.
template <class Script>
auto scriptSteps(const Script& script) -> decltype(script.steps()) {
    return script.steps();
}
template <class Step>
std::vector<Step> scriptSteps(const std::vector<Step>& script) {
    return script;
}

// Reads --script (repeatable), --otherwise, --idle, --pty (where allowed) and --help. Answers -1 to go
// on, or the exit status (0 after --help, 2 after the usage for a bad
// argument).
int parseOptions(int argc, char** argv, Options& opts);

// Reads the options and, with --script, the script in place of the default
// steps: clear(), then addStep for each line (false for a line that is not
// a step). Blocks the stop signals before it answers -1 (go on), so that
// every thread started afterwards leaves them to serve(). Otherwise the exit
// status: 0 after --help, 2 after the usage or the reason (file, line).
int prepare(int argc, char** argv, Options& opts, const std::function<void()>& clear,
            const std::function<bool(const ScriptLine&)>& addStep);

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and the threads it
// starts later.
void blockStopSignals();

// What serve() asks of the simulator.
struct Served {
    std::function<size_t()> activity;  // changes whenever something happens
    std::function<void()> report;      // prints what is new on standard error
    std::function<void()> stop;        // stops the simulator
    std::function<std::string()> counts;  // "N connection(s), ..."
    std::function<size_t()> failed;       // steps that went wrong (none: 0)
};

// Prints the address (a port, a path) as the first line of standard output,
// then waits until a stop signal arrives or activity() has not changed for
// opts.idleSeconds; report() runs every 200 ms. Then stops the simulator,
// reports once more and prints "<name>: stopped (<why>) after <counts>" on
// standard error. The exit status: 1 when failed() counts a step that went
// wrong, otherwise 0.
int serve(const Options& opts, const std::string& address, const Served& sim);

// Prints "<name>: <text>" on standard error for each text after the first
// *shown ones, and advances *shown.
void reportNew(const std::string& name, const std::vector<std::string>& texts, size_t* shown);

// What one simulator program is: its name and usage, its default script and
// how a script line becomes a step of it, the simulator it serves (a
// ScriptedPeer kind), what it prints on standard error as it comes, and
// what its stop line counts beside the connections.
template <class Sim, class Script>
struct Program {
    const char* name;
    const char* usage;
    Script script;  // the default, replaced by --script
    bool (*addStep)(const ScriptLine& line, Script& script);
    std::unique_ptr<Sim> (*open)(const Script& script);
    std::vector<std::string> (*failed)(const Sim& sim);    // "step N: ..."
    std::vector<std::string> (*reported)(const Sim& sim);  // may be nullptr
    const char* counted = nullptr;  // e.g. "frame(s)"; none: connections only
    size_t (*count)(const Sim& sim) = nullptr;
    // The simulator on a served pseudo-terminal (--pty); none: TCP only.
    std::unique_ptr<Sim> (*openPty)(const Script& script) = nullptr;
    // Each request may choose among several scripts by its first message.
    bool chooses = false;
};

// A simulator program from start to end: the options and the script, the
// simulator on 127.0.0.1 (or, with --pty, on a pseudo-terminal), its port (or
// the path of the terminal) as the first line, then serve() until a stop
// signal or the idle limit. A connection whose step went wrong is closed at
// once (over the terminal: that request's run ends). The stop line ends with
// the number of steps that failed; the exit status is 1 when a step failed
// or it cannot listen.
template <class Sim, class Script>
int run(int argc, char** argv, Program<Sim, Script> p) {
    Options opts;
    opts.name = p.name;
    opts.usage = p.usage;
    opts.ptyAllowed = p.openPty != nullptr;
    opts.choiceAllowed = p.chooses;
    const int rc = prepare(
        argc, argv, opts, [&] { p.script = Script(); }, [&](const ScriptLine& l) { return p.addStep(l, p.script); });
    if (rc >= 0)
        return rc;
    const std::unique_ptr<Sim> sim = opts.pty ? p.openPty(p.script) : p.open(p.script);
    if constexpr (std::is_base_of_v<ScriptedPeer, Sim>) {
        if (sim && opts.choosing()) {
            std::vector<typename Sim::NamedScript> named;
            for (const std::string& path : opts.scripts) {
                Script one;
                if (!loadScript(opts, path, [&](const ScriptLine& l) { return p.addStep(l, one); }))
                    return 2;
                named.push_back({scriptName(path), scriptSteps(one)});
            }
            typename Sim::NamedScript otherwise;
            if (!opts.otherwise.empty()) {
                Script one;
                if (!loadScript(opts, opts.otherwise, [&](const ScriptLine& l) { return p.addStep(l, one); }))
                    return 2;
                otherwise = {scriptName(opts.otherwise), scriptSteps(one)};
            }
            if (named.empty())
                named.push_back({"(default)", scriptSteps(p.script)});
            sim->setScripts(std::move(named), std::move(otherwise));
        }
    }
    std::string address;
    if (sim && sim->ok() && !opts.pty && sim->port() != 0)
        address = std::to_string(sim->port());
    if constexpr (std::is_base_of_v<ScriptedPeer, Sim>) {
        if (sim && sim->ok() && opts.pty)
            address = sim->ptyPath();
    }
    if (address.empty()) {
        std::fprintf(stderr, opts.pty ? "%s: cannot open a pseudo-terminal\n" : "%s: cannot listen on 127.0.0.1\n",
                     p.name);
        return 1;
    }
    // A program stands in for a pin pad before a user: after a step it did
    // not expect it hangs up rather than play on to an approval.
    sim->setCloseOnFailure(true);
    auto counted = [&] { return p.count != nullptr ? p.count(*sim) : 0; };
    // Connections over TCP; over the pseudo-terminal, the requests served.
    auto served = [&]() -> int {
        if constexpr (std::is_base_of_v<ScriptedPeer, Sim>) {
            if (opts.pty)
                return sim->runs();
        }
        return sim->connections();
    };
    size_t shownFailed = 0, shown = 0, shownChoices = 0;
    int connections = 0;
    return serve(opts, address,
                 {[&] { return static_cast<size_t>(served()) + counted(); },
                  [&] {
                      if constexpr (std::is_base_of_v<ScriptedPeer, Sim>)
                          reportNew(opts.name, sim->choices(), &shownChoices);
                      reportNew(opts.name, p.failed(*sim), &shownFailed);
                      if (p.reported != nullptr)
                          reportNew(opts.name, p.reported(*sim), &shown);
                  },
                  [&] {
                      connections = served();
                      sim->stop();
                  },
                  [&] {
                      std::string text = std::to_string(connections) + (opts.pty ? " request(s)" : " connection(s)");
                      if (p.counted != nullptr)
                          text += ", " + std::to_string(counted()) + " " + p.counted + " received";
                      return text + ", " + std::to_string(p.failed(*sim).size()) + " step(s) failed";
                  },
                  [&] { return p.failed(*sim).size(); }});
}

} // namespace pvtest::simprog
