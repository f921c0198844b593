#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ing_drv_fixture.h"

namespace ingdrv {
namespace {

// No first command: 968, and the operator is asked to restart the pin pad
// (the warning stays for a while, so the test is slow).
TEST(IngDriverSlow, NoFirstCommandGives968AndTheRestartWarning) {
    DrvEnv env;
    env.set("ui.dlg.pinpad", "1");
    pvtest::IngScript s;
    s.expectAny().silent(2500);
    env.prepare(s, 1);
    env.sess->setDlgEnabled(0);
    env.run();
    EXPECT_EQ(env.sess->codes(), std::vector<int>{968});
    ASSERT_EQ(env.sess->shown().size(), 1u);
    EXPECT_FALSE(env.sess->shown()[0].empty());
}

} // namespace
} // namespace ingdrv
