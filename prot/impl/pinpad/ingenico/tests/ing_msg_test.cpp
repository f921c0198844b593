// Frames, answers, opening requests and the parse of received commands.
#include <gtest/gtest.h>

#include <string>

#include "prot/impl/pinpad/ingenico/CmdRespData.h"
#include "prot/impl/pinpad/ingenico/MsgIngFromPos.h"
#include "prot/impl/pinpad/ingenico/MsgIngI3070EcrReq.h"
#include "prot/impl/pinpad/ingenico/MsgIngIpp320EcrReq.h"
#include "prot/impl/pinpad/ingenico/MsgIngToPos.h"
#include "prot/impl/pinpad/ingenico/MsgIngVisitor.h"
#include "prot/impl/pinpad/ingenico/ProtIngTlvData.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"
#include "testing/support/CaptureLogger.h"

using namespace prot::impl::pinpad::ingenico;
using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::logger::ALogger;

namespace {

// The bytes of a buffer or of a view into a frame.
template <class Bytes>
std::string bytesOf(const Bytes& b) {
    // The size is tested first, so an empty buffer gives an empty string and its data pointer is
    // not touched.
    return b.getSize() > 0 ? std::string(reinterpret_cast<const char*>(b.getData()), static_cast<size_t>(b.getSize()))
                           : std::string();
}

// Builds the expected frame by hand, apart from the code under test: byte 01, then the body length
// with its high byte first. A body of 300 bytes is 0x012C, so the header reads 01 01 2C. Two
// length bytes hold at most 65535; a longer body would lose its upper bits here.
std::string frameOf(const std::string& body) {
    std::string f(3, '\0');
    f[0] = '\x01';
    f[1] = static_cast<char>((body.size() >> 8) & 0xFF);
    f[2] = static_cast<char>(body.size() & 0xFF);
    return f + body;
}

// Googletest makes a new fixture object for each test, so a log line found in one test cannot come
// from the capture of another.
class MsgTest : public ::testing::Test {
protected:
    // A data object made without a logger takes the process's default one,
    // making it when there is none: the capture the other tests of this
    // program look in is registered first.
    void SetUp() override { pvtest::captureDefaultLogger(); }

    // Must stay declared before log: members are initialised in declaration order, and log is made
    // from this pointer. Both then refer to one logger, so what the messages write can be looked
    // up here.
    GRefPtr<pvtest::CaptureLogger> cap = pvtest::makeCaptureLogger();
    GRefPtr<ALogger> log{cap.get()};

    // An answer carrying the bytes as data.
    GRefPtr<MsgIngToPos> answer(const std::string& data) {
        // The size is handed over explicitly, so data with zero bytes in it is not cut short.
        GRefPtr<MsgIngToPos> a(new MsgIngToPos(log));
        a->setResp(CmdRespData(enCmdRespData, data.data(), static_cast<int>(data.size())));
        return a;
    }
    GRefPtr<MsgIngFromPos> parse(const std::string& frame) {
        return GRefPtr<MsgIngFromPos>(
            new MsgIngFromPos(log, reinterpret_cast<const unsigned char*>(frame.data()), static_cast<int>(frame.size())));
    }
};

TEST_F(MsgTest, FrameHeaderIsSohAndBigEndianLength) {
    // The sizes sit at the edges of the length field: 0 is a header alone, 255 to 256 carries into
    // the high byte, and 65535 (FF FF) is the largest length two bytes can hold.
    for (size_t n : {0u, 1u, 255u, 256u, 300u, 65535u}) {
        const std::string body(n, 'A');
        GRefPtr<MsgIngToPos> a = answer(body);
        ASSERT_TRUE(a->createBufferToSend()) << n;
        EXPECT_EQ(pvtest::hexOf(bytesOf(a->getFrame())), pvtest::hexOf(frameOf(body))) << n;
    }
    // These checks use literal bytes instead of frameOf, so a mistake shared by the helper and the
    // class would still show. The 303 is 3 header bytes plus 300 of body.
    GRefPtr<MsgIngToPos> a = answer("");
    ASSERT_TRUE(a->createBufferToSend());
    EXPECT_EQ(bytesOf(a->getFrame()), std::string("\x01\x00\x00", 3));
    a = answer(std::string(300, 'x'));
    ASSERT_TRUE(a->createBufferToSend());
    EXPECT_EQ(bytesOf(a->getFrame()).substr(0, 3), std::string("\x01\x01\x2C", 3));
    EXPECT_EQ(a->getFrame().getSize(), 303);
}

TEST_F(MsgTest, BodyOf64KiBOrMoreIsRefused) {
    // 65536 is the first size that needs a third length byte. Its low 16 bits are zero, so without
    // the refusal the header would announce an empty body.
    for (size_t n : {65536u, 70000u}) {
        GRefPtr<MsgIngToPos> a = answer(std::string(n, 'B'));
        EXPECT_FALSE(a->createBufferToSend()) << n;
        // A refused body leaves no half-built frame behind that could be sent.
        EXPECT_EQ(a->getFrame().getSize(), 0) << n;
    }
    EXPECT_TRUE(cap->contains("MsgIngObj::createBufferToSend,Error,body of 65536 bytes does not fit a frame!"));
}

TEST_F(MsgTest, AnswerBodiesFollowTheStatus) {
    GRefPtr<MsgIngToPos> a(new MsgIngToPos(log));
    EXPECT_EQ(a->getResp().getStatus(), enCmdRespOk);
    EXPECT_EQ(a->getKind(), MsgIngObj::enMsgIngKindToPos);
    EXPECT_TRUE(a->isFresh());

    // Data passed along with status OK does not reach the body; the two-letter answer is sent
    // alone.
    a->setResp(CmdRespData(enCmdRespOk, "ignored", 7));
    EXPECT_EQ(bytesOf(a->createBody()), "OK");
    EXPECT_TRUE(cap->contains("RESP:OK!"));
    a->setResp(CmdRespData(enCmdRespEr, nullptr, 0));
    EXPECT_EQ(bytesOf(a->createBody()), "ER");
    EXPECT_TRUE(cap->contains("RESP:ER!"));
    // Status 0 leaves the params as they were.
    a->setResp(CmdRespData(enCmdRespNotDef, "zz", 2));
    // The ER comes from the setResp before this one, so the order of these steps matters. The
    // stored status does change to the new value, which the next line checks.
    EXPECT_EQ(bytesOf(a->createBody()), "ER");
    EXPECT_EQ(a->getResp().getStatus(), enCmdRespNotDef);

    std::string data;
    // Byte 5 is zero instead of 'f', to show that neither body nor frame stops at a zero byte. The
    // letters wrap after 26, so 'q' (0x71) occurs once, at index 16, the first byte past the
    // dump's limit.
    for (int i = 0; i < 40; ++i)
        data += static_cast<char>(i == 5 ? 0 : 'a' + i % 26);
    a->setResp(CmdRespData(enCmdRespData, data.data(), 40));
    EXPECT_EQ(bytesOf(a->createBody()), data);
    ASSERT_TRUE(a->createBufferToSend());
    EXPECT_EQ(bytesOf(a->getFrame()), frameOf(data));
    EXPECT_TRUE(cap->contains("RESP:Len=40:"));
    // The dump shows at most the first 16 bytes.
    EXPECT_TRUE(cap->contains("RESP:Len"));
    // Searches the whole capture of this test, so a step added above that logs the digits 71 for
    // another reason would break it.
    EXPECT_FALSE(cap->contains("71"));  // 'q', byte 16
}

TEST_F(MsgTest, AnswerDumpIsMasked) {
    const std::string pan = "4000001234567899";
    // The returned object is dropped on purpose: setting the response is what writes the dump
    // line. The length is 16 digits, the separator and 4 more digits, 21 in all.
    answer(pan + "=3012");
    EXPECT_TRUE(cap->contains("RESP:Len=21:"));
    EXPECT_FALSE(cap->contains(pan));
    // These are the hex codes of 123456, the six digits between the first six and last four of the
    // card number. The number must not leak as a byte dump either.
    EXPECT_FALSE(cap->contains("31,32,33,34,35,36"));
}

// Both ways of filling the object, pointer with length and buffer, follow the same rule: a status
// other than enCmdRespData leaves the data empty, even when data was held before.
TEST_F(MsgTest, RespDataKeepsDataOnlyForStatus3) {
    CmdRespData d(enCmdRespEr, "abc", 3);
    EXPECT_EQ(d.getData().getSize(), 0);
    d.set(enCmdRespData, "abc", 3);
    EXPECT_EQ(bytesOf(d.getData()), "abc");
    CmdRespData copy(d);
    EXPECT_EQ(copy.getStatus(), enCmdRespData);
    EXPECT_EQ(bytesOf(copy.getData()), "abc");
    GCharBuffer buf("xyz", 3);
    d.set(enCmdRespOk, &buf);
    EXPECT_EQ(d.getData().getSize(), 0);
    d.set(enCmdRespData, &buf);
    EXPECT_EQ(bytesOf(d.getData()), "xyz");
}

TEST_F(MsgTest, OpeningRequestBodies) {
    // ESC separates six fields: two codes, currency, amount, a field left empty in these cases,
    // and the track. The separators stay when a field is empty, so a body has five of them.
    const std::string E = "\x1B";
    const std::string t20semi = ";4000001234567899=30";
    const std::string t20n = "n4000001234567899=30";
    // The track rows show when it is sent. Operation 10 drops the track starting with ';' but
    // keeps the one starting with 'n', while operation 1 keeps ';'. A track of 15 characters is
    // left out and one of 16 goes in. Operation 35 sends neither amount nor track.
    struct Case {
        int32_t oper;
        const char* track;
        std::string body;
    } cases[] = {
        {1, "", "1" + E + "1" + E + "643" + E + "100.00" + E + E},
        {4, "", "2" + E + "1" + E + "643" + E + "100.00" + E + E},
        {24, "", "9" + E + "6" + E + "643" + E + "100.00" + E + E},
        {10, t20semi.c_str(), "1" + E + "4" + E + "643" + E + "100.00" + E + E},
        {10, t20n.c_str(), "1" + E + "4" + E + "643" + E + "100.00" + E + E + t20n},
        {1, t20semi.c_str(), "1" + E + "1" + E + "643" + E + "100.00" + E + E + t20semi},
        {1, "123456789012345", "1" + E + "1" + E + "643" + E + "100.00" + E + E},
        {1, "1234567890123456", "1" + E + "1" + E + "643" + E + "100.00" + E + E + "1234567890123456"},
        // Without a row: code 1000.
        {99, "", "1" + E + "0" + E + "643" + E + "100.00" + E + E},
        // Operations without an amount.
        {35, t20n.c_str(), "2" + E + "16" + E + "643" + E + E + E},
        {20, "", "9" + E + "45" + E + "643" + E + E + E},
        {5, "", "9" + E + "5" + E + "643" + E + E + E},
        {60, "", "5" + E + "5" + E + "643" + E + "100.00" + E + E},
    };
    for (const Case& c : cases) {
        MsgIngIpp320EcrReq req(log, c.oper, "100.00", c.track, "643", 7);
        // Compared as hex so that a missing or extra ESC is readable in a failure message.
        EXPECT_EQ(pvtest::hexOf(bytesOf(req.createBody())), pvtest::hexOf(c.body)) << c.oper << " " << c.track;
        EXPECT_EQ(req.getKind(), MsgIngObj::enMsgIngKindEcrReq);
    }
    // The stand-alone rows.
    MsgIngIpp320EcrReq par(log, findIngAloneOperRow(35), "100.00", "", "643", 1);
    // Operation 35 has second code 11 in the stand-alone table but 16 in the ordinary one, so the
    // row passed in decides, not the operation number alone.
    EXPECT_EQ(bytesOf(par.createBody()), "2" + E + "11" + E + "643" + E + E + E);
    MsgIngIpp320EcrReq soft(log, findIngAloneOperRow(36), "100.00", "", "643", 1);
    EXPECT_EQ(bytesOf(soft.createBody()), "2" + E + "12" + E + "643" + E + E + E);
    MsgIngIpp320EcrReq none(log, static_cast<const IngOperRow*>(nullptr), "1.00", nullptr, nullptr, 0);
    // A null row gives the same codes 1 and 0 as the unknown operation 99. Null track and currency
    // become empty fields, and the amount is still sent.
    EXPECT_EQ(bytesOf(none.createBody()), "1" + E + "0" + E + E + "1.00" + E + E);
    EXPECT_EQ(par.getReceiptNo(), "1");
}

TEST_F(MsgTest, I3070RequestBodies) {
    const std::string E = "\x1B";
    MsgIngI3070EcrReq buy(log, 1, "100.00", "", "643", 7);
    // Unlike the other model's request, the currency field stays empty although 643 was passed in.
    EXPECT_EQ(bytesOf(buy.createBody()), "1" + E + "1" + E + E + "100.00" + E + E);
    MsgIngI3070EcrReq card(log, 1, "100.00", "4000=12", "643", 7);
    // The track gets a ';' put in front, and a short one of 7 characters is accepted here.
    EXPECT_EQ(bytesOf(card.createBody()), "1" + E + "1" + E + E + "100.00" + E + E + ";4000=12");
    MsgIngI3070EcrReq settl(log, 4, "100.00", "", "643", 7);
    EXPECT_EQ(bytesOf(settl.createBody()), "2" + E + "1" + E + E + "100.00" + E + E);
    MsgIngI3070EcrReq log6(log, 6, "100.00", "x", "643", 7);
    // Operation 6 sends neither the amount nor the track it was given; only the two codes remain.
    EXPECT_EQ(bytesOf(log6.createBody()), "2" + E + "0" + E + E + E + E);
    MsgIngI3070EcrReq unknown(log, 99, "5", "", "643", 7);
    EXPECT_EQ(bytesOf(unknown.createBody()), "1" + E + "0" + E + E + "5" + E + E);
}

TEST_F(MsgTest, ParseCommands) {
    // Command words that begin alike must not be confused: MF:DETECTED is 38 while MF:DETECT: is
    // 37. NOTDEF is a known word with id 0 and no error, so id 0 alone does not mean that parsing
    // failed.
    struct Case {
        std::string body;
        int32_t id;
        std::string params;
    } cases[] = {
        {"PING:", 2, ""},
        {std::string("SETTAGS:\x9F\x02\x06\x00\x00\x00\x01\x00\x00", 17), 4,
         std::string("\x9F\x02\x06\x00\x00\x00\x01\x00\x00", 9)},
        {"MF:DETECTED", 38, ""},
        {"MF:DETECT:1", 37, "1"},
        {"OK", 44, ""},
        {"MF:OK", 45, ""},
        {"ER", 52, ""},
        {"ENDTR", 7, ""},
        {"ENDTRxyz", 7, "xyz"},
        {"STATUS:10\x1BТЕКСТ", 5, "10\x1BТЕКСТ"},
        {"NOTDEF", 0, ""},
        {"TRANSACTIONDATA:1", 55, "1"},
    };
    for (const Case& c : cases) {
        GRefPtr<MsgIngFromPos> m = parse(frameOf(c.body));
        EXPECT_EQ(m->getCmdId(), c.id) << c.body;
        EXPECT_FALSE(m->isParseError()) << c.body;
        EXPECT_EQ(pvtest::hexOf(bytesOf(m->getParams())), pvtest::hexOf(c.params)) << c.body;
        EXPECT_FALSE(m->isFresh());
        EXPECT_EQ(bytesOf(m->getRawFrame()), frameOf(c.body));
    }
    // The logged length counts the header: PING: has 5 bytes, plus 3 makes 8.
    EXPECT_TRUE(cap->contains("MsgIngPosCmdReq::parseMsg,nMsgLength=8"));
}

TEST_F(MsgTest, ParseFailures) {
    // Among these are frames shorter than the header, a word cut short (PIN), a lower-case word
    // and a zero byte before the command. Matching is thus exact as to case and starts at the
    // first body byte.
    const std::string bad[] = {
        std::string("\x01\x00", 2),
        std::string("\x01", 1),
        "",
        "\x02\x00\x05PING:",
        frameOf("HELLO"),
        frameOf("PIN"),
        frameOf(std::string("\0PING:", 6)),
        frameOf("ping:"),
        frameOf(""),
    };
    for (const std::string& f : bad) {
        // Cleared for each frame, so the error line found below was written for this frame and not
        // for an earlier one.
        cap->clear();
        GRefPtr<MsgIngFromPos> m = parse(f);
        EXPECT_EQ(m->getCmdId(), 0) << pvtest::hexOf(f);
        EXPECT_TRUE(m->isParseError()) << pvtest::hexOf(f);
        EXPECT_TRUE(cap->contains("MsgIngPosCmdReq::parseMsg,exit,error!")) << pvtest::hexOf(f);
    }
    // A null pointer with a length of 5 must end in a parse error, not in a read.
    GRefPtr<MsgIngFromPos> none(new MsgIngFromPos(log, nullptr, 5));
    EXPECT_TRUE(none->isParseError());
    // An empty command has no row and no error.
    MsgIngFromPos empty(log);
    EXPECT_EQ(empty.getCmdId(), 0);
    EXPECT_EQ(empty.getCmdRow(), nullptr);
    EXPECT_FALSE(empty.isParseError());
    // Bytes after a zero byte of the body still belong to the params.
    GRefPtr<MsgIngFromPos> tail = parse(frameOf(std::string("READ:\0ab", 8)));
    EXPECT_EQ(tail->getCmdId(), 18);
    EXPECT_EQ(bytesOf(tail->getParams()), std::string("\0ab", 3));
}

// Each overload adds its own mark, so the string shows both which overload accept() picked and in
// what order.
class Recorder : public MsgIngVisitor {
public:
    void visit(MsgIngToPos&) override { seen += "to,"; }
    void visit(MsgIngFromPos&) override { seen += "from,"; }
    void visit(MsgIngIpp320EcrReq&) override { seen += "ipp,"; }
    void visit(MsgIngI3070EcrReq&) override { seen += "i3070,"; }
    std::string seen;
};

TEST_F(MsgTest, NamesInterfacesAndVisitor) {
    MsgIngToPos to(log);
    MsgIngFromPos from(log);
    MsgIngIpp320EcrReq ipp(log, 1, "1", "", "643", 1);
    MsgIngI3070EcrReq i3070(log, 1, "1", "", "643", 1);
    // The names are not the C++ class names for the first two messages: MsgIngToPos calls itself
    // MsgIngPosCmdRes. getInterface() looks up these strings, so renaming a class must not change
    // them.
    EXPECT_STREQ(to.getClassName(), "MsgIngPosCmdRes");
    EXPECT_STREQ(from.getClassName(), "MsgIngPosCmdReq");
    EXPECT_STREQ(ipp.getClassName(), "MsgIngIpp320EcrReq");
    EXPECT_STREQ(i3070.getClassName(), "MsgIngI3070EcrReq");
    for (MsgIngObj* m : std::initializer_list<MsgIngObj*>{&to, &from, &ipp, &i3070}) {
        EXPECT_NE(m->getInterface("MsgIngObj"), nullptr) << m->getClassName();
        EXPECT_NE(m->getInterface("APrData"), nullptr) << m->getClassName();
        EXPECT_NE(m->getInterface(m->getClassName()), nullptr) << m->getClassName();
        EXPECT_EQ(m->reservedSlot1(), 0);
        EXPECT_TRUE(m->reservedSlot2().isNull());
    }
    // An answer and a command share the base names but do not pass for one another.
    EXPECT_EQ(from.getInterface("MsgIngPosCmdRes"), nullptr);
    EXPECT_EQ(to.getInterface("MsgIngPosCmdReq"), nullptr);
    Recorder r;
    to.accept(r);
    from.accept(r);
    ipp.accept(r);
    i3070.accept(r);
    EXPECT_EQ(r.seen, "to,from,ipp,i3070,");
    ProtIngTlvData tlv;
    EXPECT_STREQ(tlv.getClassName(), "ProtIngTlvData");
}

} // namespace
