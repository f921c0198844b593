// A cancel event posted to the session by another thread while the scripted
// pin pad waits reaches the driver, which sends "CANCEL".
#include "script_fixture.h"

using namespace scripttest;

namespace {

TEST_F(ScriptRun, CancelEventMakesTheDriverSendCancel) {
    PinpadScriptSim sim({"STATUS 4 ПРЕДЪЯВИТЕ КАРТУ", "WAITCANCEL", "RC 2", "END"});
    link(sim.port(), 5000);
    PrPinpadFactory::ProtRef d = driver();
    ASSERT_FALSE(d.isNull());
    auto run = std::async(std::launch::async, [&] { return d->execProtocol(); });
    // The status line comes after the request: the pin pad now waits.
    for (int i = 0; i < 3000 && rt.getAsynchStateAct()->getCurrentState() != "#04ПРЕДЪЯВИТЕ КАРТУ"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(sim.requests().size(), 1u);
    EXPECT_FALSE(sim.cancelSeen());
    sess->postEvent(GRefPtr<basalt::signals::GSubjEvent>(new prot::base::EvProtCancel(sess->getSessId())), true);
    ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(run.get());
    EXPECT_TRUE(sim.cancelSeen());
    EXPECT_EQ(receipt->getParam(38), "002");
    EXPECT_TRUE(d->isCancelSent());
}

} // namespace
