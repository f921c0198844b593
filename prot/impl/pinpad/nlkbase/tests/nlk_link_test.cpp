// The nlk link against the scripted pin pad: opening for each address kind,
// sending, and the message reader's framing rules.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "nlk_fixture.h"
#include "prot/base/ReceiptFields.h"
#include "testing/support/TcpPeer.h"

namespace nlktest {
namespace {

using prot::base::F_RESCOD;
using prot::base::F_VRESCODTBX;
using MsgRef = basalt::base::GRefPtr<MsgNlkObj>;
using Steps = std::vector<NlkSim::Step>;

// The bodies the scripted pin pad sends. kStatus1 names both a status and an operation, yet it has
// to count as a status, so the reader must read on after it. kStatus2 is 19 bytes long and kOper
// 61; the worked lengths further down start from these sizes.
const std::string kStatus1 = "{\"status\":\"wait card\",\"operation\":\"payment\"}";
const std::string kStatus2 = "{\"status\":\"online\"}";
const std::string kOper = "{\"operation\":\"payment\",\"responseCode\":0,\"rrn\":\"123456789012\"}";

// Each test first writes the simulator's script, then connects a driver to it and reads one
// message. Most check two results side by side: the message handed back and the driver's last
// receive state. Both matter, because a failed read may still return a message, for example an
// empty one of kind 0.
class NlkLink : public NlkFixture {
protected:
    // A driver connected to a simulator that plays the steps at once.
    LinkDriver* against(NlkSim& sim) {
        // The link parameters go in before connected(), since the driver takes the address to open
        // from them.
        linkTcp(sim.port());
        return connected();
    }
    // The byte time-out is in milliseconds. Tests that expect a failed read pass a short one, so
    // that waiting for missing bytes does not slow the run.
    MsgRef read(LinkDriver* d, int byteTmOut = 1000) { return d->recvNlkMsgFromPp(0, byteTmOut); }
};

// A status does not end the read: the reader takes frame after frame until an operation comes. The
// receive state, the log and the receipt are checked along with the message.
TEST_F(NlkLink, StatusFramesThenTheOperation) {
    NlkSim sim(NlkSim::Link::Tcp, {NlkSim::sendFrame(kStatus1), NlkSim::pause(50), NlkSim::sendFrame(kStatus2),
                                   NlkSim::pause(50), NlkSim::sendFrame(kOper)});
    LinkDriver* d = against(sim);
    MsgRef m = read(d);
    ASSERT_FALSE(m.isNull());
    EXPECT_EQ(2, m->getMsgKind());
    EXPECT_EQ("payment", m->getMember("operation"));
    EXPECT_EQ("0", m->getMember("responseCode"));
    // kStatus1 and kStatus2 had filled this member. It is empty now because each accepted body
    // clears the store before its own members go in.
    EXPECT_EQ("", m->getMember("status"));
    EXPECT_EQ(LinkDriver::enRecvEndOperation, d->getLastRecvState());
    // The caller gets the driver's own incoming message object, not a copy of it.
    EXPECT_EQ(m.get(), d->getMsgIn());
    EXPECT_TRUE(log->contains("nLenJsonMsg = " + std::to_string(kStatus1.size())));
    EXPECT_EQ("950", receipt->getParam(F_RESCOD));
}

TEST_F(NlkLink, TwoFramesInOneSegment) {
    // The status body's length is exact, so no byte of the next frame is taken.
    NlkSim sim(NlkSim::Link::Tcp, {NlkSim::send(NlkSim::frame(kStatus2) + NlkSim::frame(kOper))});
    MsgRef m = read(against(sim));
    ASSERT_FALSE(m.isNull());
    EXPECT_EQ(2, m->getMsgKind());
    EXPECT_EQ("123456789012", m->getMember("rrn"));
}

TEST_F(NlkLink, BodyInTwoSegmentsParsesWhole) {
    const std::string f = NlkSim::frame(kOper);
    // The header with its line feed takes 18 bytes, so the cut falls at 28 and the first segment
    // ends with the ten body bytes {"operatio. The rest comes 200 ms later, well inside the byte
    // time-out of 1000 ms, so the reader has to collect both parts before it parses.
    const size_t cut = f.find('{') + 10;
    NlkSim sim(NlkSim::Link::Tcp, {NlkSim::send(f.substr(0, cut)), NlkSim::pause(200), NlkSim::send(f.substr(cut))});
    MsgRef m = read(against(sim));
    ASSERT_FALSE(m.isNull());
    EXPECT_EQ(2, m->getMsgKind());
    EXPECT_EQ("123456789012", m->getMember("rrn"));
}

// The header's name and value each have a size limit. Passing one ends the read with a null
// message and the overflow state, unlike a refused length, which gives an empty message and the
// failed state. The good frame 100 ms later must not be picked up by the same read.
TEST_F(NlkLink, LongHeaderPartsEndWithNothing) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& c : {Case{"name of 256 bytes", std::string(256, 'H') + ":22\n" + kOper},
                          Case{"value of 64 bytes", "Content-Length:" + std::string(64, '1') + kOper}}) {
        SCOPED_TRACE(c.name);
        NlkSim sim(NlkSim::Link::Tcp, {NlkSim::send(c.bytes), NlkSim::pause(100), NlkSim::sendFrame(kOper)});
        LinkDriver* d = against(sim);
        EXPECT_TRUE(read(d).isNull());
        EXPECT_EQ(LinkDriver::enRecvEndOverflow, d->getLastRecvState());
        EXPECT_TRUE(log->contains("Error2, Received bytes="));
        // Each case has its own simulator, so the line is closed before the next case opens
        // another.
        d->doProtNlkBaseDisconnect();
    }
    // 255 bytes before the ":" still fit.
    NlkSim sim(NlkSim::Link::Tcp, {NlkSim::send(std::string(255, 'H') + ":" + std::to_string(kOper.size()) + "\n" + kOper)});
    // The header here is 255 letters H instead of Content-Length and the operation is still read:
    // the reader goes by the value after the colon, not by the name.
    MsgRef m = read(against(sim));
    ASSERT_FALSE(m.isNull());
    EXPECT_EQ(2, m->getMsgKind());
}

// The accepted range is 1 to 2047 bytes, so 2048 is the first length too large, while 0 and -3
// fall below it. The last value does not fit 32 bits at all. In each case the read returns a
// message of kind 0 and reports failure.
TEST_F(NlkLink, AnnouncedLengthOutOfRangeIsRefused) {
    for (const char* len : {"5000", "2048", "0", "-3", "99999999999"}) {
        SCOPED_TRACE(len);
        // Enough bytes behind the header to overrun the body buffer.
        NlkSim sim(NlkSim::Link::Tcp,
                   {NlkSim::send(std::string("Content-Length:") + len + "\n{" + std::string(6000, 'x'))});
        LinkDriver* d = against(sim);
        MsgRef m = read(d, 300);
        ASSERT_FALSE(m.isNull());
        EXPECT_EQ(0, m->getMsgKind());
        // The length is refused before any body byte is stored, so the 6000 bytes waiting on the
        // line leave no trace in the message.
        EXPECT_EQ(0, m->getMsgBuffer().getSize());
        EXPECT_EQ(LinkDriver::enRecvEndFailed, d->getLastRecvState());
        d->doProtNlkBaseDisconnect();
    }
}

// The length has to be plain digits. With a body of 61 bytes the four texts are +61, 61x, "6 1"
// and 429496729661. A lenient number parser would read some of them as 61 and accept the good body
// behind them.
TEST_F(NlkLink, LengthThatIsNoWholeNumberIsRefused) {
    // The body itself is a good operation: only the length text is wrong.
    const std::string n = std::to_string(kOper.size());
    // The last text is 4294967296 followed by 61, which is 100 times 2 to the 32nd plus 61. Cut
    // down to 32 bits it would become exactly 61, so the range must be checked before the value is
    // narrowed.
    for (const std::string& len : {"+" + n, n + "x", n.substr(0, 1) + " " + n.substr(1), "4294967296" + n}) {
        SCOPED_TRACE(len);
        NlkSim sim(NlkSim::Link::Tcp, {NlkSim::send("Content-Length:" + len + "\n" + kOper)});
        LinkDriver* d = against(sim);
        MsgRef m = read(d, 300);
        ASSERT_FALSE(m.isNull());
        EXPECT_NE(2, m->getMsgKind());
        EXPECT_EQ(LinkDriver::enRecvEndFailed, d->getLastRecvState());
        d->doProtNlkBaseDisconnect();
    }
    // Blanks and the line end around the digits are no fault.
    NlkSim sim(NlkSim::Link::Tcp, {NlkSim::send("Content-Length: " + n + "\r\n" + kOper)});
    MsgRef m = read(against(sim), 300);
    ASSERT_FALSE(m.isNull());
    EXPECT_EQ(2, m->getMsgKind());
}

// The upper end of the range: a body of 2047 bytes arrives complete, one byte below the smallest
// length that is refused as too large.
TEST_F(NlkLink, LargestBodyFits) {
    std::string body = "{\"operation\":\"payment\",\"slip\":\"";
    // The opening text is 31 bytes and the closing quote and brace are 2, which leaves 2047 - 31 -
    // 2 = 2014 letters for the slip. The 33 in the last check is this same 31 + 2.
    body += std::string(2047 - body.size() - 2, 's') + "\"}";
    ASSERT_EQ(2047u, body.size());
    NlkSim sim(NlkSim::Link::Tcp, {NlkSim::sendFrame(body)});
    MsgRef m = read(against(sim));
    ASSERT_FALSE(m.isNull());
    EXPECT_EQ(2, m->getMsgKind());
    EXPECT_EQ(2047u - 33u, m->getMember("slip").size());
}

// Three ways a body in a valid frame fails: it is no JSON, it is JSON with neither a status nor an
// operation, or it is shorter than announced. In the last case 17 of the 40 bytes come before the
// pause. A body that fails ends the read, so the operation frame sent afterwards is not returned
// as the answer.
TEST_F(NlkLink, BodiesThatDoNotMakeAnOperation) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& c : {Case{"garbage body", "Content-Length:6\n{abcde"},
                          Case{"no known member", NlkSim::frame("{\"x\":1}")},
                          Case{"cut short", "Content-Length:40\n{\"operation\":\"pay"}}) {
        SCOPED_TRACE(c.name);
        NlkSim sim(NlkSim::Link::Tcp, {NlkSim::send(c.bytes), NlkSim::pause(100), NlkSim::sendFrame(kOper)});
        LinkDriver* d = against(sim);
        const auto t0 = Clock::now();
        MsgRef m = read(d, 300);
        // The bound is loose on purpose: it catches a reader that hangs, not a slow machine.
        EXPECT_LT(msSince(t0), 3000);
        ASSERT_FALSE(m.isNull());
        EXPECT_EQ(0, m->getMsgKind());
        EXPECT_EQ(LinkDriver::enRecvEndFailed, d->getLastRecvState());
        d->doProtNlkBaseDisconnect();
    }
}

// When the line closes after a status, the last status is still handed back with kind 1, and the
// receive state alone tells that the device failed. A caller must therefore look at the state and
// not take a non-null message as success.
TEST_F(NlkLink, CloseAfterAStatusReturnsTheStatus) {
    NlkSim sim(NlkSim::Link::Tcp, {NlkSim::sendFrame(kStatus1), NlkSim::pause(100), NlkSim::close()});
    LinkDriver* d = against(sim);
    // A running session timer of 60 s is needed here, so that the check below can show that losing
    // the line stops it.
    sess->startSessTimer(60000);
    const auto t0 = Clock::now();
    MsgRef m = read(d);
    EXPECT_LT(msSince(t0), 2000);
    ASSERT_FALSE(m.isNull());
    EXPECT_EQ(1, m->getMsgKind());
    EXPECT_EQ("wait card", m->getMember("status"));
    EXPECT_EQ(LinkDriver::enRecvEndDevError, d->getLastRecvState());
    EXPECT_FALSE(sess->getSessTimer()->isStarted());
    // A lost line ends the request at once as one.
    EXPECT_EQ("996", receipt->getParam(F_RESCOD));
    EXPECT_EQ("The line to the pin pad is lost", receipt->getParam(F_VRESCODTBX));
}

// The line closes while the length digits are still coming in and no line feed has ended the
// header. The 1 received so far must not be used as a length: the read returns null with the
// device error state.
TEST_F(NlkLink, CloseInsideTheHeaderEndsTheRead) {
    NlkSim sim(NlkSim::Link::Tcp, {NlkSim::send("Content-Length:1"), NlkSim::pause(100), NlkSim::close()});
    LinkDriver* d = against(sim);
    const auto t0 = Clock::now();
    EXPECT_TRUE(read(d).isNull());
    EXPECT_LT(msSince(t0), 3000);
    EXPECT_EQ(LinkDriver::enRecvEndDevError, d->getLastRecvState());
}

// The answer is already on its way, so a read would succeed. With the session's permission to go
// on withdrawn, the reader returns null all the same and records the time-out result 912 with its
// text.
TEST_F(NlkLink, SessionThatMayNotGoOnGivesUpAtOnce) {
    NlkSim sim(NlkSim::Link::Tcp, {NlkSim::sendFrame(kOper)});
    LinkDriver* d = against(sim);
    sess->setContinue(false);
    EXPECT_TRUE(read(d).isNull());
    EXPECT_EQ("912", receipt->getParam(F_RESCOD));
    EXPECT_EQ(LinkDriver::TEXT_RESP_TMOUT, receipt->getParam(F_VRESCODTBX));
}

// A body dripped slowly ends within the byte time-out from its start.
TEST_F(NlkLink, DrippedBodyEndsWithinTheByteTimeOut) {
    const std::string f = NlkSim::frame(kOper);
    const size_t open = f.find('{');
    // The opening brace goes with the header so that the body has begun. The other 60 bytes follow
    // one at a time every 150 ms, about 9 seconds in all. A time-out restarted by each byte would
    // never expire, since 150 ms is below 500 ms; one counted from the body's start ends the read
    // under the 1500 ms bound.
    Steps steps{NlkSim::send(f.substr(0, open + 1))};
    for (size_t i = open + 1; i < f.size(); ++i) {
        steps.push_back(NlkSim::pause(150));
        steps.push_back(NlkSim::send(f.substr(i, 1)));
    }
    NlkSim sim(NlkSim::Link::Tcp, steps);
    LinkDriver* d = against(sim);
    const auto t0 = Clock::now();
    MsgRef m = read(d, 500);
    EXPECT_LT(msSince(t0), 1500);
    EXPECT_EQ(LinkDriver::enRecvEndFailed, d->getLastRecvState());
    // Either outcome is accepted, null or a message of another kind, as long as the partial body
    // is not reported as an operation.
    EXPECT_TRUE(m.isNull() || m->getMsgKind() != 2);
}

// A length that counts the white space before the "{": the body is whole
// when it falls short of the length by no more than that white space and
// holds one JSON text; any other shortfall stays a cut body. Each message
// is read as soon as it is whole, not after the byte time-out.
TEST_F(NlkLink, LengthCountingTheWhiteSpaceBeforeTheBody) {
    // For the body of 61 bytes the three lengths are 61, 62 and 63. A length of 63 is good after
    // "Content-Length: " and a line feed, where two white space characters are counted, but bad
    // when the line feed is the only one, since one byte is then missing without cause.
    const std::string n = std::to_string(kOper.size());
    const std::string n1 = std::to_string(kOper.size() + 1);
    const std::string n2 = std::to_string(kOper.size() + 2);
    const struct Case {
        const char* name;
        std::string bytes;
        bool read;  // the operation message (sent after these bytes) is read
    } cases[] = {
        {"the length of the body", "Content-Length:" + n + "\n" + kOper, true},
        {"a line feed counted", "Content-Length:" + n1 + "\n" + kOper, true},
        {"a blank and a line feed counted", "Content-Length: " + n2 + "\n" + kOper, true},
        {"a blank after the line feed counted", "Content-Length:" + n1 + "\n " + kOper, true},
        {"CR LF counted", "Content-Length:" + n2 + "\r\n" + kOper, true},
        {"a status message the same way", "Content-Length:" + std::to_string(kStatus2.size() + 1) + "\n" + kStatus2,
         true},
        {"more than the white space short", "Content-Length:" + n2 + "\n" + kOper, false},
        {"short by the white space but cut", "Content-Length:" + n1 + "\n" + kOper.substr(0, kOper.size() - 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second frame matters for the status case, where the reader must pass the status and
        // find the operation behind it. In the two refused cases it shows that a bad body is not
        // skipped in favour of the next frame.
        NlkSim sim(NlkSim::Link::Tcp, {NlkSim::send(c.bytes), NlkSim::pause(100), NlkSim::sendFrame(kOper)});
        LinkDriver* d = against(sim);
        const auto t0 = Clock::now();
        // A whole message comes well within a long byte time-out.
        MsgRef m = read(d, c.read ? 1500 : 400);
        if (c.read) {
            ASSERT_FALSE(m.isNull());
            EXPECT_EQ(2, m->getMsgKind());
            EXPECT_EQ("123456789012", m->getMember("rrn"));
            EXPECT_EQ(LinkDriver::enRecvEndOperation, d->getLastRecvState());
            EXPECT_LT(msSince(t0), 1000);
        } else {
            EXPECT_EQ(LinkDriver::enRecvEndFailed, d->getLastRecvState());
            EXPECT_TRUE(m.isNull() || m->getMsgKind() != 2);
        }
        d->doProtNlkBaseDisconnect();
        sim.stop();
    }
}

// The whole round trip: the request is built into the driver's outgoing message, sent with its
// header, and answered after the simulator has received it.
TEST_F(NlkLink, TcpLinkSendsTheFramedRequest) {
    NlkSim sim(NlkSim::Link::Tcp, {NlkSim::awaitFrame(), NlkSim::sendFrame("{\"operation\":\"signon\",\"responseCode\":0}")});
    request->setReqType(24);
    LinkDriver* d = against(sim);
    ASSERT_TRUE(d->getMsgOut()->createEcrRequest(request.get(), opts.get()));
    // The send returns the bytes written, header included: 18 for "Content-Length:22" with its
    // line feed and 22 for the body.
    EXPECT_EQ(40, d->sendNlkMsgToPp(0, d->getMsgOut(), 0));
    MsgRef m = read(d);
    ASSERT_FALSE(m.isNull());
    EXPECT_EQ("signon", m->getMember("operation"));
    ASSERT_TRUE(sim.waitFrames(1, 30000));
    // The simulator keeps the body without the header, so the comparison is with the bare JSON.
    EXPECT_EQ("{\"operation\":\"signon\"}", sim.frames()[0]);
    EXPECT_TRUE(log->contains("pBfEcrPp=Content-Length:22"));
    EXPECT_TRUE(log->contains("SendMsgToPp :"));
    // The disconnect returns false although the device is closed afterwards, so its return value
    // is no sign that the line stayed open.
    EXPECT_FALSE(d->doProtNlkBaseDisconnect());
    EXPECT_FALSE(d->getDevice()->isOpened());
    // A closed device sends nothing.
    EXPECT_LT(d->sendNlkMsgToPp(0, d->getMsgOut(), 0), 0);
}

// The same exchange over a serial line. The simulator holds back its frames until it has the
// request, so the send has to come before the read.
TEST_F(NlkLink, SerialLinkOverThePseudoTerminal) {
    NlkSim sim(NlkSim::Link::Pty, {NlkSim::awaitFrame(), NlkSim::sendFrame(kStatus2), NlkSim::sendFrame(kOper)});
    ASSERT_TRUE(sim.ok());
    linkSerial(sim.serialPath());
    LinkDriver* d = connected();
    request->setReqType(24);
    ASSERT_TRUE(d->getMsgOut()->createEcrRequest(request.get(), opts.get()));
    EXPECT_EQ(40, d->sendNlkMsgToPp(0, d->getMsgOut(), 0));
    MsgRef m = read(d);
    ASSERT_FALSE(m.isNull());
    EXPECT_EQ(2, m->getMsgKind());
    EXPECT_EQ("123456789012", m->getMember("rrn"));
    ASSERT_TRUE(sim.waitFrames(1, 30000));
    EXPECT_EQ("{\"operation\":\"signon\"}", sim.frames()[0]);
    d->doProtNlkBaseDisconnect();
}

TEST_F(NlkLink, RefusedPortDoesNotConnect) {
    uint16_t port = 0;
    {
        pvtest::TcpPeer gone(pvtest::TcpPeer::Mode::Silent);
        port = gone.port();
    }
    linkTcp(port);
    LinkDriver* d = makeDriver();
    GRefPtr<prot::base::APrAddr> addr = d->getPpNlkAddress();
    ASSERT_FALSE(addr.isNull());
    // Kind 3 is the address of a TCP link; the serial addresses further down have kind 1.
    EXPECT_EQ(3, addr->getKind());
    EXPECT_FALSE(d->doProtNlkBaseConnect(addr.get()));
    EXPECT_FALSE(d->doProtNlkBaseConnect(nullptr));
    // Without a device the send returns 0, whereas a device that was opened and then closed gives
    // a negative result, as the framed request test shows.
    EXPECT_EQ(0, d->sendNlkMsgToPp(0, d->getMsgOut(), 0));
    EXPECT_TRUE(d->recvNlkMsgFromPp(0, 100).isNull());
}

// The address comes from the link parameters in the session, and each failure leaves its own code
// beside the same text: 981 when no parameters were set, 956 when they do not suit the link type
// they claim.
TEST_F(NlkLink, AddressErrors) {
    LinkDriver* d = makeDriver();
    EXPECT_TRUE(d->getPpNlkAddress().isNull());
    EXPECT_EQ("981", receipt->getParam(F_RESCOD));
    EXPECT_EQ("Error,getPpNlkAddress!", receipt->getParam(F_VRESCODTBX));

    // TCP parameters that claim a serial link hold no serial address.
    GRefPtr<EcrDataParams> params(new EcrDataParams("127.0.0.1", "7000", 3000));
    // The object was made from a host and a port, so changing the type afterwards leaves it
    // claiming a serial link without a serial path.
    params->m_nLinkType = EcrDataParams::enLinkRs232;
    sess->putSessData(prot::sess::SESS_KEY_ECR_PARAMS, GRefPtr<GBaseObj>(params.get()));
    EXPECT_TRUE(d->getPpNlkAddress().isNull());
    EXPECT_EQ("956", receipt->getParam(F_RESCOD));
    EXPECT_EQ("Error,getPpNlkAddress!", receipt->getParam(F_VRESCODTBX));

    // Any other kind is taken as serial.
    linkSerial("/dev/ttyS0");
    GRefPtr<EcrDataParams> odd(new EcrDataParams("/dev/ttyS0", 9600, 3000));
    odd->m_nLinkType = 9;
    sess->putSessData(prot::sess::SESS_KEY_ECR_PARAMS, GRefPtr<GBaseObj>(odd.get()));
    GRefPtr<prot::base::APrAddr> addr = d->getPpNlkAddress();
    ASSERT_FALSE(addr.isNull());
    EXPECT_EQ(1, addr->getKind());
}

TEST_F(NlkLink, InitialisationBindsStateAndReceipt) {
    LinkDriver* d = makeDriver();
    ASSERT_NE(nullptr, d->getState());
    EXPECT_STREQ("ProtNlkState", d->getState()->getClassName());
    const std::string path = d->getState()->getFileName();
    EXPECT_EQ('/', path.front()) << path;
    // The eleven characters compared are the slash and the file name, so the check holds in
    // whatever directory the test runs.
    EXPECT_EQ("/astate.dat", path.substr(path.size() - 11)) << path;
    EXPECT_FALSE(d->getState()->isSaveEnabled());
    EXPECT_EQ(receipt.get(), d->getReceipt());
    EXPECT_FALSE(d->connect(nullptr, 0));
    EXPECT_FALSE(d->disconnect());

    // A relative state file name is completed with the working directory. The options are made
    // again after the property is set, so that the next driver sees the new name.
    rt.setProperty("prot.state.flname", "sub/nlk.dat");
    makeOptions();
    GRefPtr<LinkDriver> other(new LinkDriver());
    ASSERT_TRUE(other->initInstance(sess.get()));
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    EXPECT_EQ(std::string(cwd) + "/sub/nlk.dat", std::string(other->getState()->getFileName()));

    // A receipt of another family is not taken.
    GRefPtr<prot::base::AReceipt> plain(new prot::base::AReceipt());
    sess->setSessReceipt(plain.get());
    GRefPtr<LinkDriver> third(new LinkDriver());
    EXPECT_TRUE(third->initInstance(sess.get()));
    EXPECT_EQ(nullptr, third->getReceipt());
    EXPECT_TRUE(third->getPpNlkAddress().isNull());  // no result to record, and no crash
    GRefPtr<LinkDriver> none(new LinkDriver());
    EXPECT_FALSE(none->initInstance(nullptr));
}

// With the dialog switched off, the restart returns false at once, sets no session state and makes
// a single show call with true.
TEST_F(NlkLink, RestartWithoutDialogShowsNothing) {
    rt.setProperty("ui.dlg.pinpad", "0");
    makeOptions();
    LinkDriver* d = makeDriver();
    const auto t0 = Clock::now();
    EXPECT_FALSE(d->devRestart());
    EXPECT_LT(msSince(t0), 1000);
    EXPECT_TRUE(sess->states.empty());
    ASSERT_EQ(1u, sess->shows.size());
    EXPECT_TRUE(sess->shows[0]);
}

// Operations 24 and 58 both send the signon request and count as test connections. Opening the
// missing device fails, and the driver must return well before the 5000 ms set here, without the
// warning it could show with the dialog on.
TEST_F(NlkLink, FailedSerialConnectOfATestConnectionDoesNotWait) {
    rt.setProperty("prot.sess.tmout.echotest", "5000");
    rt.setProperty("ui.dlg.pinpad", "1");
    makeOptions();
    linkSerial("/tmp/nlk_no_such_tty_device");
    for (int oper : {24, 58}) {
        request->setReqType(oper);
        LinkDriver* d = makeDriver();
        GRefPtr<prot::base::APrAddr> addr = d->getPpNlkAddress();
        ASSERT_FALSE(addr.isNull());
        EXPECT_EQ(1, addr->getKind());
        const auto t0 = Clock::now();
        EXPECT_FALSE(d->doProtNlkBaseConnect(addr.get()));
        EXPECT_LT(msSince(t0), 2000);
        EXPECT_TRUE(sess->states.empty());
        // The failed connect leaves no device behind, so later calls find none rather than one
        // that is half open.
        EXPECT_TRUE(d->getDevice().isNull());
    }
}

// Without the key the echo-test time-out is the driver's 5000: a failed
// connect of a test connection shows no restart warning either.
TEST_F(NlkLink, FailedSerialConnectOfATestConnectionWithoutTheKeyDoesNotWait) {
    rt.setProperty("ui.dlg.pinpad", "1");
    makeOptions();
    linkSerial("/tmp/nlk_no_such_tty_device");
    request->setReqType(24);
    LinkDriver* d = makeDriver();
    GRefPtr<prot::base::APrAddr> addr = d->getPpNlkAddress();
    ASSERT_FALSE(addr.isNull());
    const auto t0 = Clock::now();
    EXPECT_FALSE(d->doProtNlkBaseConnect(addr.get()));
    EXPECT_LT(msSince(t0), 2000);
    EXPECT_TRUE(sess->states.empty());
    EXPECT_TRUE(log->contains("nTmOutEchoTest=5000"));
}

// The counterpart of the close after a status: no frame was received at all, so there is no
// earlier message to return and the read gives null. The receipt and the session timer are treated
// the same way in both cases.
TEST_F(NlkLink, CloseWhileTheAnswerIsAwaited) {
    NlkSim sim(NlkSim::Link::Tcp, {NlkSim::awaitFrame(), NlkSim::pause(100), NlkSim::close()});
    request->setReqType(24);
    LinkDriver* d = against(sim);
    ASSERT_TRUE(d->getMsgOut()->createEcrRequest(request.get(), opts.get()));
    ASSERT_EQ(40, d->sendNlkMsgToPp(0, d->getMsgOut(), 0));
    sess->startSessTimer(60000);
    const auto t0 = Clock::now();
    EXPECT_TRUE(read(d).isNull());
    EXPECT_LT(msSince(t0), 2500);
    // A lost line ends the request at once as one.
    EXPECT_EQ("996", receipt->getParam(F_RESCOD));
    EXPECT_EQ("The line to the pin pad is lost", receipt->getParam(F_VRESCODTBX));
    EXPECT_FALSE(sess->getSessTimer()->isStarted());
}

// The time allowed for each operation, in milliseconds. Operation 58 sends the same signon as 24
// but gets 45 seconds instead of 3, so the deadline follows the operation number and not the
// message sent.
TEST_F(NlkLink, OperationDeadlines) {
    struct Case {
        int oper;
        int ms;
    };
    for (const Case& c : {Case{4, 15000}, Case{6, 15000}, Case{20, 90000}, Case{70, 90000}, Case{71, 90000},
                          Case{24, 3000}, Case{29, 49000}, Case{31, 49000}, Case{35, 49000}, Case{36, 49000},
                          Case{1, 45000}, Case{58, 45000}})
        EXPECT_EQ(c.ms, LinkDriver::getOperDeadline(c.oper)) << c.oper;
}

} // namespace
} // namespace nlktest
