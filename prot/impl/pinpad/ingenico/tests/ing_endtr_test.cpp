// The end of an Ingenico operation: what the ENDTR outcome reports by level,
// operation and stored code, when the run counts as out of time, and the
// break reported for an operation without a time limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/base/GThread.h"
#include "ing_drv_fixture.h"

namespace ingdrv {
namespace {

using pvtest::IngScript;

TEST(IngEndTr, OutcomeByLevelOperationAndStoredCode) {
    struct Case {
        int level;
        int oper;
        const char* rc;  // receipt parameter 29
        std::vector<int> codes;
    };
    const Case cases[] = {
        {-1, 1, "", {977}},  {10, 1, "0", {977}},  {10, 2, "051", {51}}, {10, 5, "0", {}},
        {10, 5, "12", {12}}, {10, 24, "5", {}},    {10, 20, "0", {305}}, {10, 20, "7", {}},
        {10, 32, "0", {977}}, {11, 1, "0", {}},    {17, 3, "55", {55}},  {18, 1, "0", {977}},
        {20, 1, "55", {977}}, {21, 1, "55", {}},   {30, 4, "0", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + "/" + std::to_string(c.oper) + "/" + c.rc);
        DrvEnv env;
        env.prepare(IngScript(), c.oper);
        // The run takes the request when it starts; here it is handed over.
        env.drv->setRequest(env.request.get());
        if (c.level >= 0)  // a run starts below every level
            env.drv->setState(c.level);
        ASSERT_EQ(env.drv->getProgLevel(), c.level);
        env.receipt->setParam(prot::base::F_RESCOD, c.rc);
        EXPECT_FALSE(env.drv->workENDTR());
        EXPECT_EQ(env.sess->codes(), c.codes);
        EXPECT_TRUE(env.logHas("PINI320::workENDTR()"));
    }
}

TEST(IngEndTr, OutOfTimeOnlyForAPendingCancelAtPinEntryOrASentCancelPastTheSession) {
    DrvEnv env;
    env.prepare(IngScript());
    ProtIngNIpp320& d = *env.drv;
    EXPECT_FALSE(d.checkingForSessionTermination());

    // A pending cancel counts only while the pin pad asks for the PIN.
    d.setCancel(true);
    d.sendToSubjNewState(prot::base::enLev10CardInserted, "КАРТА", nullptr);
    EXPECT_FALSE(d.checkingForSessionTermination());
    d.sendToSubjNewState(prot::base::enLev17PinEnter, "ВВЕДИТЕ ПИН", nullptr);
    EXPECT_TRUE(d.checkingForSessionTermination());
    EXPECT_TRUE(env.logHas("Is not remaining Session time!"));
    d.setCancel(false);
    EXPECT_FALSE(d.checkingForSessionTermination());
    // The session's cancel request counts as the driver's own.
    env.sess->setCancelRequest(true);
    EXPECT_TRUE(d.checkingForSessionTermination());
    env.sess->setCancelRequest(false);

    // Once the cancel went to the pin pad only the session's time decides.
    d.setCancelSent(true);
    env.sess->startSessTimer(60000);
    EXPECT_FALSE(d.checkingForSessionTermination());
    env.sess->startSessTimer(1);
    basalt::base::sleepMs(20);
    EXPECT_TRUE(d.checkingForSessionTermination());
}

TEST(IngEndTr, UnlimitedPurchaseSilentAfterPingReportsTheBreak) {
    DrvEnv env;
    IngScript s;
    s.expect(openBody()).exchange("PING:", "OK").silent(2000);
    env.prepare(s);
    env.sess->setAllUnlimited(true);
    env.run();
    EXPECT_EQ(env.sess->codes(), std::vector<int>{966});
    EXPECT_TRUE(env.logHas("===[3]PinPad error!==="));
    EXPECT_EQ(env.sess->cancelButton(), 0);
}

} // namespace
} // namespace ingdrv
