// The fault table's helper for the add-in's own log writer (no Tamso client
// library bound): each text one line, the log opened for it and closed.
#include <ctime>
#include <string>

#include "addin/driver/addin_log.h"
#include "testing/support/AppendFaultsHelper.h"

namespace {

std::string dayFile(const std::string& row) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char md[8];
    std::snprintf(md, sizeof md, "%02d%02d", (t.tm_mon + 1) % 100, t.tm_mday % 100);
    return row + "/TAMSOEcr.1C_" + md + ".log";
}

} // namespace

int main(int argc, char** argv) {
    pvtest::Appender a;
    a.fileOf = dayFile;
    a.append = [](const std::string& row, const std::string& text, bool) {
        addin_open_log((row + "/TAMSOEcr.1C_").c_str(), 4);
        addin_outlog(1, "%s", text.c_str());
        addin_close_log();
    };
    return pvtest::appendFaultsMain(argc, argv, a);
}
