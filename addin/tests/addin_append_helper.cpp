// The fault table's helper for the add-in's own log writer (no Tamso client
// library bound): each text one line, the log opened for it and closed.
#include <string>

#include "addin/driver/addin_log.h"
#include "testing/support/AppendFaultsHelper.h"

int main(int argc, char** argv) {
    pvtest::Appender a;
    a.fileOf = [](const std::string& row) { return pvtest::todaysLogFile(row + "/TAMSOEcr.1C_"); };
    a.append = [](const std::string& row, const std::string& text, bool) {
        addin_open_log((row + "/TAMSOEcr.1C_").c_str(), 4);
        addin_outlog(1, "%s", text.c_str());
        addin_close_log();
    };
    return pvtest::appendFaultsMain(argc, argv, a);
}
