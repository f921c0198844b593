// The fault table's helper for the library's own log: each text one line of
// the daily-file logger, in a run of its own (its start and stop banners).
#include <string>

#include "framework/config/AProperties.h"
#include "framework/logger/GLoggerSimple.h"
#include "testing/support/AppendFaultsHelper.h"

using basalt::base::GRefPtr;
using basalt::logger::ALogger;

int main(int argc, char** argv) {
    pvtest::Appender a;
    a.fileOf = [](const std::string& row) { return row + "/Pay.log"; };
    a.append = [](const std::string& row, const std::string& text, bool) {
        GRefPtr<ALogger> logger(new basalt::impl::simple::logger::GLoggerSimple(3, (row + "/Pay.log").c_str()));
        GRefPtr<basalt::utils::prop::AProperties> props = basalt::utils::prop::createProperties();
        props->setProperty("log.level", "debug");
        logger->initInstance(props);
        logger->trace(4, "%s", text.c_str());
    };
    return pvtest::appendFaultsMain(argc, argv, a);
}
