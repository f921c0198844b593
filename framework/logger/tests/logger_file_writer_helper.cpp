// One of several programs writing one daily log: logger_file_writer_helper
// <log file> <writer> <lines> <length> <mode>. It sets up the shared logger
// with that "log.file.length" and "log.mode", says "ready", waits for a byte
// on its input, writes the lines "w<writer> 0" to "w<writer> <lines - 1>",
// says "done", waits for a second byte and writes its last line
// "w<writer> <lines>", then ends normally.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/config/AProperties.h"
#include "framework/logger/LogManager.h"

namespace {

bool say(const char* word) {
    const size_t length = std::strlen(word);
    return ::write(1, word, length) == static_cast<ssize_t>(length);
}

bool waitForGo() {
    char c = 0;
    return ::read(0, &c, 1) == 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: logger_file_writer_helper <log file> <writer> <lines> <length> <mode>\n");
        return 2;
    }
    const int writer = std::atoi(argv[2]);
    const int lines = std::atoi(argv[3]);
    basalt::utils::prop::AProperties* props = basalt::utils::prop::getGlobalProperties();
    props->setProperty("log.type", "simple");
    props->setProperty("log.file.name", argv[1]);
    props->setProperty("log.file.length", argv[4]);
    props->setProperty("log.mode", argv[5]);
    props->setProperty("log.level", "debug");
    basalt::base::GRefPtr<basalt::logger::ALogger> logger = basalt::logger::getLogger(nullptr);
    if (logger.isNull())
        return 3;
    if (!say("ready\n") || !waitForGo())
        return 4;
    for (int i = 0; i < lines; ++i)
        logger->trace(3, "w%d %d ........................................", writer, i);
    if (!say("done\n") || !waitForGo())
        return 4;
    logger->trace(3, "w%d %d ........................................", writer, lines);
    return 0;
}
