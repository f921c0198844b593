// The fault table's helper for the Tamso client's day log: each text one
// message through outlog, the log opened for it and closed again.
#include <ctime>
#include <string>

#include "tamso/tamsoecr.h"
#include "testing/support/AppendFaultsHelper.h"

namespace {

std::string dayFile(const std::string& row) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char md[8];
    std::snprintf(md, sizeof md, "%02d%02d", (t.tm_mon + 1) % 100, t.tm_mday % 100);
    return row + "/ovma_" + md + ".log";
}

} // namespace

int main(int argc, char** argv) {
    pvtest::Appender a;
    a.fileOf = dayFile;
    a.append = [](const std::string& row, const std::string& text, bool) {
        open_log((row + "/ovma_").c_str(), 1);
        outlog(1, "%s", text.c_str());
        close_log();
    };
    return pvtest::appendFaultsMain(argc, argv, a);
}
