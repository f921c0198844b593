// The scripted driver, taken from the pin-pad factory's slot, against the
// scripted pin pad.
#include <gtest/gtest.h>

#include <cstring>

#include "script_fixture.h"

using namespace scripttest;

namespace {

// Sends each kind of answer line once or more and checks where the driver puts it.
TEST_F(ScriptRun, AnswerLinesReachSessionReceiptAndDataMap) {
    PinpadScriptSim sim({"STATUS 4 ПРЕДЪЯВИТЕ КАРТУ", "PRINT first line", "PRINT second line", "RC 0",
                         "FIELD 31 123456", "TRACK2 4000001234567899=30121010000000000000", "TVR 0080008000",
                         "END"});
    link(sim.port());
    // An image from before the request: the check below expects only the two printed lines, so the
    // first PRINT must replace the old image and the second must add to the new one.
    receipt->appendRecImageLine("old image", true);
    PrPinpadFactory::ProtRef d = driver();
    ASSERT_FALSE(d.isNull());
    EXPECT_TRUE(d->execProtocol());

    ASSERT_EQ(sim.requests().size(), 1u);
    // Operation 1, amount 12345 and receipt 7 come from the request that the fixture's SetUp puts
    // into the session.
    EXPECT_EQ(sim.requests()[0], "REQ 1 12345 7");
    // The one line "RC 0" shows up twice: as the three-digit text "000" in field 38 and as the
    // number 0 in the receipt's list of return codes.
    EXPECT_EQ(receipt->getParam(38), "000");
    EXPECT_EQ(receipt->getParam(31), "123456");
    EXPECT_EQ(std::string(receipt->getRecImage()), "first line\nsecond line\n");
    EXPECT_EQ(receipt->getPrintCount(), 2);
    EXPECT_TRUE(receipt->isEndTrFlag());
    EXPECT_EQ(receipt->getRetCodeCount(), 1);
    EXPECT_EQ(receipt->getRetCode(0), 0);
    const unsigned char tvr[5] = {0x00, 0x80, 0x00, 0x80, 0x00};
    // Compared as bytes because the value starts with 0x00, where a string comparison would end at
    // once.
    EXPECT_EQ(0, memcmp(receipt->getTvr(), tvr, 5));
    // The level is written with two digits after the '#', so level 4 gives "#04" and then the
    // text.
    EXPECT_EQ(rt.getAsynchStateAct()->getCurrentState(), "#04ПРЕДЪЯВИТЕ КАРТУ");
    // The cast gives null both for a missing entry and for one of another type; the assertion
    // below stops the test before the pointer is used.
    auto* track = dynamic_cast<prot::base::PrDataTrack2*>(sess->getSessData("PrDataTrack2").get());
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->getPan(false), "4000001234567899");
    EXPECT_TRUE(sess->getErrors().empty());
    // The track never reaches the log.
    EXPECT_FALSE(log->contains("4000001234567899=3012"));
}

TEST_F(ScriptRun, StoppedSimulatorIsALinkFailure) {
    PinpadScriptSim sim({"END"});
    // The port is taken before the stop, so the driver gets the number of a port that was really
    // open and no longer has a listener.
    const uint16_t port = sim.port();
    sim.stop();
    link(port);
    PrPinpadFactory::ProtRef d = driver();
    ASSERT_FALSE(d.isNull());
    EXPECT_FALSE(d->execProtocol());
    ASSERT_EQ(sess->getErrors().size(), 1u);
    EXPECT_EQ(sess->getErrors()[0], std::make_pair(905, 5));
}

TEST_F(ScriptRun, PinPadThatHangsUpOrFallsSilentIsALinkFailure) {
    for (const char* last : {"CLOSE", "SILENT"}) {
        // For "CLOSE" the script simply runs out without an "END". For "SILENT" the pause of 1500
        // ms is far longer than the message time-out of 300 ms given to link(), so the driver must
        // give up before "END" is sent.
        PinpadScriptSim sim(std::string(last) == "CLOSE"
                                ? std::vector<std::string>{"STATUS 4 ПРЕДЪЯВИТЕ КАРТУ"}
                                : std::vector<std::string>{"STATUS 4 ПРЕДЪЯВИТЕ КАРТУ", "WAIT 1500", "END"});
        link(sim.port(), 300);
        PrPinpadFactory::ProtRef d = driver();
        ASSERT_FALSE(d.isNull());
        EXPECT_FALSE(d->execProtocol()) << last;
        ASSERT_FALSE(sess->getErrors().empty()) << last;
        // Both passes share one session, so the errors add up; only the last one belongs to the
        // current pass.
        EXPECT_EQ(sess->getErrors().back(), std::make_pair(905, 5)) << last;
        EXPECT_FALSE(receipt->isEndTrFlag()) << last;
    }
}

// link() is not called, so the session holds no EcrDataParams and the driver must fail before any
// connection. That is why no simulator is needed.
TEST_F(ScriptRun, NoExchangeParametersIsALinkFailure) {
    PrPinpadFactory::ProtRef d = driver();
    ASSERT_FALSE(d.isNull());
    EXPECT_FALSE(d->execProtocol());
    ASSERT_EQ(sess->getErrors().size(), 1u);
    EXPECT_EQ(sess->getErrors()[0], std::make_pair(905, 5));
}

} // namespace
