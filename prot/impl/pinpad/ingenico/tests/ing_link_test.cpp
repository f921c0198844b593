// Frames between the link base and the scripted pin pad, over TCP and over
// the serial line (a pseudo-terminal).
#include <gtest/gtest.h>

#include <string>

#include "ing_fixture.h"
#include "prot/impl/pinpad/ingenico/MsgIngIpp320EcrReq.h"
#include "prot/io/rs232/PrAddrRs232.h"
#include "testing/ingenico_sim/IngenicoSim.h"

using namespace ingtest;
using namespace prot::impl::pinpad::ingenico;
using pvtest::IngenicoSim;
using pvtest::IngScript;

namespace {

using Line = IngenicoSim::Line;

// Each test runs once per line kind. The fixture pairs a fresh IngEnv with a simulator that plays
// the pin pad's script, so the same expectations hold for TCP and for the serial line.
class IngLink : public ::testing::TestWithParam<Line> {
protected:
    // Starts the environment and links it to a simulator playing the script.
    void open(IngScript script, int32_t oper = 1) {
        sim = std::make_unique<IngenicoSim>(GetParam(), std::move(script));
        ASSERT_TRUE(sim->ok());
        ASSERT_TRUE(env.start(oper));
        if (GetParam() == Line::Tcp) {
            ASSERT_TRUE(env.linkTcp(sim->port()));
        } else {
            // The serial script is started by hand, and only after the driver has opened the line;
            // the TCP branch needs no such call.
            prot::io::rs232::PrAddrRs232 addr;
            ASSERT_EQ(addr.parse(sim->ptyPath().c_str()), 1);
            ASSERT_TRUE(env.ing->connect(&addr, 0));
            sim->start();
        }
    }
    bool answer(int32_t status, int32_t tmOut = 1000) {
        env.ing->getAnswer()->setResp(CmdRespData(status, nullptr, 0));
        return env.ing->sendMsg(env.ing->getAnswer(), tmOut, false);
    }
    // Ends the exchange before the failures are read. ADD_FAILURE does not stop the loop, so each
    // mismatch is listed.
    void expectScriptClean() {
        ASSERT_TRUE(sim->waitScriptDone(30000));
        for (const std::string& f : sim->failures())
            ADD_FAILURE() << f;
    }

    // Members are destroyed in reverse order: the simulator goes first, then IngEnv disconnects
    // the link.
    IngEnv env;
    std::unique_ptr<IngenicoSim> sim;
};

TEST_P(IngLink, CommandRoundTrip) {
    const std::string E = "\x1B";
    // ESC separates six fields, the last two empty. The currency stands before the amount here,
    // while the request's constructor takes the amount first.
    const std::string opening = "1" + E + "1" + E + "643" + E + "100.00" + E + E;
    open(IngScript().expect(opening).send("PING:").expect("OK").send("STATUS:10" + E + "ВСТАВЬТЕ КАРТУ").expect("ER"));
    MsgIngIpp320EcrReq req(env.ing->getLogger(), 1, "100.00", "", "643", 5);
    ASSERT_TRUE(env.ing->sendMsg(&req, 1000, true));

    GRefPtr<MsgIngFromPos> ping = env.ing->receiveMsg(2000);
    ASSERT_FALSE(ping.isNull());
    EXPECT_EQ(ping->getCmdId(), CmdIdPing);
    EXPECT_EQ(ping->getParams().getSize(), 0);
    EXPECT_TRUE(answer(enCmdRespOk));

    GRefPtr<MsgIngFromPos> status = env.ing->receiveMsg(2000);
    ASSERT_FALSE(status.isNull());
    EXPECT_EQ(status->getCmdId(), CmdIdStatus);
    // The ESC inside the parameters is kept; only the command word and its colon are cut off.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(status->getParams().getData()), status->getParams().getSize()),
              "10" + E + "ВСТАВЬТЕ КАРТУ");
    EXPECT_TRUE(answer(enCmdRespEr));
    expectScriptClean();
    EXPECT_EQ(sim->frames(), (std::vector<std::string>{opening, "OK", "ER"}));
    // Logged because IngEnv resets the last logged time-out to 0, so 2000 counts as a change
    // whatever ran before.
    EXPECT_TRUE(env.log->contains("Pinpad read timeout (nTimeout=2000)"));
}

TEST_P(IngLink, StrayBytesBeforeAFrame) {
    // 2500 stray bytes are the most a read skips; the next test sends one more.
    open(IngScript().sendRaw(std::string(2500, 'x') + IngenicoSim::frame("ENDTR")));
    GRefPtr<MsgIngFromPos> cmd = env.ing->receiveMsg(5000);
    ASSERT_FALSE(cmd.isNull());
    EXPECT_EQ(cmd->getCmdId(), CmdIdEnDTR);
    EXPECT_FALSE(env.log->contains("nLengthToReceived==1,i="));
}

TEST_P(IngLink, TooManyStrayBytesEndTheRead) {
    open(IngScript().sendRaw(std::string(2501, '\xFF') + IngenicoSim::frame("ENDTR")));
    EXPECT_TRUE(env.ing->receiveMsg(5000).isNull());
    // i counts from 0, so i=2500 is the 2501st stray byte, where the read gives up.
    EXPECT_TRUE(env.log->contains("nLengthToReceived==1,i=2500"));
    // The frame behind them is still there for the next read.
    GRefPtr<MsgIngFromPos> cmd = env.ing->receiveMsg(2000);
    ASSERT_FALSE(cmd.isNull());
    EXPECT_EQ(cmd->getCmdId(), CmdIdEnDTR);
}

TEST_P(IngLink, FrameSentByteByByte) {
    open(IngScript().sendBytewise("SETTAGS:\x9F\x02\x01\x05", 3));
    GRefPtr<MsgIngFromPos> cmd = env.ing->receiveMsg(3000);
    ASSERT_FALSE(cmd.isNull());
    EXPECT_EQ(cmd->getCmdId(), CmdIdSetTags);
    EXPECT_EQ(cmd->getParams().getSize(), 4);
}

TEST_P(IngLink, ShortFrameGivesNothingAfterTheTimeOut) {
    // The header promises 10 bytes and "PING:" brings 5. The silence outlasts the 600 ms read, so
    // the other five cannot come in time.
    open(IngScript().sendRaw(IngenicoSim::header(10) + "PING:").silent(3000));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(env.ing->receiveMsg(600).isNull());
    const int64_t ms = msSince(t0);
    EXPECT_GE(ms, 550);
    EXPECT_LT(ms, 1500);
    EXPECT_TRUE(env.log->contains("did not arrive whole"));
}

TEST_P(IngLink, LengthThatNeverComes) {
    open(IngScript().sendRaw("\x01\x00").silent(3000));
    EXPECT_TRUE(env.ing->receiveMsg(400).isNull());
    EXPECT_TRUE(env.log->contains("the frame length did not arrive"));
}

TEST_P(IngLink, BodyWithoutCommandWordGivesNothing) {
    // A frame with an unknown body is consumed whole: the first read returns null, and the second
    // gets the "OK" behind it.
    open(IngScript().send("HELLO").send("OK"));
    EXPECT_TRUE(env.ing->receiveMsg(2000).isNull());
    GRefPtr<MsgIngFromPos> ok = env.ing->receiveMsg(2000);
    ASSERT_FALSE(ok.isNull());
    EXPECT_EQ(ok->getCmdId(), enCmdIdOk);
}

TEST_P(IngLink, TermInfoReadsWithItsOwnTimeOut) {
    // The command comes after 1 s: a read given 200 ms still gets it.
    open(IngScript().silent(1000).send("INFO:x"), AProtIngBase::OPER_TERMINFO);
    const auto t0 = std::chrono::steady_clock::now();
    GRefPtr<MsgIngFromPos> cmd = env.ing->receiveMsg(200);
    ASSERT_FALSE(cmd.isNull());
    EXPECT_EQ(cmd->getCmdId(), CmdIdInfo);
    // The script's silence may begin a little before t0, hence 900 and not 1000. The lower limit
    // shows that the read really waited past its 200 ms.
    EXPECT_GE(msSince(t0), 900);
    EXPECT_TRUE(env.log->contains("WARNING! nReqType == ECR_REQUEST_GET_TERMINFO, nTimeout=3000"));
}

TEST_P(IngLink, SilencePassesTheTimeOut) {
    open(IngScript().silent(3000));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(env.ing->receiveMsg(300).isNull());
    const int64_t ms = msSince(t0);
    // An immediate return on a quiet line fails the first limit; waiting out the 3000 ms of
    // silence fails the second.
    EXPECT_GE(ms, 250);
    EXPECT_LT(ms, 1300);
}

INSTANTIATE_TEST_SUITE_P(Lines, IngLink, ::testing::Values(Line::Tcp, Line::Pty),
                         [](const ::testing::TestParamInfo<Line>& info) {
                             // Test names must be unique, so a further Line value needs its own
                             // branch here.
                             return info.param == Line::Tcp ? "Tcp" : "Pty";
                         });

TEST(IngLinkTcp, PeerCloseEndsTheReadAtOnce) {
    IngEnv env;
    IngenicoSim sim(Line::Tcp, IngScript().close());
    ASSERT_TRUE(env.start());
    ASSERT_TRUE(env.linkTcp(sim.port()));
    // The close has to be done before the clock starts, otherwise the measured time would include
    // the script's own delay.
    ASSERT_TRUE(sim.waitScriptDone(30000));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(env.ing->receiveMsg(3000).isNull());
    // Half of the 3000 ms given: the read ended on the close, not on its time-out.
    EXPECT_LT(msSince(t0), 1500);
    EXPECT_TRUE(env.log->contains("nLengthToReceived==-1!Error"));
}

TEST(IngLinkTcp, ReadTimeOutIsLoggedWhenItChanges) {
    IngEnv env;
    IngenicoSim sim(Line::Tcp, IngScript().send("PING:").send("PING:").send("PING:"));
    ASSERT_TRUE(env.start());
    ASSERT_TRUE(env.linkTcp(sim.port()));
    // The first read logs 1111 as a change from 0, the second finds it unchanged and stays silent,
    // the third logs 1112. Three PINGs are sent so that each read returns a command.
    ASSERT_FALSE(env.ing->receiveMsg(1111).isNull());
    ASSERT_FALSE(env.ing->receiveMsg(1111).isNull());
    EXPECT_EQ(AProtIngBase::getLastLoggedRecvTmOut(), 1111);
    ASSERT_FALSE(env.ing->receiveMsg(1112).isNull());
    int lines = 0;
    for (const std::string& t : env.log->texts())
        lines += t.find("Pinpad read timeout (nTimeout=1111)") != std::string::npos;
    EXPECT_EQ(lines, 1);
    EXPECT_TRUE(env.log->contains("Pinpad read timeout (nTimeout=1112)"));
}

} // namespace
