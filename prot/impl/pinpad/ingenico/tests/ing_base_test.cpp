// The Ingenico link base: progress level, start-up, host channel, state file,
// end of transaction and the send path.
#include <gtest/gtest.h>

#include <string>

#include "framework/sys/ASysPath.h"
#include "ing_fixture.h"
#include "prot/impl/pinpad/ingenico/MsgIngIpp320EcrReq.h"
#include "testing/ingenico_sim/IngenicoSim.h"

using namespace ingtest;
using namespace prot::impl::pinpad::ingenico;
using pvtest::IngenicoSim;
using pvtest::IngScript;

namespace {

// Frames the body the way the simulator's pin pad would and parses that frame, so setLastCmd
// receives a command built from real line bytes and not from a bare string.
GRefPtr<MsgIngFromPos> command(const GRefPtr<basalt::logger::ALogger>& log, const std::string& body) {
    const std::string f = IngenicoSim::frame(body);
    return GRefPtr<MsgIngFromPos>(
        new MsgIngFromPos(log, reinterpret_cast<const unsigned char*>(f.data()), static_cast<int>(f.size())));
}

// Pins what a fresh object answers before initInstance. The answer message already exists with an
// OK status, but getState() is still null, so code that may run this early has to check it.
TEST(IngBase, Construction) {
    IngEnv env;
    TestIng ing;
    EXPECT_EQ(ing.getHostChannel(), 3);
    EXPECT_EQ(ing.getSendDelay(), 30);
    EXPECT_EQ(ing.getProgLevel(), -1);
    EXPECT_EQ(ing.getProgLevelPrev(), -1);
    EXPECT_EQ(ing.getCmdId(), 0);
    ASSERT_NE(ing.getAnswer(), nullptr);
    EXPECT_EQ(ing.getAnswer()->getResp().getStatus(), enCmdRespOk);
    EXPECT_STREQ(ing.getBaseName(), "AProtIngBase");
    EXPECT_FALSE(ing.isCancel());
    EXPECT_EQ(ing.getState(), nullptr);
    EXPECT_FALSE(ing.isCmdEndTr());
}

// A lower or equal level is ignored whole: after 18, the calls with 10 and 18 leave the level at
// 18 and the previous level at -1. The previous level changes only with a real advance, as in 10
// then 18, which leaves 10 there.
TEST(IngBase, ProgressLevelOnlyMovesForward) {
    IngEnv env;
    TestIng ing;
    ing.setState(18);
    EXPECT_EQ(ing.getProgLevel(), 18);
    EXPECT_EQ(ing.getProgLevelPrev(), -1);
    ing.setState(10);
    ing.setState(18);
    EXPECT_EQ(ing.getProgLevel(), 18);
    EXPECT_EQ(ing.getProgLevelPrev(), -1);

    TestIng other;
    other.setState(10);
    // Cleared so that the state line found below can come only from the step from 10 to 18.
    env.log->clear();
    other.setState(18);
    EXPECT_EQ(other.getProgLevel(), 18);
    EXPECT_EQ(other.getProgLevelPrev(), 10);
    EXPECT_TRUE(env.log->contains("========>Vireo state=enLev18StartTrans!"));
    // Even -1, the level of a fresh object, does not take the level back.
    other.setState(-1);
    EXPECT_EQ(other.getProgLevel(), 18);
}

TEST(IngBase, InitInstanceWithoutSessionFails) {
    IngEnv env;
    TestIng ing;
    EXPECT_FALSE(ing.initInstance(nullptr));
    EXPECT_TRUE(env.log->contains("Exit,1,false!"));
}

// The options are set before start(), so what the session holds afterwards shows how each one was
// carried over into its time-out slot.
TEST(IngBase, InitInstanceSetsTimeOutsStateAndParams) {
    IngEnv env;
    env.setOpt("prot.sess.tmout.total", "77000");
    env.setOpt("vantor.pinpad.timeout", "12000");
    env.setOpt("vantor.pinpad.recv.tmout", "1234");
    env.setOpt("host.timeout", "45000");
    env.setOpt("tms.timeout", "700");
    ASSERT_TRUE(env.start());
    EXPECT_TRUE(env.log->contains("Exit,Ok!"));
    using namespace prot::sess;
    EXPECT_EQ(env.sess->getTmOut(enSessTmOutSess, 1), 77000);
    EXPECT_EQ(env.sess->getTmOut(enSessTmOutPinPad, 1), 12000);
    // One option feeds two slots: the 1234 of vantor.pinpad.recv.tmout limits both sending to the
    // pin pad and waiting for a byte from it.
    EXPECT_EQ(env.sess->getTmOut(enSessTmOutSendToPp, 1), 1234);
    EXPECT_EQ(env.sess->getTmOut(enSessTmOutRecByteFromPP, 1), 1234);
    EXPECT_EQ(env.sess->getTmOut(enSessTmOutHost, 1), 45000);
    EXPECT_EQ(env.sess->getTmOut(enSessTmOutTms, 1), 700);
    // None of the options set above holds 1500, and the byte time-out on the next line is compared
    // with the parameter object instead of a fixed number.
    EXPECT_EQ(env.sess->getTmOut(enSessTmOutMsg, 1), 1500);
    EXPECT_EQ(env.sess->getTmOut(enSessTmOutByte, 1), env.params->m_nTmOutByte);
    EXPECT_EQ(env.ing->getEcrParams(), env.params.get());
    ASSERT_NE(env.ing->getState(), nullptr);
    // State saving is always off.
    EXPECT_FALSE(env.ing->getState()->isSaveEnabled());
    EXPECT_FALSE(env.ing->isCancel());
}

// A missing host.prot counts as "simple" and gives channel 4. Text that is not recognised, such as
// "other", gives 3, the channel a fresh object has before initInstance.
TEST(IngBase, HostChannelFollowsHostProt) {
    const struct {
        const char* value;  // null: not set
        int32_t channel;
    } cases[] = {{nullptr, 4}, {"simple", 4}, {"ssl", 3}, {"alone", 3}, {"other", 3}};
    for (const auto& c : cases) {
        IngEnv env;
        if (c.value != nullptr)
            env.setOpt("host.prot", c.value);
        ASSERT_TRUE(env.start());
        EXPECT_EQ(env.ing->getHostChannel(), c.channel) << (c.value ? c.value : "absent");
    }
}

// The state file name has two forms: without a directory it is placed in the log's directory, and
// with a full path it is used unchanged. With no option set the name is astate.dat.
TEST(IngBase, BareStateFileNameLivesBesideTheLog) {
    {
        IngEnv env;
        ASSERT_TRUE(env.start());
        GRefPtr<basalt::sys::ASysPath> logPath = basalt::sys::getSystem()->createPath(env.log->getName().c_str());
        // The name is appended with no separator, so getDirPath() has to end in one.
        const std::string expected = std::string(logPath->getDirPath()) + "astate.dat";
        EXPECT_EQ(std::string(env.ing->getState()->getFileName()), expected);
    }
    {
        IngEnv env;
        env.setOpt("prot.state.flname", "/tmp/pv_ing_state/st.dat");
        ASSERT_TRUE(env.start());
        EXPECT_EQ(std::string(env.ing->getState()->getFileName()), "/tmp/pv_ing_state/st.dat");
    }
}

// setLastCmd itself triggers the end of the transaction. MF:OK and MF:START set only the end flags
// and leave the protocol level at 20, while ENDTR also resets the level to 0 and puts the saved
// state at 30.
TEST(IngBase, EndOfTransactionCommands) {
    IngEnv env;
    ASSERT_TRUE(env.start());
    // Raises the level first, because a level still at 0 could not show which command resets it.
    env.ing->sendToSubjNewState(20, "x");
    EXPECT_EQ(env.ing->getProtLevel(), 20);

    env.ing->setLastCmd(command(env.ing->getLogger(), "PING:"));
    EXPECT_FALSE(env.ing->isCmdEndTr());
    EXPECT_FALSE(env.receipt->isEndTrFlag());

    env.ing->setLastCmd(command(env.ing->getLogger(), "MF:OK"));
    EXPECT_TRUE(env.ing->isCmdEndTr());
    EXPECT_TRUE(env.receipt->isEndTrFlag());
    EXPECT_TRUE(env.log->contains("return,RC_SV_MF_START,Ok!"));
    EXPECT_EQ(env.ing->getProtLevel(), 20);
    EXPECT_NE(env.ing->getState()->getState(), 30);

    // The flag is cleared by hand between commands. Otherwise it would still be set from the
    // previous one and prove nothing about the next.
    env.receipt->setEndTrFlag(false);
    env.ing->setLastCmd(command(env.ing->getLogger(), "MF:START"));
    EXPECT_TRUE(env.ing->isCmdEndTr());
    EXPECT_TRUE(env.receipt->isEndTrFlag());

    env.receipt->setEndTrFlag(false);
    env.ing->setLastCmd(command(env.ing->getLogger(), "ENDTR"));
    EXPECT_EQ(env.ing->getCmdId(), 7);
    EXPECT_TRUE(env.ing->isCmdEndTr());
    EXPECT_EQ(env.ing->getProtLevel(), 0);
    EXPECT_EQ(env.ing->getState()->getState(), 30);
    EXPECT_TRUE(env.receipt->isEndTrFlag());
    EXPECT_TRUE(env.log->contains("return,1,Ok!"));

    // An empty reference puts back an empty command.
    env.ing->setLastCmd(GRefPtr<MsgIngFromPos>());
    EXPECT_EQ(env.ing->getCmdId(), 0);
}

// The base is initialised but has no link. Sending, receiving, connecting without a target and
// disconnecting then all report failure by false or an empty reference, and a null message is
// refused in the same way.
TEST(IngBase, NoLinkNoTraffic) {
    IngEnv env;
    ASSERT_TRUE(env.start());
    MsgIngToPos answer(env.ing->getLogger());
    EXPECT_FALSE(env.ing->sendMsg(&answer, 100, true));
    EXPECT_FALSE(env.ing->sendMsg(nullptr, 100, true));
    EXPECT_TRUE(env.ing->receiveMsg(100).isNull());
    EXPECT_FALSE(env.ing->disconnect());
    EXPECT_FALSE(env.ing->connect(nullptr, 100));
    EXPECT_TRUE(env.log->contains("Exit,1,false"));
}

// The body of 65536 bytes is one more than an unsigned 16-bit number can hold. The message must be
// refused as a whole, not cut short.
TEST(IngBase, OversizedBodyIsNotSent) {
    IngenicoSim sim(IngenicoSim::Line::Tcp, IngScript().silent(500));
    IngEnv env;
    ASSERT_TRUE(env.start());
    ASSERT_TRUE(env.linkTcp(sim.port()));
    MsgIngToPos answer(env.ing->getLogger());
    const std::string big(65536, 'Z');
    answer.setResp(CmdRespData(enCmdRespData, big.data(), static_cast<int>(big.size())));
    EXPECT_FALSE(env.ing->sendMsg(&answer, 500, false));
    // The false result alone would not show that nothing went out, so the simulator also confirms
    // that no frame came.
    EXPECT_FALSE(sim.waitFrames(1, 300));
}

// With a delay of 1000 ms, two frames in "alone" mode must take at least 2000 ms, so delaying just
// one of them fails the test. In "simple" mode the total must stay under 1000 ms, so even a single
// delay fails it.
TEST(IngBase, StandAloneModeDelaysEveryFrame) {
    for (const char* mode : {"alone", "simple"}) {
        IngenicoSim sim(IngenicoSim::Line::Tcp, IngScript().expect("OK").expect("ER"));
        IngEnv env;
        env.setOpt("host.prot", mode);
        ASSERT_TRUE(env.start());
        // A delay that a loaded machine's sends stay well within.
        env.ing->setSendDelay(1000);
        ASSERT_TRUE(env.linkTcp(sim.port()));
        MsgIngToPos answer(env.ing->getLogger());
        // The clock starts after the link is open and is read before the wait for the simulator,
        // so that only the two sends are measured.
        const auto t0 = std::chrono::steady_clock::now();
        answer.setResp(CmdRespData(enCmdRespOk, nullptr, 0));
        EXPECT_TRUE(env.ing->sendMsg(&answer, 5000, false));
        answer.setResp(CmdRespData(enCmdRespEr, nullptr, 0));
        EXPECT_TRUE(env.ing->sendMsg(&answer, 5000, false));
        const int64_t ms = msSince(t0);
        ASSERT_TRUE(sim.waitScriptDone(30000)) << mode;
        EXPECT_TRUE(sim.failures().empty()) << mode;
        if (std::string(mode) == "alone")
            EXPECT_GE(ms, 2000) << mode;
        else
            EXPECT_LT(ms, 1000) << mode;
    }
}

// The pin pad must get the track in full, while the log's dump of the same message must not show
// the card number.
TEST(IngBase, OpeningRequestDumpIsMasked) {
    const std::string track = "n4000001234567899=30121010000000000000";
    // Kept as a string of its own because a hex escape takes in every hex digit that follows:
    // "\x1B1" would be read as one escape, not as the separator and a 1.
    const std::string E = "\x1B";
    IngenicoSim sim(IngenicoSim::Line::Tcp,
                    IngScript().expect("1" + E + "1" + E + "643" + E + "100.00" + E + E + track));
    IngEnv env;
    ASSERT_TRUE(env.start());
    ASSERT_TRUE(env.linkTcp(sim.port()));
    MsgIngIpp320EcrReq req(env.ing->getLogger(), 1, "100.00", track.c_str(), "643", 3);
    EXPECT_TRUE(env.ing->sendMsg(&req, 1000, true));
    ASSERT_TRUE(sim.waitScriptDone(30000));
    EXPECT_TRUE(sim.failures().empty()) << sim.failures()[0];
    // Shows that the dump was written at all; without this the two checks for missing text would
    // also pass on an empty log.
    EXPECT_TRUE(env.log->contains("MSG_PP1:"));
    EXPECT_FALSE(env.log->contains("4000001234567899"));
    // The same digits as a hex dump would show them: 31 to 36 are the character codes of "123456",
    // which is part of the card number.
    EXPECT_FALSE(env.log->contains("31,32,33,34,35,36"));
}

} // namespace
