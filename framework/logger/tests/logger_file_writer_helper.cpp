// One of several programs writing one daily log: logger_file_writer_helper
// <log file> <writer> <lines> <length> <mode> [<hold>]. It sets up the shared
// logger with that "log.file.length" and "log.mode", says "ready", waits for
// a byte on its input, writes the lines "w<writer> 0" to "w<writer> <lines -
// 1>", says "done <longest> <held file> <turn>" (its longest log call, in
// microseconds, and its roll-overs' waits that ran out, for the holders of
// the file a move replaces and for the turn), waits for a second byte and
// writes its last line "w<writer> <lines>", then ends normally.
//
// <hold> holds the writer once at one of its steps:
//   stop-in-roll       in its first roll-over, once it is its turn: it says
//                      "stopped" and stops itself (SIGSTOP) until continued;
//   pause-first-write  between the open and the write of its first line: it
//                      says "paused" and waits for a byte on its input.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/config/AProperties.h"
#include "framework/logger/LogFileWriter.h"
#include "framework/logger/LogManager.h"

using basalt::logger::LogFileWriter;

namespace {

bool say(const char* word) {
    const size_t length = std::strlen(word);
    return ::write(1, word, length) == static_cast<ssize_t>(length);
}

bool waitForGo() {
    char c = 0;
    return ::read(0, &c, 1) == 1;
}

LogFileWriter::Step g_holdAt = LogFileWriter::Step::BeforeWrite;
bool g_held = false;

void holdOnce(LogFileWriter::Step step) {
    if (g_held || step != g_holdAt)
        return;
    g_held = true;
    if (step == LogFileWriter::Step::InRoll) {
        say("stopped\n");
        ::raise(SIGSTOP);
    } else {
        say("paused\n");
        waitForGo();
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr,
                     "usage: logger_file_writer_helper <log file> <writer> <lines> <length> <mode> [<hold>]\n");
        return 2;
    }
    const int writer = std::atoi(argv[2]);
    const int lines = std::atoi(argv[3]);
    const std::string hold = argc > 6 ? argv[6] : "";
    basalt::utils::prop::AProperties* props = basalt::utils::prop::getGlobalProperties();
    props->setProperty("log.type", "simple");
    props->setProperty("log.file.name", argv[1]);
    props->setProperty("log.file.length", argv[4]);
    props->setProperty("log.mode", argv[5]);
    props->setProperty("log.level", "debug");
    basalt::base::GRefPtr<basalt::logger::ALogger> logger = basalt::logger::getLogger(nullptr);
    if (logger.isNull())
        return 3;
    if (hold == "stop-in-roll" || hold == "pause-first-write") {
        g_holdAt = hold == "stop-in-roll" ? LogFileWriter::Step::InRoll : LogFileWriter::Step::BeforeWrite;
        LogFileWriter::setTestHook(holdOnce);
    } else if (!hold.empty()) {
        return 2;
    }
    if (!say("ready\n") || !waitForGo())
        return 4;
    std::chrono::steady_clock::duration longest{0};
    for (int i = 0; i < lines; ++i) {
        const auto start = std::chrono::steady_clock::now();
        logger->trace(3, "w%d %d ........................................", writer, i);
        const auto took = std::chrono::steady_clock::now() - start;
        if (took > longest)
            longest = took;
    }
    const long micros = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(longest).count());
    const LogFileWriter::RollWaits waits = LogFileWriter::rollWaitsRunOut();
    const std::string done = "done " + std::to_string(micros) + " " + std::to_string(waits.heldFile) + " " +
                             std::to_string(waits.turn) + "\n";
    if (!say(done.c_str()) || !waitForGo())
        return 4;
    logger->trace(3, "w%d %d ........................................", writer, lines);
    return 0;
}
