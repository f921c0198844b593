/*
 * Drives the framed serial link against the terminal simulator and checks framing, repeats,
 * reconnects, answer assembly, line settings and logging. A test first scripts the simulator, with
 * setReply numbered by the frames it receives and setFault by the data-type frames it sends, then
 * sends, fetches the answer and compares return codes, recorded frames and log text. A message
 * travels as a first frame with packet number 0 that holds the total length, then data frames
 * numbered from 1 under the same GUID. Repeated frames count in the numbering too, which the
 * scripted numbers depend on.
 */
#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>

#include <cstring>
#include <random>

#include "tamso/tutil.h"
#include "tamso_wttp_fixture.h"

namespace {

using tamsolink::Fault;
using tamsolink::Frame;
using tamsolink::Reply;
using tamsolink::TerminalLinkSim;

// Comparing hex text instead of vectors makes a failed expectation print readable bytes; letters
// come out in upper case.
std::string hexOf(const std::vector<uint8_t>& v) {
  return bin2hex(v.data(), static_cast<int>(v.size()));
}

// The pointer must lead to at least 16 bytes, the size of a GUID in a frame.
std::string guidOf(const uint8_t* g) { return bin2hex(g, 16); }

// Type 0x02 marks the first frame of a message as well as its data frames, so only ACKs (0x06) and
// NAKs (0x15) drop out. The size of the result plus one is the number setFault needs for the next
// frame the terminal sends.
std::vector<Frame> dataFrames(const std::vector<Frame>& v) {
  std::vector<Frame> out;
  for (const auto& f : v) {
    if (f.type == 0x02) out.push_back(f);
  }
  return out;
}

// Echoes every request back inside an HTTP answer with the given body.
TerminalLinkSim::Handler answerWith(const std::string& body) {
  // The request is ignored. The body is captured by copy, because the handler outlives a temporary
  // passed as argument.
  return [body](const std::string&) { return TerminalLinkSim::httpAnswer(body); };
}

// Runs with the fixture's defaults: a raw line and a 5 s answer timeout.
class Wttp : public WttpTest {};

// ---- framing -------------------------------------------------------------

TEST_F(Wttp, MessageOf2500BytesGoesOutAsFirstFrameAndThreeDataFrames) {
  // 2500 = 1024 + 1024 + 452, which gives three data frames after the first frame.
  const std::string msg = filled(2500);
  ASSERT_EQ(wttp::sendData(msg.data(), 2500, true), 2500);
  ASSERT_TRUE(sim_.waitReceived(4, 30000));
  const auto frames = sim_.received();
  ASSERT_EQ(frames.size(), 4u);

  const Frame& first = frames[0];
  // 28 bytes are 4 of head, 16 of GUID, 2 of packet number, 4 of payload and 2 of CRC. The length
  // field counts what follows it, 24 or 0x18, low byte first.
  ASSERT_EQ(first.raw.size(), 28u);
  EXPECT_EQ(hexOf(std::vector<uint8_t>(first.raw.begin(), first.raw.begin() + 4)), "02451800");
  EXPECT_EQ(first.packet, 0);
  EXPECT_EQ(hexOf(first.payload), "C4090000");  // 2500 little-endian
  EXPECT_TRUE(first.crcOk);
  EXPECT_EQ(guidOf(first.guid.data()), guidOf(wttp::currentGuid()));

  const size_t sizes[] = {1024, 1024, 452};
  std::string joined;
  for (int i = 1; i <= 3; ++i) {
    const Frame& f = frames[i];
    EXPECT_EQ(f.type, 0x02);
    EXPECT_EQ(f.packet, i);
    EXPECT_EQ(f.payload.size(), sizes[i - 1]);
    // The 20 are GUID, packet number and CRC (16 + 2 + 2). The last frame thus has length 472 and
    // 476 raw bytes.
    EXPECT_EQ(f.length, sizes[i - 1] + 20);
    EXPECT_EQ(f.raw.size(), f.length + 4u);
    EXPECT_TRUE(f.crcOk) << "frame " << i;  // checked by the simulator's own CRC
    EXPECT_EQ(f.guid, first.guid);
    joined.append(f.payload.begin(), f.payload.end());
  }
  EXPECT_EQ(joined, msg);
  // The terminal's ACKs are 18 bytes.
  for (const auto& f : sim_.sent()) EXPECT_EQ(f.raw.size(), 18u);
}

TEST_F(Wttp, FrameCrcCoversLengthGuidNumberAndPayload) {
  const uint8_t guid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint8_t frame[wttp::kFrameBuf];
  const int n = wttp::buildFrame(guid, 7, "123456789", 9, frame);
  // 24 bytes of framing and 9 of payload.
  ASSERT_EQ(n, 33);
  // The CRC skips the first two bytes and runs over bytes 2 to 30: length 2, GUID 16, number 2 and
  // payload 9. It is stored low byte first at 31, and the simulator's own routine is the
  // independent yardstick.
  EXPECT_EQ(LSB_TO_WORD(frame + 31), TerminalLinkSim::crc16(frame + 2, 29));
  EXPECT_EQ(wttp::checkFrame(frame, n, 7, guid), wttp::FrameCheck::Ok);
  // The frame itself is intact here; only the expected number, and below it the expected GUID,
  // differ, so each mismatch is reported under its own code.
  EXPECT_EQ(wttp::checkFrame(frame, n, 8, guid), wttp::FrameCheck::PacketNumber);
  uint8_t other[16] = {};
  EXPECT_EQ(wttp::checkFrame(frame, n, 7, other), wttp::FrameCheck::Guid);
  // Payload starts at byte 22, so this flips one bit of its fourth character while GUID and number
  // still match.
  frame[25] ^= 1;
  EXPECT_EQ(wttp::checkFrame(frame, n, 7, guid), wttp::FrameCheck::Crc);
  // 1024 bytes is the most a data frame carries; one more is refused rather than cut.
  EXPECT_EQ(wttp::buildFrame(guid, 1, frame, 1025, frame), -1);
}

TEST_F(Wttp, SendDataWrapsXmlInPostText) {
  // The line break inside the XML shows that the body goes out unaltered and is counted as it
  // stands.
  const std::string xml = "<REQ a=\"1\">\r\n</REQ>";
  const int rc = wttp_sendData(xml.c_str(), static_cast<int>(xml.size()), true);
  // Header lines end in a bare LF; only the end of the header block is CR LF CR LF.
  const std::string want = "POST / HTTP/1.1\nAccept: */*\nContent-Type: text/xml; charset=utf-8\nContent-Length: " +
                           std::to_string(xml.size()) + "\r\n\r\n" + xml;
  // The return value counts the whole POST text, not just the XML.
  EXPECT_EQ(rc, static_cast<int>(want.size()));
  // The text is shorter than 1024 bytes, so a first frame and one data frame carry it.
  ASSERT_TRUE(sim_.waitReceived(2, 30000));
  ASSERT_EQ(sim_.requests().size(), 1u);
  EXPECT_EQ(sim_.requests()[0], want);
}

// ---- send rules ----------------------------------------------------------

TEST_F(Wttp, NakToFirstFrameBringsOneIdenticalRepeat) {
  sim_.setReply(1, Reply::Nak);
  const std::string msg = filled(10);
  EXPECT_EQ(wttp::sendData(msg.data(), 10, true), 10);
  const auto frames = sim_.received();
  // First frame, its repeat, then the one data frame. The repeat keeps GUID and packet number, so
  // the raw bytes must match.
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].raw.size(), 28u);
  EXPECT_EQ(hexOf(frames[1].raw), hexOf(frames[0].raw));
  EXPECT_EQ(frames[2].packet, 1);
}

TEST_F(Wttp, ThreeNaksInARowGiveMinusOne) {
  // The third NAK ends the send; no fourth copy goes out and no data frame follows.
  for (int n : {1, 2, 3}) sim_.setReply(n, Reply::Nak);
  EXPECT_EQ(wttp::sendData("abc", 3, true), -1);
  EXPECT_EQ(sim_.received().size(), 3u);
  // -1 brings no reconnect in wttp_sendData either.
  for (int n : {4, 5, 6}) sim_.setReply(n, Reply::Nak);
  // Frame numbers run on across messages, so the second send meets its NAKs at 4, 5 and 6.
  EXPECT_EQ(wttp_sendData("abc", 3, true), -1);
  EXPECT_EQ(sim_.received().size(), 6u);
  EXPECT_EQ(count(logText(), "disconnect from serial port"), 0u);
}

TEST_F(Wttp, NakToDataFrameTwoRepeatsFrameTwo) {
  sim_.setReply(3, Reply::Nak);  // first frame, data 1, data 2
  const std::string msg = filled(2500);
  EXPECT_EQ(wttp::sendData(msg.data(), 2500, true), 2500);
  const auto frames = sim_.received();
  // Four frames for 2500 bytes and one repeat; frames already acknowledged are not sent again.
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(frames[2].packet, 2);
  EXPECT_EQ(frames[3].packet, 2);
  EXPECT_EQ(hexOf(frames[3].raw), hexOf(frames[2].raw));
  EXPECT_EQ(frames[4].packet, 3);
}

TEST_F(Wttp, NaksAreCountedInARowOnly) {
  // NAK, ACK, NAK, NAK, ACK ...: never three in a row.
  for (int n : {1, 3, 4, 6, 7}) sim_.setReply(n, Reply::Nak);
  // 3000 bytes need a first frame and three data frames. Sends 1 and 2 are the first frame (NAK,
  // ACK), 3 to 5 data 1 (NAK, NAK, ACK), 6 to 8 data 2 (NAK, NAK, ACK), 9 data 3. Five NAKs in
  // total do no harm, since each ACK starts the count afresh.
  const std::string msg = filled(3000);
  EXPECT_EQ(wttp::sendData(msg.data(), 3000, true), 3000);
  EXPECT_EQ(sim_.requests().size(), 1u);
}

struct BadReplyCase {
  const char* name;
  // Counts the frames the simulator receives: 1 is the first frame, 2 and 3 are the data frames of
  // the 1500-byte message.
  int frameNo;
  Reply reply;
  const char* logged;  // nullptr: nothing particular
};

// The 1 s timeout keeps the cases short and makes a second wait stand out in the measured time.
class WttpBadReply : public WttpTest, public ::testing::WithParamInterface<BadReplyCase> {
 public:
  WttpBadReply() { timeoutSec_ = 1; }
};

TEST_P(WttpBadReply, GivesMinusTen) {
  const BadReplyCase& c = GetParam();
  sim_.setReply(c.frameNo, c.reply);
  // 1500 bytes give two data frames (1024 + 476), so frame number 3 exists for the last case.
  const std::string msg = filled(1500);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(wttp::sendData(msg.data(), 1500, true), -10) << c.name;
  // Less than 1.8 s leaves room for one wait of a second but not for two: sendData itself neither
  // repeats the frame nor reconnects after -10.
  EXPECT_LT(secondsSince(t0), 1.8);
  if (c.logged) {
    EXPECT_NE(logText().find(c.logged), std::string::npos) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Replies, WttpBadReply,
                         ::testing::Values(BadReplyCase{"silent to first frame", 1, Reply::Silent, nullptr},
                                           BadReplyCase{"silent to data frame", 2, Reply::Silent, nullptr},
                                           BadReplyCase{"ACK of another GUID", 1, Reply::AckOtherGuid,
                                                        "guid not correct"},
                                           BadReplyCase{"ACK of another GUID to data", 3,
                                                        Reply::AckOtherGuid, "guid not correct"}));

// One second bounds the wait for the reply that never comes, so the reconnect follows soon.
class WttpShortWait : public WttpTest {
 public:
  WttpShortWait() { timeoutSec_ = 1; }
};

TEST_F(WttpShortWait, NoReplyToFirstFrameReconnectsAndSendsOnceMoreWithNewGuid) {
  // Only the frame of the first attempt stays unanswered; the resend gets the simulator's normal
  // ACK. Unlike -1 after three NAKs, -10 makes wttp_sendData reconnect.
  sim_.setReply(1, Reply::Silent);
  const std::string xml = "<x/>";
  const int rc = wttp_sendData(xml.c_str(), 4, true);
  EXPECT_GT(rc, 0);
  const auto frames = sim_.received();
  // The lost first frame, the first frame of the resend and its data frame.
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].packet, 0);
  EXPECT_EQ(frames[1].packet, 0);
  // Same total length but another GUID: the resend is a new message and not a repeat of the old
  // frame.
  EXPECT_EQ(hexOf(frames[0].payload), hexOf(frames[1].payload));
  EXPECT_NE(frames[0].guid, frames[1].guid);
  EXPECT_EQ(frames[2].guid, frames[1].guid);
  const std::string log = logText();
  // The log is read before TearDown, whose own disconnect would add to the count.
  EXPECT_EQ(count(log, "disconnect from serial port"), 1u);
  EXPECT_EQ(count(log, "connect to serial port"), 2u);
}

// ---- receive rules -------------------------------------------------------

TEST_F(Wttp, AnswerIsTheTextAfterTheFirstBlankLine) {
  // The body holds a blank line of its own, so cutting at any but the first one, which ends the
  // HTTP header, would lose text.
  const std::string body = "<RSP>\r\n\r\n<X/></RSP>";
  sim_.setHandler(answerWith(body));
  ASSERT_GT(wttp_sendData("<REQ/>", 6, true), 0);
  const char* rsp = wttp_getResponse();
  ASSERT_NE(rsp, nullptr);
  EXPECT_EQ(std::string(rsp), body);
  // Taken: the next call has nothing to wait for.
  EXPECT_EQ(wttp_getResponse(), nullptr);
  // The ACKs are counted only once the simulator reports the answer as done, since the last one
  // may still be under way when the response is returned.
  ASSERT_TRUE(sim_.waitAnswered(1, 30000));
  // The library's ACKs: 18 bytes with the request's GUID.
  const auto acks = sim_.received();
  size_t n = 0;
  for (const auto& f : acks) {
    if (f.type != 0x06) continue;
    ++n;
    // Type, second head byte and the 16-byte GUID; an ACK has neither packet number nor CRC.
    EXPECT_EQ(f.raw.size(), 18u);
    EXPECT_EQ(guidOf(f.guid.data()), guidOf(wttp::currentGuid()));
  }
  EXPECT_EQ(n, 2u);  // first frame and one data frame
}

TEST_F(Wttp, AnswerWithoutBlankLineIsTakenWhole) {
  sim_.setHandler([](const std::string&) { return std::string("<RSP/>"); });
  ASSERT_GT(wttp_sendData("<REQ/>", 6, true), 0);
  const char* rsp = wttp_getResponse();
  ASSERT_NE(rsp, nullptr);
  EXPECT_STREQ(rsp, "<RSP/>");
}

TEST_F(Wttp, LongAnswerIsAssembledInOrder) {
  // 5000 bytes do not fit one data frame, so the answer has to be joined from several.
  const std::string body = filled(5000);
  sim_.setHandler(answerWith(body));
  ASSERT_GT(wttp_sendData("<REQ/>", 6, true), 0);
  const char* rsp = wttp_getResponse();
  ASSERT_NE(rsp, nullptr);
  EXPECT_EQ(std::string(rsp), body);
  // The logged length counts the HTTP header too, so it is taken from the full answer and not from
  // the body.
  EXPECT_NE(logText().find("Len all data: " + std::to_string(TerminalLinkSim::httpAnswer(body).size())),
            std::string::npos);
}

TEST_F(Wttp, NoAnswerWithoutSentRequest) { EXPECT_EQ(wttp_getResponse(), nullptr); }

// One way to spoil a frame, with the reason the log must give for refusing it.
struct SpoiltFrameCase {
  const char* name;
  Fault fault;
  const char* logged;
};

class WttpSpoiltFrame : public WttpTest, public ::testing::WithParamInterface<SpoiltFrameCase> {};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as
// SpoiltFrameCase; without it a failing case is printed as raw bytes.
void PrintTo(const SpoiltFrameCase& c, std::ostream* os) { *os << c.name; }

// The terminal's only data frame (its second frame) is spoilt once: the
// library NAKs it, logs why, and accepts the repetition.
TEST_P(WttpSpoiltFrame, IsRefusedWithNakAndRepetitionAccepted) {
  const SpoiltFrameCase& c = GetParam();
  const std::string body = filled(500);
  sim_.setHandler(answerWith(body));
  // Frame 1 announces the total and frame 2 is the only data frame. The repetition counts as frame
  // 3, so it comes through whole.
  sim_.setFault(2, c.fault);
  ASSERT_GT(wttp_sendData("<REQ/>", 6, true), 0);
  const char* rsp = wttp_getResponse();
  ASSERT_NE(rsp, nullptr) << c.name;
  EXPECT_EQ(std::string(rsp), body) << c.name;
  EXPECT_NE(logText().find(c.logged), std::string::npos) << c.name;
  size_t naks = 0;
  for (const auto& f : sim_.received()) {
    if (f.type == 0x15) {
      ++naks;
      EXPECT_EQ(f.raw.size(), 18u);
      EXPECT_EQ(guidOf(f.guid.data()), guidOf(wttp::currentGuid()));
    }
  }
  // Exactly one NAK means the repetition was accepted at the first try.
  EXPECT_EQ(naks, 1u) << c.name;
}

Fault badCrc() {
  Fault f;
  f.badCrc = true;
  return f;
}
Fault oldGuid() {
  Fault f;
  f.oldGuid = true;
  return f;
}
// The number is off by one while the frame is otherwise well formed, so the packet number check is
// what catches it.
Fault wrongPacket() {
  Fault f;
  f.packetDelta = 1;
  return f;
}
// The cases stand around the limits: 19 is one less than GUID, number and CRC need, 2000 is more
// than the 1044 of a full frame, and 65535 is the largest value two bytes hold.
Fault lengthField(int L) {
  Fault f;
  f.lengthField = L;
  return f;
}
// The payload runs ten bytes past the total that the first frame announced.
Fault beyondTotal() {
  Fault f;
  f.extraPayload = 10;
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WttpSpoiltFrame,
    ::testing::Values(SpoiltFrameCase{"bad CRC", badCrc(), "crc not correct"},
                      SpoiltFrameCase{"earlier GUID", oldGuid(), "guid not correct"},
                      SpoiltFrameCase{"wrong packet number", wrongPacket(), "packetNumber not correct"},
                      SpoiltFrameCase{"length field 19", lengthField(19), "length not correct"},
                      SpoiltFrameCase{"length field 2000", lengthField(2000), "length not correct"},
                      SpoiltFrameCase{"length field 65535", lengthField(65535), "length not correct"},
                      SpoiltFrameCase{"payload past the total", beyondTotal(), "length not correct"}));

TEST_F(Wttp, AnswerOfAnEarlierRequestIsRefused) {
  // First request answered normally; the second answer carries the first GUID.
  sim_.setHandler(answerWith("<A/>"));
  ASSERT_GT(wttp_sendData("<R1/>", 5, true), 0);
  ASSERT_NE(wttp_getResponse(), nullptr);
  ASSERT_TRUE(sim_.waitAnswered(1, 30000));
  // The first frame of answer 2 carries the GUID of request 1.
  sim_.setFault(static_cast<int>(dataFrames(sim_.sent()).size()) + 1, oldGuid());
  ASSERT_GT(wttp_sendData("<R2/>", 5, true), 0);
  // A refused first frame ends this call without an answer, but the request stays outstanding.
  EXPECT_EQ(wttp_getResponse(), nullptr);
  EXPECT_NE(logText().find("guid not correct"), std::string::npos);
  // The terminal repeats it with the right GUID: taken by the next call.
  const char* rsp = wttp_getResponse();
  ASSERT_NE(rsp, nullptr);
  EXPECT_STREQ(rsp, "<A/>");
}

TEST_F(Wttp, ThreeFailedFramesInARowGiveNothing) {
  sim_.setHandler(answerWith(filled(100)));
  // Frames 2, 3 and 4 are the same data frame sent three times. As on the sending side, the third
  // failure in a row ends the exchange.
  for (int n : {2, 3, 4}) sim_.setFault(n, badCrc());
  ASSERT_GT(wttp_sendData("<REQ/>", 6, true), 0);
  EXPECT_EQ(wttp::receiveData(2000), -1);
  EXPECT_EQ(count(logText(), "crc not correct"), 3u);
}

TEST_F(Wttp, FailureCountResetsAfterAGoodFrame) {
  const std::string body = filled(3000);  // data frames 1..3
  sim_.setHandler(answerWith(body));
  // Two bad sends of data 1, then data 1 good, then two bad sends of data 2.
  for (int n : {2, 3, 5, 6}) sim_.setFault(n, badCrc());
  ASSERT_GT(wttp_sendData("<REQ/>", 6, true), 0);
  const char* rsp = wttp_getResponse();
  ASSERT_NE(rsp, nullptr);
  EXPECT_EQ(std::string(rsp), body);
}

// ---- bad input -----------------------------------------------------------

TEST_F(Wttp, HugeTotalIsRefusedAndTheRepeatAccepted) {
  sim_.setHandler(answerWith("<A/>"));
  Fault f;
  // 2147483648 is one more than a signed 32-bit integer holds and would turn negative there. The
  // 64-bit literal keeps the shift itself from overflowing.
  f.total = int64_t{1} << 31;
  sim_.setFault(1, f);
  ASSERT_GT(wttp_sendData("<REQ/>", 6, true), 0);
  EXPECT_EQ(wttp_getResponse(), nullptr);  // the first frame failed
  EXPECT_NE(logText().find("length not correct"), std::string::npos);
  const char* rsp = wttp_getResponse();  // still sent: waits again, gets the repeat
  ASSERT_NE(rsp, nullptr);
  EXPECT_STREQ(rsp, "<A/>");
}

TEST_F(Wttp, TotalAboveTheLargestAnswerIsRefused) {
  sim_.setHandler(answerWith("<A/>"));
  Fault f;
  // One byte over the limit pins the boundary itself, where the test above uses a value far beyond
  // it.
  f.total = wttp::kMaxMessage + 1;
  sim_.setFault(1, f);
  ASSERT_GT(wttp_sendData("<REQ/>", 6, true), 0);
  EXPECT_EQ(wttp::receiveData(2000), -1);
  EXPECT_NE(logText().find("length not correct"), std::string::npos);
}

TEST_F(Wttp, OddNoiseBeforeAnswerFrameDoesNotLoseIt) {
  size_t round = 0;
  // Stray bytes precede the answer's first frame. 3 and 1 shift its start by an odd number of
  // bytes, 4 by an even one, so a reader that only steps in pairs would fail.
  for (int noise : {3, 1, 4}) {
    // Each round has its own body, so an answer left over from the round before cannot pass.
    sim_.setHandler(answerWith("<A" + std::to_string(noise) + "/>"));
    Fault f;
    f.noise = noise;
    // Earlier rounds have added frames, so the number is worked out anew; waiting at the end of
    // each round keeps the count settled.
    const int next = static_cast<int>(dataFrames(sim_.sent()).size()) + 1;
    sim_.setFault(next, f);
    ASSERT_GT(wttp_sendData("<REQ/>", 6, true), 0);
    const char* rsp = wttp_getResponse();
    ASSERT_NE(rsp, nullptr) << noise;
    EXPECT_EQ(std::string(rsp), "<A" + std::to_string(noise) + "/>");
    ASSERT_TRUE(sim_.waitAnswered(++round, 30000));
  }
}

// ---- the line itself -----------------------------------------------------

class WttpCookedLine : public WttpTest {
 public:
  // False leaves the pseudo-terminal in its cooked mode, so the library has to switch off all
  // translation itself.
  WttpCookedLine() : WttpTest(false) {}
};

TEST_F(WttpCookedLine, LineIsMadeBinarySafe) {
  // Every byte value both ways, CR, LF, XON, XOFF, ^C and DEL included.
  std::string bin;
  // 3 * 256 = 768 bytes, which still fit one data frame.
  for (int r = 0; r < 3; ++r) {
    for (int i = 0; i < 256; ++i) bin.push_back(static_cast<char>(i));
  }
  // The handler only refers to bin, so bin must stay alive and unchanged until the answer is
  // built.
  sim_.setHandler([&bin](const std::string&) { return bin; });
  ASSERT_EQ(wttp::sendData(bin.data(), static_cast<int>(bin.size()), true), static_cast<int>(bin.size()));
  ASSERT_EQ(sim_.requests().size(), 1u);
  EXPECT_EQ(sim_.requests()[0], bin);
  ASSERT_EQ(wttp::receiveData(2000), static_cast<int>(bin.size()));
  // The message holds zero bytes, the very first one included, so it is compared as a string
  // object and not as C text.
  EXPECT_EQ(wttp::lastMessage(), bin);

  termios2 t{};
  // Line settings belong to the terminal and not to a descriptor, so a second open reads what the
  // library has set. O_NOCTTY keeps it from becoming the controlling terminal.
  int fd = ::open(sim_.slavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ioctl(fd, TCGETS2, &t), 0);
  ::close(fd);
  // IXON would swallow the bytes 0x11 and 0x13, ICRNL would turn CR into LF, and ISTRIP would
  // clear the top bit.
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
  // Output processing could send LF as CR LF and so break length and CRC.
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  // ICANON would hold input back until a line end, ISIG would turn 0x03 into a signal, and ECHO
  // would send the terminal's bytes back to it.
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHOE | ECHONL | ISIG), 0u);
  // Equality with CS8 under this mask means eight data bits, no parity, one stop bit and no
  // hardware flow control.
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
  EXPECT_EQ(t.c_cflag & CBAUD, static_cast<tcflag_t>(B115200));
}

TEST_F(Wttp, NonStandardRateIsSetThroughTermios2) {
  wttp_disconnect();
  ASSERT_EQ(wttp_init(sim_.slavePath().c_str(), 250000, 5), 1);
  // wttp_init only stores the settings; the port must be opened before the rate can be read back.
  ASSERT_TRUE(wttp::connect());
  termios2 t{};
  int fd = ::open(sim_.slavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ioctl(fd, TCGETS2, &t), 0);
  ::close(fd);
  // 250000 has no B constant of its own, so BOTHER must be set and the rate stands as a plain
  // number in c_ospeed.
  EXPECT_EQ(t.c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER));
  EXPECT_EQ(t.c_ospeed, 250000u);
}

TEST_F(Wttp, PortProblemsAreLoggedAndGiveMinusOne) {
  wttp_disconnect();
  const std::string missing = dir_ + "/no-such-port";
  // Init returns 1 even for a missing port, because the port is opened only at the first use.
  ASSERT_EQ(wttp_init(missing.c_str(), 115200, 5), 1);
  EXPECT_EQ(wttp_sendData("<x/>", 4, true), -1);
  EXPECT_FALSE(wttp::isConnected());
  EXPECT_NE(logText().find("Error 2 from open: No such file or directory\n\r\n"), std::string::npos);

  // /dev/null opens but is no terminal, so the failure moves on from open to tcgetattr.
  ASSERT_EQ(wttp_init("/dev/null", 115200, 5), 1);
  EXPECT_EQ(wttp_sendData("<x/>", 4, true), -1);
  EXPECT_NE(logText().find("Error 25 from tcgetattr: Inappropriate ioctl for device\n"), std::string::npos);

  // Rate 0 gets as far as tcsetattr; the error number is left out of the comparison.
  ASSERT_EQ(wttp_init(sim_.slavePath().c_str(), 0, 5), 1);
  EXPECT_EQ(wttp_sendData("<x/>", 4, true), -1);
  EXPECT_NE(logText().find("from tcsetattr: "), std::string::npos);

  // A path of 600 characters is the one setting here that init itself turns down, with 0.
  EXPECT_EQ(wttp_init(std::string(600, 'a').c_str(), 115200, 5), 0);
}

TEST_F(Wttp, DisconnectClosesAndNextUseReopens) {
  ASSERT_EQ(wttp::sendData("abc", 3, true), 3);
  EXPECT_TRUE(wttp::isConnected());
  wttp_disconnect();
  EXPECT_FALSE(wttp::isConnected());
  EXPECT_NE(logText().find("disconnect from serial port"), std::string::npos);
  ASSERT_EQ(wttp::sendData("def", 3, true), 3);
  // Both messages reached the simulator, the second over the port that sendData opened again by
  // itself.
  EXPECT_EQ(sim_.requests().size(), 2u);
}

TEST_F(Wttp, NewSettingsWhileConnectedMoveToTheNewPort) {
  ASSERT_EQ(wttp::sendData("abc", 3, true), 3);
  TerminalLinkSim other;
  other.start();
  // The old port is still open here; the next send has to leave it and go to the new one.
  ASSERT_EQ(wttp_init(other.slavePath().c_str(), 115200, 5), 1);
  ASSERT_EQ(wttp::sendData("def", 3, true), 3);
  EXPECT_EQ(sim_.requests(), std::vector<std::string>{"abc"});
  EXPECT_EQ(other.requests(), std::vector<std::string>{"def"});
  // The port of other must be closed before other is destroyed at the end of the test; TearDown
  // would come too late.
  wttp_disconnect();
}

// ---- log -----------------------------------------------------------------

TEST_F(Wttp, BytesAreLoggedInUpperCaseHex) {
  // 0xAB is negative in a signed char and must still print as two digits.
  wttp::outLogBytes("Lbl", "\x01\xab\x7f", 3);
  // With length 0 the null pointer is accepted, and the line ends right after the count.
  wttp::outLogBytes("Empty", nullptr, 0);
  const std::string log = logText();
  EXPECT_NE(log.find("] Lbl (3) 01AB7F\r\n"), std::string::npos);
  EXPECT_NE(log.find("] Empty (0)\r\n"), std::string::npos);
  ASSERT_EQ(wttp::sendData("abc", 3, true), 3);
  const std::string traffic = logText();
  // The 5 s timeout appears as 5000 ms for the first frame, then 1000 ms for the data frame. Three
  // payload bytes make that frame 27 bytes long, with 23 or 0x17 in its length field.
  for (const char* line : {"] set timeout 5000\r\n", "] Usb -> (28) 02451800", "] Sended 28 bytes\r\n",
                           "] Usb <- (2) 0645\r\n", "] receive packet 06\r\n", "] set timeout 1000\r\n",
                           "] Usb -> (27) 02451700"}) {
    EXPECT_NE(traffic.find(line), std::string::npos) << line;
  }
}

TEST_F(Wttp, CardNumberIsMaskedInTheLog) {
  const std::string body = "<FLD code=\"10\" fmt=\"str\">4111111111111111</FLD>";
  sim_.setHandler(answerWith(body));
  ASSERT_GT(wttp_sendData("<REQ/>", 6, true), 0);
  const char* rsp = wttp_getResponse();
  ASSERT_NE(rsp, nullptr);
  EXPECT_EQ(std::string(rsp), body);  // the caller gets it unchanged
  const std::string log = logText();
  EXPECT_EQ(log.find("4111111111111111"), std::string::npos);
  // The same digits as a hex dump ('4' is 34, '1' is 31): masking the text alone would still leave
  // the number in the logged traffic.
  EXPECT_EQ(log.find("34313131313131313131313131313131"), std::string::npos);
  EXPECT_NE(log.find("RSP:\n"), std::string::npos);
  // The first six and last four digits stay readable.
  EXPECT_NE(log.find("411111******1111"), std::string::npos);
}

}  // namespace
