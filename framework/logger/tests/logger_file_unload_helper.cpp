// Writes one line through the shared logger of the file named by argv[1] and
// ends normally, so the registry is released as the program unloads.
#include <cstdio>

#include "framework/config/AProperties.h"
#include "framework/logger/LogManager.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: logger_file_unload_helper <log file>\n");
        return 2;
    }
    basalt::utils::prop::AProperties* props = basalt::utils::prop::getGlobalProperties();
    props->setProperty("log.type", "simple");
    props->setProperty("log.file.name", argv[1]);
    props->setProperty("basalt.app.version", "9.9");
    basalt::base::GRefPtr<basalt::logger::ALogger> logger = basalt::logger::getLogger(nullptr);
    if (logger.isNull())
        return 3;
    logger->trace(6, "helper line");
    return 0;
}
