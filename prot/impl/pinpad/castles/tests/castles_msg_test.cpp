// Castles server frames (building, parsing, reading from a device), the
// field-structured message and the Castles field list with its log lines.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "framework/io/DevFactory.h"
#include "framework/logger/LogManager.h"
#include "prot/impl/pinpad/castles/KPrDezoMsg.h"
#include "prot/impl/pinpad/castles/KPrDezoMsgNew.h"
#include "prot/impl/pinpad/castles/KPrListDezoFlds.h"
#include "testing/sess_runtime/CaptureLoggerFirst.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"
#include "testing/support/TcpPeer.h"

namespace {

using basalt::base::GRefPtr;
using namespace prot::impl::pinpad::castles;

// The head goes in as given, with its length digits, block number and ';'. Nothing is computed
// from the body, so a test can state a length that does not match the bytes that follow.
std::string frame(const std::string& head, const std::string& body) {
    return std::string(1, '\x02') + head + body + std::string(1, '\x03');
}

// Copies by the buffer's size rather than up to a terminating zero, because field-structured
// bodies hold zero bytes in their length parts.
std::string bytesOf(const KPrDezoMsg::BufRef& buf) {
    return std::string(reinterpret_cast<const char*>(buf->getData()), static_cast<size_t>(buf->getSize()));
}

// True when some captured line holds the text.
bool logged(pvtest::CaptureLogger& log, const std::string& text) { return log.contains(text); }

TEST(CastlesFrame, BuildsTheServerFrame) {
    GRefPtr<KPrDezoMsg> msg(new KPrDezoMsg(KPrDezoMsg::KIND_TO_SEND));
    // The head is 16 characters: the body length as eight digits, the id between colons, the block
    // number as four digits and ';'. With STX, the five body bytes and ETX that makes 1 + 16 + 5 +
    // 1 = 23.
    const std::string out = bytesOf(msg->createMsgToSend("P", 0, "abcde"));
    EXPECT_EQ(out.size(), 23u);
    EXPECT_EQ(out, frame("00000005:P:0000;", "abcde"));
    EXPECT_EQ(bytesOf(msg->getSendBuffer()), out);

    // A longer body changes the digits but not the width of the head, so the body still starts at
    // offset 17 and ETX follows it at 317.
    const std::string body(300, 'x');
    const std::string big = bytesOf(msg->createMsgToSend("P", 12, body.c_str()));
    EXPECT_EQ(big.size(), 17u + 1 + 300);
    EXPECT_EQ(big.substr(1, 8), "00000300");
    EXPECT_EQ(big.substr(9, 8), ":P:0012;");
    EXPECT_EQ(big.substr(17, 300), body);
    EXPECT_EQ(big.back(), '\x03');
}

TEST(CastlesFrame, ParsesAndRefusesFrames) {
    GRefPtr<KPrDezoMsg> msg(new KPrDezoMsg(KPrDezoMsg::KIND_RECEIVED));
    EXPECT_EQ(msg->nMsgBlk, -1);
    // The id may be absent: two colons in a row are accepted. The parser then returns a pointer to
    // an empty string, which a caller must tell apart from the null of a refused frame.
    const std::string ok = frame("00000003::0001;", "abc");
    const char* id = msg->parseMsgLockal(reinterpret_cast<const unsigned char*>(ok.data()), static_cast<int>(ok.size()));
    ASSERT_NE(id, nullptr);
    EXPECT_STREQ(id, "");
    EXPECT_EQ(msg->nMsgBlk, 1);
    EXPECT_EQ(msg->sMsgBody, "abc");
    EXPECT_EQ(msg->getMsgBodyLen(), 3);
    EXPECT_EQ(msg->getMsgRetCode(), 0);
    EXPECT_EQ(bytesOf(msg->getMsgBody()), "abc");

    struct Case {
        std::string bytes;
        int code;
    };
    // One defect per row, with the code it must give: a two-letter id gives 9, a zero length 7, a
    // missing STX 6, and ';' in place of the colon after the length 8. Code 10 covers a wrong end
    // of the head, a missing ETX and a stated length of 10 with three body bytes there.
    const Case cases[] = {
        {frame("00000003:PQ:0001;", "abc"), 9},
        {frame("00000000:P:0001;", ""), 7},
        {frame("00000003:P:0001,", "abc"), 10},
        {std::string("\x02") + "00000003:P:0001;abcX", 10},
        {frame("00000010:P:0001;", "abc"), 10},  // stated past the bytes
        {"X00000003:P:0001;abc\x03", 6},
        {std::string("\x02") + "00000003;P:0001;abc\x03", 8},
    };
    for (const Case& c : cases) {
        // A new message for each row, so that the code read below cannot be left from the row
        // before.
        GRefPtr<KPrDezoMsg> m(new KPrDezoMsg(KPrDezoMsg::KIND_RECEIVED));
        EXPECT_EQ(m->parseMsgLockal(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                    static_cast<int>(c.bytes.size())),
                  nullptr)
            << c.bytes;
        EXPECT_EQ(m->getMsgRetCode(), c.code) << c.bytes;
    }
    // The length can be read once STX and all eight digits are there, which is nine bytes. With
    // eight bytes the result is 0; the first nine bytes of the good frame give 3.
    const unsigned char eight[8] = {2, '0', '0', '0', '0', '0', '0', '0'};
    EXPECT_EQ(KPrDezoMsg::getMsgLen(eight, 8), 0);
    EXPECT_EQ(KPrDezoMsg::getMsgLen(reinterpret_cast<const unsigned char*>(ok.data()), 9), 3);
    // Codes outside the name table, below or above it, get the name "NotDef" instead of a null
    // pointer.
    EXPECT_STREQ(getDezoMsgRetName(-1), "NotDef");
    EXPECT_STREQ(getDezoMsgRetName(4), "ErrParseLen");
    EXPECT_STREQ(getDezoMsgRetName(42), "NotDef");
}

// A device connected to a peer that sends the bytes and then closes.
class CastlesReader : public ::testing::Test {
protected:
    // The default logger the device writes to is the capture logger the
    // later tests of this program read.
    void SetUp() override { pvtest::captureDefaultLogger(); }
    void serve(std::string bytes) {
        // The bytes are captured by value, because the peer's handler may still need them after
        // serve() has returned.
        peer = std::make_unique<pvtest::TcpPeer>([bytes](pvtest::TcpPeer::Conn& c) {
            c.write(bytes);
            c.close();
        });
        device = basalt::io::createDevice(basalt::logger::getLogger(), basalt::io::enDevTypeTcpCli);
        ASSERT_FALSE(device.isNull());
        ASSERT_TRUE(device->ConnectN(peer->hostPort().c_str(), 3000));
    }
    // Null means that no frame was obtained, whether the peer closed, the length was refused or
    // the bytes ran out.
    GRefPtr<KPrDezoMsg> read(int tmoutMs = 3000) { return KPrDezoMsg::recevieMsg(device.get(), tmoutMs, nullptr); }

    std::unique_ptr<pvtest::TcpPeer> peer;
    GRefPtr<basalt::io::IDevice> device;
};

TEST_F(CastlesReader, ReadsFramesWithAndWithoutId) {
    // Both frames go out in one write. The first read must stop at its own ETX, or the second read
    // would not find the STX of the next frame.
    serve(frame("00000003::0001;", "abc") + frame("00000004:P:0000;", "1,2,"));
    GRefPtr<KPrDezoMsg> first = read();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first->getMsgRetCode(), 0);
    EXPECT_EQ(first->sMsgId, "");
    EXPECT_EQ(first->nMsgBlk, 1);
    EXPECT_EQ(first->sMsgBody, "abc");
    EXPECT_EQ(first->getMsgKind(), KPrDezoMsg::KIND_RECEIVED);
    GRefPtr<KPrDezoMsg> second = read();
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(second->sMsgId, "P");
    EXPECT_EQ(second->nMsgBlk, 0);
    EXPECT_EQ(second->sMsgBody, "1,2,");
    EXPECT_TRUE(read(500).isNull());  // closed
}

TEST_F(CastlesReader, RefusesHugeAndShortFrames) {
    // The head states almost 100 million bytes and three follow. The read must give up within 2 s,
    // which is less than the 3000 ms it was allowed to wait.
    serve(std::string("\x02") + "99999999:P:0000;abc");
    // The clock starts after serve(), so the time taken to connect is not counted.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(read().isNull());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

TEST_F(CastlesReader, StatedLengthPastTheBytesGivesNoFrame) {
    serve(std::string("\x02") + "00000010:P:0000;abc");
    EXPECT_TRUE(read().isNull());
}

TEST_F(CastlesReader, ZeroLengthGivesNoFrame) {
    // STX, head and ETX are all in place here; the zero length alone makes the reader give no
    // message, in line with code 7 of the parser.
    serve(frame("00000000:P:0000;", ""));
    EXPECT_TRUE(read().isNull());
}

TEST(CastlesMsgNew, FramesOnlyMessagesToSend) {
    GRefPtr<KPrDezoMsgNew> in(new KPrDezoMsgNew(2));
    in->getFields().addNewUniFld(25, "01", 2);
    // A message of another kind than KIND_TO_SEND yields an empty buffer, not a null one, so its
    // size can be asked without a check.
    EXPECT_EQ(in->createMsgBufToSend()->getSize(), 0);

    GRefPtr<KPrDezoMsgNew> out(new KPrDezoMsgNew(KPrDezoMsgNew::KIND_TO_SEND));
    out->getFields().addNewUniFld(25, "01", 2);
    out->getFields().addNewUniFld(0, "10000", 5);
    KPrDezoMsgNew::BufRef frame = out->createMsgBufToSend();
    // A field takes one byte of id, two of length and its value: 3 + 2 = 5 for field 25 and 3 + 5
    // = 8 for field 0. Before them stand STX and a two-byte length, after them two bytes of CRC:
    // 18 in all.
    ASSERT_EQ(frame->getSize(), 3 + 5 + 8 + 2);
    EXPECT_EQ(frame->getData()[0], 0x02);
    // The length counts the fields alone, 5 + 8 = 13, and its low byte comes first.
    EXPECT_EQ(frame->getData()[1], 13);
    EXPECT_EQ(frame->getData()[2], 0);
    EXPECT_TRUE(out->isFld(25));
    // The value is decimal text turned into a number. A field that is not in the message gives -1.
    EXPECT_EQ(out->getFldInt(0), 10000);
    EXPECT_EQ(out->getFldInt(4), -1);

    // The frame found behind noise, its CRC checked.
    std::string noisy = "zz" + bytesOf(frame);
    basalt::base::GParseBuffer input(noisy.data(), static_cast<int>(noisy.size()));
    KPrDezoMsgNew::BufRef body = out->getMsgBlock(input);
    // The result is the body without STX, length and CRC. The literal is split because a hex
    // escape would take the digits after it as its own, and the size 13 is given because the text
    // holds zero bytes.
    EXPECT_EQ(bytesOf(body), std::string("\x19\x02\x00" "01" "\x00\x05\x00" "10000", 13));
    EXPECT_TRUE(out->parseMsg(noisy.data() + 2, static_cast<int>(noisy.size()) - 2));
    // Changes the last CRC byte and leaves STX, length and fields as they were, so the checksum is
    // what makes getMsgBlock return an empty buffer.
    noisy[noisy.size() - 1] ^= 0x55;
    basalt::base::GParseBuffer broken(noisy.data(), static_cast<int>(noisy.size()));
    EXPECT_EQ(out->getMsgBlock(broken)->getSize(), 0);

    // The answer to a pin-pad command.
    GRefPtr<KPrDezoMsgNew> received(new KPrDezoMsgNew(2));
    received->getFields().addNewUniFld(25, "07", 2);
    received->getFields().addNewUniFld(65, "\x01\x02", 2);
    GRefPtr<KPrDezoMsgNew> answer(new KPrDezoMsgNew(KPrDezoMsgNew::KIND_TO_SEND));
    // The answer takes field 25 over from the command, here "07", and puts "4" into field 67 for
    // the 42 passed in.
    ASSERT_TRUE(answer->createMsgEcrPpResult(*received, 42));
    EXPECT_EQ(answer->getFields().getFld(67).getValueStr(), "4");
    EXPECT_EQ(answer->getFields().getFld(25).getValueStr(), "07");
    EXPECT_STREQ(in->getClassName(), "KPrDezoMsgNew");
    GRefPtr<MsgEcrToNlkSrv> e(new MsgEcrToNlkSrv());
    EXPECT_EQ(e->getMsgKind(), 1);
    EXPECT_NE(e->getInterface("KPrDezoMsgNew"), nullptr);
}

TEST(CastlesFields, TableRows) {
    // The look-up gives a "NotDef----" row for an id the table lacks, so its result cannot show
    // whether the id is known; hasDezoFldRow tells that.
    EXPECT_STREQ(findDezoFldRow(86)->pszShortName, "NotDef----");
    EXPECT_STREQ(findDezoFldRow(57)->pszShortName, "TmOutCashR");
    EXPECT_STREQ(findDezoFldRow(76)->pszEnumName, "enNlkFldId76MsgToCash");
    EXPECT_EQ(findDezoFldRow(90)->nMaxLen, 256);
    EXPECT_EQ(findDezoFldRow(25)->nMaxLen, 2);
    EXPECT_EQ(getDezoFldTable()[DEZO_FLD_COUNT - 1].nFldId, 90);
    for (int id : {8, 53, 71, 77, 86})
        EXPECT_FALSE(hasDezoFldRow(id)) << id;
}

TEST(CastlesFields, CutValueIsKeptAndLogged) {
    GRefPtr<pvtest::CaptureLogger> log = pvtest::captureDefaultLogger();
    GRefPtr<KPrListDezoFlds> list(new KPrListDezoFlds());
    // Field 25 is complete. Field 4 states five bytes while two remain, and parsing still returns
    // 0 with the two bytes as its value.
    const std::string body("\x19\x02\x00" "01" "\x04\x05\x00" "64", 10);
    EXPECT_EQ(list->parseUniBuf(body.data(), static_cast<int>(body.size())), 0);
    EXPECT_TRUE(logged(*log, "Expected length = 5,Real length = 2"));
    EXPECT_EQ(list->getFld(4).getValueStr(), "64");
    EXPECT_EQ(list->getFld(25).getValueStr(), "01");

    // 65535 is an ordinary length: the bytes present are kept.
    const std::string big("\x05\xFF\xFF" "abc", 6);
    EXPECT_EQ(list->parseUniBuf(big.data(), static_cast<int>(big.size())), 0);
    EXPECT_TRUE(logged(*log, "Expected length = 65535,Real length = 3"));
    EXPECT_EQ(list->getFld(5).getLength(), 3);
    EXPECT_FALSE(list->hasFld(25));  // the list was emptied first

    // A field head needs three bytes. Two bytes give error 1, while a null pointer gives 5 and a
    // single byte 6.
    const std::string cut("\x19\x02", 2);
    EXPECT_EQ(list->parseUniBuf(cut.data(), 2), 1);
    EXPECT_EQ(list->parseUniBuf(nullptr, 2), 5);
    EXPECT_EQ(list->parseUniBuf("x", 1), 6);
    // Three bytes are a complete field of length zero. It must be present with an empty value, not
    // be dropped.
    const std::string empty0("\x19\x00\x00", 3);
    EXPECT_EQ(list->parseUniBuf(empty0.data(), 3), 0);
    EXPECT_TRUE(list->hasFld(25));
    EXPECT_EQ(list->getFld(25).getLength(), 0);
}

TEST(CastlesFields, ListRulesAndSerialising) {
    GRefPtr<pvtest::CaptureLogger> log = pvtest::captureDefaultLogger();
    GRefPtr<KPrListDezoFlds> list(new KPrListDezoFlds());
    // A missing field comes back as a field object with id -1, so callers check the id and not a
    // pointer.
    EXPECT_EQ(list->getFld(25).id, -1);
    // Here -1 means added and -2 means that the id is already in the list. The first value stays:
    // the serialised body below holds "01", not "02". An id without a table row, such as 86, is
    // accepted too.
    EXPECT_EQ(list->addNewUniFld(25, "01", 2), -1);
    EXPECT_EQ(list->addNewUniFld(25, "02", 2), -2);
    EXPECT_EQ(list->addNewUniFld(86, "zz", 2), -1);
    KPrDezoFld copy = list->getFld(25);
    EXPECT_EQ(copy.getValue().get(), list->getFld(25).getValue().get());  // shared value
    // The list keeps a read position: true starts from the first field, false goes on from the
    // last one returned, and id -1 marks the end.
    EXPECT_EQ(list->getNextFld(true).id, 25);
    EXPECT_EQ(list->getNextFld(false).id, 86);
    EXPECT_EQ(list->getNextFld(false).id, -1);

    KPrDezoFld::BufRef body = list->createAllFldsBuf();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(body->getData()), body->getSize()),
              std::string("\x19\x02\x00" "01" "\x56\x02\x00" "zz", 10));
    EXPECT_TRUE(logged(*log, "86[0x56](NotDef----)"));
    EXPECT_TRUE(logged(*log, "AFLDBF-:"));
    list->traceList();
    EXPECT_TRUE(logged(*log, "[The size of field list = 2]"));
    EXPECT_TRUE(logged(*log, "=>FLD(NotDef----)=86(0x56),Len=2"));
    EXPECT_TRUE(logged(*log, "=>[86/0x56{NotDef----}=zz"));
}

TEST(CastlesFields, FValDumpOnlyForField70AfterField65) {
    struct Case {
        int first, second;
        bool dump;
    };
    // The order of adding matters: the dump appears when field 70 comes after field 65 and not the
    // other way round.
    for (const Case c : {Case{65, 70, true}, Case{70, 65, false}}) {
        GRefPtr<pvtest::CaptureLogger> log = pvtest::captureDefaultLogger();
        // Lines captured earlier could otherwise satisfy the search, and the second round expects
        // no "FVal:" line at all.
        log->clear();
        GRefPtr<KPrListDezoFlds> list(new KPrListDezoFlds());
        list->addNewUniFld(c.first, "\x01\x02", 2);
        list->addNewUniFld(c.second, "\x03\x04", 2);
        list->createAllFldsBuf();
        EXPECT_EQ(logged(*log, "FVal:"), c.dump) << c.first;
    }
}

TEST(CastlesFields, CardNumberIsMaskedInEveryDump) {
    GRefPtr<pvtest::CaptureLogger> log = pvtest::captureDefaultLogger();
    GRefPtr<KPrListDezoFlds> list(new KPrListDezoFlds());
    const std::string pan = "4276123456789012";
    list->addNewUniFld(10, pan.data(), static_cast<int>(pan.size()));
    list->addNewUniFld(25, "01", 2);
    KPrDezoFld::BufRef body = list->createAllFldsBuf();
    list->traceList();
    GRefPtr<KPrListDezoFlds> parsed(new KPrListDezoFlds());
    ASSERT_EQ(parsed->parseUniBuf(body->getData(), body->getSize()), 0);
    // Ten bytes are the three of the field head and the first seven digits of the number, while
    // the head still states 16. That takes the parser through its log lines for a cut value.
    const std::string cut(reinterpret_cast<const char*>(body->getData()), 10);  // value cut short
    parsed->parseUniBuf(cut.data(), static_cast<int>(cut.size()));
    // The value itself is kept whole.
    EXPECT_EQ(list->getFld(10).getValueStr(), pan);
    EXPECT_TRUE(logged(*log, "=>[10/0x0A{Pan-------}=427612******9012"));
    // With the first six and last four digits shown, 345678 is the part that must stay hidden. The
    // second search looks for the same digits as hex character codes, as a byte dump would print
    // them.
    for (const std::string& text : log->texts()) {
        EXPECT_EQ(text.find("345678"), std::string::npos) << text;
        EXPECT_EQ(text.find("33,34,35,36,37,38"), std::string::npos) << text;
    }
    // These dumps must really have been written; without them the loop above would pass with
    // nothing to search.
    EXPECT_TRUE(logged(*log, "Fld Value:"));
    EXPECT_TRUE(logged(*log, "RecMsgFromPp:"));
    EXPECT_TRUE(logged(*log, "=>VAL:"));
}

} // namespace
