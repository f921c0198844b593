// The fault table's helper for a file appended to with pv::appendWholeToFile
// alone: each text a line of its own, or bare.
#include "platform/pv_append.h"
#include "testing/support/AppendFaultsHelper.h"

int main(int argc, char** argv) {
    pvtest::Appender a;
    a.fileOf = [](const std::string& row) { return row + "/plain.log"; };
    a.append = [](const std::string& row, const std::string& text, bool bare) {
        pv::appendWholeToFile(row + "/plain.log", bare ? text : text + "\r\n");
    };
    return pvtest::appendFaultsMain(argc, argv, a);
}
