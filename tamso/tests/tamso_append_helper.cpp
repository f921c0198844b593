// The fault table's helper for the Tamso client's day log: each text one
// message through outlog, the log opened for it and closed again.
#include <string>

#include "tamso/tamsoecr.h"
#include "testing/support/AppendFaultsHelper.h"

int main(int argc, char** argv) {
    pvtest::Appender a;
    a.fileOf = [](const std::string& row) { return pvtest::todaysLogFile(row + "/ovma_"); };
    a.append = [](const std::string& row, const std::string& text, bool) {
        open_log((row + "/ovma_").c_str(), 1);
        outlog(1, "%s", text.c_str());
        close_log();
    };
    return pvtest::appendFaultsMain(argc, argv, a);
}
