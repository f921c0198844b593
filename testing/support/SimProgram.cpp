/*
 * Turns a step script and a command line into a running simulator and an exit status. prepare()
 * comes first: it parses the options, feeds the script's lines to the caller's addStep and blocks
 * the stop signals. Threads of the simulator have to start after that, because serve() collects
 * those signals itself with sigtimedwait(). In parseOptions() and prepare(), -1 means go on, while
 * 0 or more is an exit status to return at once.
 */
#include "testing/support/SimProgram.h"

#include <signal.h>
#include <time.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace pvtest::simprog {

std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs all four characters, so a cut-off "\x4" at the end stays as it stands.
        // The casts matter because isxdigit() is undefined for a negative char.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            out += static_cast<char>(std::strtol(text.substr(i + 2, 2).c_str(), nullptr, 16));
            // With the loop's own increment this passes all four characters. Output is not scanned
            // again: "\x5cx41" yields the four characters "\x41", not "A".
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string> splitTabs(const std::string& text) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t tab = text.find('\t', from);
        // Empty parts are kept: "a", two tabs and "b" give "a", "" and "b", and an empty text
        // gives one empty part.
        parts.push_back(text.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
        if (tab == std::string::npos)
            return parts;
        from = tab + 1;
    }
}

bool number(const std::string& text, long lo, long hi, long* out) {
    // The digit test refuses signs and blanks, which strtol() would accept. On any failure *out
    // stays untouched, so parseOptions() can pass the option's field directly.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // strtol() sets errno on overflow but never clears it, so an old value would look like a
    // failure.
    errno = 0;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (errno != 0 || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

bool readScript(const std::string& path, std::vector<ScriptLine>& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the script";
        return false;
    }
    std::string line;
    int no = 0;
    while (std::getline(in, line)) {
        ++no;
        // The file is read in binary mode, so a CRLF line end leaves its '\r' here.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        // Just the first blank separates; later ones stay in the rest. Without a blank, substr()
        // takes the whole line as the word.
        const size_t blank = line.find(' ');
        ScriptLine s;
        s.no = no;
        s.text = line;
        s.word = line.substr(0, blank);
        // Tabs separate a step's parts; escapes are turned into bytes inside
        // each part, so "\x09" stays a byte of a part.
        if (blank != std::string::npos) {
            const std::vector<std::string> parts = splitTabs(line.substr(blank + 1));
            for (size_t i = 0; i < parts.size(); ++i) {
                if (i)
                    s.rest += '\t';
                s.rest += unescape(parts[i]);
            }
        }
        out.push_back(s);
    }
    return true;
}

bool loadScript(const Options& opts, const std::string& path, const std::function<bool(const ScriptLine&)>& addStep) {
    std::vector<ScriptLine> lines;
    std::string error;
    // The whole file is read before the first addStep call, so an unreadable one adds no steps. A
    // refused line stops the loop, but the steps before it have already been added.
    if (!readScript(path, lines, error)) {
        std::fprintf(stderr, "%s: %s: %s\n", opts.name.c_str(), path.c_str(), error.c_str());
        return false;
    }
    for (const ScriptLine& l : lines) {
        if (!addStep(l)) {
            std::fprintf(stderr, "%s: %s: line %d: not a step\n", opts.name.c_str(), path.c_str(), l.no);
            return false;
        }
    }
    return true;
}

std::string scriptName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// What a program whose requests choose among scripts adds to its usage.
const char* const kChoiceUsage =
    "\n"
    "Several scripts: with --script given again, each request (each connection; over\n"
    "--pty each request) plays the first script whose first step takes its first\n"
    "message. There @AMOUNT@ (e.g. 100.00), @KOPECKS@, @RECEIPT@ and @RRN@ stand for\n"
    "what the request carries, and the later steps get it filled in. The script each\n"
    "request got is printed on standard error (\"request N: FILE\").\n"
    "  --otherwise FILE  the script of a request that no script takes (a failed step;\n"
    "                    its first step is not played when it takes the request)\n";

} // namespace

int parseOptions(int argc, char** argv, Options& opts) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(opts.usage, stdout);
            if (opts.choiceAllowed)
                std::fputs(kChoiceUsage, stdout);
            return 0;
        }
        // A second --script without choiceAllowed fails this test and ends in the usage with
        // status 2.
        if (a == "--script" && i + 1 < argc && (!opts.haveScript || opts.choiceAllowed)) {
            // Looks ahead without advancing i; the push_back below consumes the argument.
            if (!opts.haveScript)
                opts.script = argv[i + 1];
            opts.haveScript = true;
            opts.scripts.push_back(argv[++i]);
        } else if (a == "--otherwise" && i + 1 < argc && opts.choiceAllowed) {
            opts.otherwise = argv[++i];
        } else if (a == "--idle" && i + 1 < argc && number(argv[i + 1], 0, 86400, &opts.idleSeconds)) {
            ++i;
        } else if (a == "--pty" && opts.ptyAllowed) {
            opts.pty = true;
        } else {
            std::fputs(opts.usage, stderr);
            return 2;
        }
    }
    return -1;
}

namespace {

// One set for both blocking and waiting, so the two cannot drift apart.
sigset_t stopSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    return stops;
}

} // namespace

void blockStopSignals() {
    const sigset_t stops = stopSignals();
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

int prepare(int argc, char** argv, Options& opts, const std::function<void()>& clear,
            const std::function<bool(const ScriptLine&)>& addStep) {
    const int rc = parseOptions(argc, argv, opts);
    if (rc >= 0)
        return rc;
    if (opts.haveScript) {
        // Runs only when a script was given, so the default steps survive otherwise. Of several
        // scripts, the first alone is loaded here.
        clear();
        if (!loadScript(opts, opts.script, addStep))
            return 2;
    }
    blockStopSignals();
    return -1;
}

int serve(const Options& opts, const std::string& address, const Served& sim) {
    std::printf("%s\n", address.c_str());
    // Standard output is fully buffered on a pipe or file; without the flush a reader waiting for
    // the address would get nothing while the loop runs.
    std::fflush(stdout);

    const sigset_t stops = stopSignals();
    using Clock = std::chrono::steady_clock;
    auto lastActivity = Clock::now();
    size_t seen = sim.activity();
    std::string why = "idle limit";
    for (;;) {
        timespec ts{0, 200 * 1000 * 1000};
        const int sig = sigtimedwait(&stops, nullptr, &ts);
        // A timeout or an interrupted wait gives -1 and falls through to the next look.
        if (sig > 0) {
            why = sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
            break;
        }
        sim.report();
        const size_t now = sim.activity();
        if (now != seen) {
            seen = now;
            lastActivity = Clock::now();
        }
        // Idle time counts from the look that noticed a change, not from the change itself, so the
        // run can last slightly longer than the limit. With 0 only a signal ends the loop.
        if (opts.idleSeconds > 0 && Clock::now() - lastActivity >= std::chrono::seconds(opts.idleSeconds))
            break;
    }
    sim.stop();
    // What happened since the last look counts too.
    sim.report();
    std::fprintf(stderr, "%s: stopped (%s) after %s\n", opts.name.c_str(), why.c_str(), sim.counts().c_str());
    // An unset failed callback counts as no failures; calling an empty std::function would throw.
    return sim.failed && sim.failed() > 0 ? 1 : 0;
}

// The caller keeps *shown between calls, and the list may only grow at its end. With 5 texts and
// *shown at 3, the last two are printed and *shown becomes 5.
void reportNew(const std::string& name, const std::vector<std::string>& texts, size_t* shown) {
    for (; *shown < texts.size(); ++*shown)
        std::fprintf(stderr, "%s: %s\n", name.c_str(), texts[*shown].c_str());
}

} // namespace pvtest::simprog
