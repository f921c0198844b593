// What every simulator program shares: the script file (one step a line: a
// word, a blank and the rest, where "\xHH" stands for that byte; blank lines
// and lines starting with '#' are skipped), the options "--script FILE" and
// "--idle SECONDS", and the run until SIGINT, SIGTERM or SIGHUP or until the
// simulator was idle for so long.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace pvtest::simprog {

// One step line of a script.
struct ScriptLine {
    int no = 0;         // line number in the file
    std::string word;   // up to the first blank
    std::string rest;   // after it, "\xHH" turned into the byte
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
    std::string script;          // --script FILE
    long idleSeconds = 0;        // --idle SECONDS (0: never)
};

// Reads --script, --idle and --help. Answers -1 to go on, or the exit status
// (0 after --help, 2 after the usage for a bad argument).
int parseOptions(int argc, char** argv, Options& opts);

// Reads the script file of the options and turns each line into a step with
// addStep, which answers false for a line that is not a step. Answers false
// after printing why (file, line) on standard error.
bool loadScript(const Options& opts, const std::function<bool(const ScriptLine&)>& addStep);

// Blocks the stop signals in the calling thread; call it before any thread
// starts, so that every thread inherits the mask and only runUntilStopped
// takes them.
void blockStopSignals();

// Prints the port (or path) as the first line of standard output, then
// waits until a stop signal arrives or activity() has not changed for
// opts.idleSeconds; report() runs every 200 ms and once more at the end.
// Answers why it stopped ("SIGINT", "SIGTERM", "SIGHUP" or "idle limit").
std::string runUntilStopped(const Options& opts, const std::string& address,
                            const std::function<size_t()>& activity, const std::function<void()>& report);

// Prints "<name>: <text>" on standard error for each text after the first
// *shown ones, and advances *shown.
void reportNew(const std::string& name, const std::vector<std::string>& texts, size_t* shown);

} // namespace pvtest::simprog
