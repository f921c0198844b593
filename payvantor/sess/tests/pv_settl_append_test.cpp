// The daily settlement file under the fault table of the files processes
// append to: a full disk at every byte of a line, a kill inside a line, a
// line another process is writing, whole files and two images of one
// process that end without a line end as controls; each in processes of
// their own.
#include <gtest/gtest.h>

#include "testing/support/AppendFaults.h"
#include "testing/support/TempFiles.h"

namespace {

TEST(SettlementFileAppends, TornTailsEndedAndFailedImagesTakenBack) {
    pvtest::TempDir dir{"pv_settl_append"};
    pvtest::expectAppendFaultsHold(std::string(PV_TEST_BIN_DIR) + "/pv_settl_append_helper", dir.path, true);
}

} // namespace
