// The fault table's helper for the bridge's log "tillbridge.log": each text
// one log line of the bridge, written in the row's directory.
#include <unistd.h>

#include <string>

#include "testing/support/AppendFaultsHelper.h"
#include "tillbridge/TillLog.h"

int main(int argc, char** argv) {
    pvtest::Appender a;
    a.fileOf = [](const std::string& row) { return row + "/tillbridge.log"; };
    a.append = [](const std::string& row, const std::string& text, bool) {
        if (::chdir(row.c_str()) == 0)
            tillbridge::logLine(tillbridge::kLogFile, "%s", text.c_str());
    };
    return pvtest::appendFaultsMain(argc, argv, a);
}
