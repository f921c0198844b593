// The add-in's own log under the fault table of the files processes append
// to: a full disk at every byte of a line, a kill inside a line, a line
// another process is writing, whole files as controls; each in processes of
// their own.
#include <gtest/gtest.h>

#include "testing/support/AppendFaults.h"
#include "testing/support/TempFiles.h"

namespace {

TEST(AddinOwnLogAppends, TornTailsEndedAndFailedLinesTakenBack) {
    pvtest::TempDir dir{"addin_append"};
    pvtest::expectAppendFaultsHold(std::string(PV_TEST_BIN_DIR) + "/addin_append_helper", dir.path, false);
}

} // namespace
