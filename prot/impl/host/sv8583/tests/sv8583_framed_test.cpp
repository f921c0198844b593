// The length-framed form, the message builder and the request block check.
#include <gtest/gtest.h>

#include <string>

#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/host/sv8583/PrSv8583DataReq.h"
#include "prot/impl/host/sv8583/ProtSv8583MsgHelper.h"
#include "prot/impl/host/sv8583/Sv8583HostParams.h"
#include "prot/impl/host/sv8583/Sv8583MsgLen.h"
#include "Sv8583Fixture.h"

namespace sv8583test {
namespace {

using basalt::base::GBaseObj;
using basalt::base::GCharBuffer;
using namespace prot::impl::host::sv8583;

// Checks three layers that share the 4-digit length header: Sv8583MsgLen, which wraps an Sv8583Msg
// and compares the header with the bytes present; ProtSv8583MsgHelper, which builds messages for
// sending or from received bytes; and PrSv8583DataReq, which checks a request block. The helper
// reads its choices from the session, so a test puts the host parameters or the ECR request there
// before calling it. Fields pass between message and protocol object in both directions, and the
// fixture's handed list records them; tests clear it before a new exchange.
const unsigned char* u(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}
int32_t n(const std::string& s) {
    return static_cast<int32_t>(s.size());
}

// "0200", a bit map announcing fields 3 and 39, and their values.
const std::string kBody = std::string("0210") + std::string("\x20\x00\x00\x00\x02\x00\x00\x00", 8) + "000000" + " 00";

class FramedTest : public Sv8583Test {
protected:
    // Chooses the form the helper builds: true gives an Sv8583MsgLen around the message, false the
    // bare message. A later call replaces the earlier choice, which lets one test try both.
    void setHostParams(bool framed) {
        sess->putSessData("HOST_PARAMS", GRefPtr<GBaseObj>(new Sv8583HostParams(framed)));
    }
    // Puts an ECR request with this operation into the session, where getMsgTypeFromRequest()
    // looks for it.
    void setRequest(int32_t operation) {
        GRefPtr<prot::impl::ecr::EcrDataRequest> req(new prot::impl::ecr::EcrDataRequest(1, 0));
        req->setReqType(operation);
        sess->putSessData("ECR_REQUEST", GRefPtr<GBaseObj>(req.get()));
    }
};

TEST_F(FramedTest, ParseMsgResults) {
    struct Case {
        std::string bytes;
        bool nullData;
        int32_t result;
        const char* line;
    };
    // The header must equal the number of bytes behind it: 0005 before five bytes gives 0, 0006
    // before the same five gives 1. A header with nothing after it gives 4, and a null pointer
    // gives 3.
    const Case cases[] = {
        {"000512345", false, 0, "Sv8583MsgLen::parseMsg(),exit,Ok!"},
        {"000612345", false, 1, "Sv8583MsgLen::parseMsg(),exit,error,enMsgRetErrExcept"},
        {"0004", false, 4, "Sv8583MsgLen::parseMsg(),exit,error,enMsgRetErrParseLen"},
        {"", true, 3, "Sv8583MsgLen::parseMsg(),exit,error,enMsgRetErrDataToParse"},
    };
    for (const Case& c : cases) {
        log->clear();
        GRefPtr<Sv8583MsgLen> msg(new Sv8583MsgLen(new Sv8583Msg(0)));
        EXPECT_EQ(msg->parseMsgNew(c.nullData ? nullptr : u(c.bytes), n(c.bytes)), c.result) << c.bytes;
        EXPECT_EQ(countLines(c.line), 1) << c.bytes;
    }
    // The log was cleared before the last case, so this covers the null pointer alone: it is
    // turned away before a length is logged.
    EXPECT_EQ(countLines("Sv8583MsgLen::parseMsg(),nMsgLen="), 0);
    GRefPtr<Sv8583MsgLen> msg(new Sv8583MsgLen(new Sv8583Msg(0)));
    msg->parseMsgNew(u("000512345"), 9);
    EXPECT_EQ(countLines("Sv8583MsgLen::parseMsg(),nMsgLen=5"), 1);
    EXPECT_EQ(msg->getMsgLength(), 5);
    // Field 0 takes the first four of the five body bytes. The one left over is too short for a
    // bit map, yet parseMsgNew() still reports success for this input.
    EXPECT_EQ(bytes(msg->getMsg()->findField(0)->getValue()), "1234");
}

TEST_F(FramedTest, ParseNewOfTheFramedForm) {
    GRefPtr<Sv8583MsgLen> shortMsg(new Sv8583MsgLen(new Sv8583Msg(0)));
    // Four bytes are a header without a body, refused by size even though 0000 would match the
    // empty rest.
    EXPECT_EQ(shortMsg->parseNew(u("0000"), 4), -1);
    EXPECT_EQ(countLines("Sv8583MsgLen::parseNew(),error,nLength<=4"), 1);
    EXPECT_EQ(countLines("Sv8583MsgLen::parseNew(),exit,false"), 1);

    // 21 is 4 for the type id, 8 for the bit map, 6 for field 3 and 3 for field 39.
    const std::string framed = "0021" + kBody;
    GRefPtr<Sv8583MsgLen> msg(new Sv8583MsgLen(new Sv8583Msg(0)));
    EXPECT_EQ(msg->parseNew(u(framed), n(framed)), 0);
    EXPECT_EQ(countLines("Sv8583MsgLen::parseNew(),exit,true"), 1);
    EXPECT_EQ(bytes(msg->getMsg()->findField(39)->getValue()), " 00");
    // The body kept by the framed form includes the header.
    EXPECT_EQ(bytes(*msg->getMsgBody()), framed);

    const std::string wrong = "0022" + kBody;
    GRefPtr<Sv8583MsgLen> bad(new Sv8583MsgLen(new Sv8583Msg(0)));
    EXPECT_EQ(bad->parseNew(u(wrong), n(wrong)), -1);
    EXPECT_EQ(countLines("Sv8583MsgLen::parseNew(),error,nMsgLen!=nLength"), 1);
    // The two entries are the type id and the bit map: after a wrong header neither field 3 nor
    // field 39 is in the inner message.
    EXPECT_EQ(bad->getMsg()->getFieldList().size(), 2u);
}

TEST_F(FramedTest, BuilderMapsOperationsToTypes) {
    EXPECT_EQ(ProtSv8583MsgHelper::getMsgTypeFromRequest(prot.get()), 0);  // no request
    // Operation first, message type second. Operations 2, 22 and 23 share type 17; 6 and 28 have
    // no type and give 0, the same result as no request at all.
    const std::pair<int32_t, int32_t> cases[] = {{1, 9},  {2, 17}, {22, 17}, {23, 17}, {3, 11}, {4, 13},
                                                 {5, 15}, {11, 7}, {21, 5},  {6, 0},   {28, 0}};
    for (const auto& [op, type] : cases) {
        setRequest(op);
        EXPECT_EQ(ProtSv8583MsgHelper::getMsgTypeFromRequest(prot.get()), type) << "operation " << op;
    }
    // The last request is still in the session, so the 0 comes from the null protocol object.
    EXPECT_EQ(ProtSv8583MsgHelper::getMsgTypeFromRequest(nullptr), 0);
}

TEST_F(FramedTest, BuilderNeedsHostParams) {
    EXPECT_TRUE(ProtSv8583MsgHelper::getCreated(prot.get(), 9).isNull());
    EXPECT_TRUE(ProtSv8583MsgHelper::createMessageFromIdToSend(prot.get(), 9).isNull());
    EXPECT_EQ(countLines("ProtSv8583MsgHelper::createMessageFromIdToSend(),Ошибка создания сообщения"), 1);
    EXPECT_EQ(countLines("ProtSv8583MsgHelper::createMessageFromIdToSend(),exit,false"), 1);
    GCharBuffer buf(kBody.data(), n(kBody));
    EXPECT_TRUE(ProtSv8583MsgHelper::createMessageFromData(prot.get(), 10, &buf).isNull());
    EXPECT_TRUE(prot->handed.empty());

    setHostParams(false);
    // Both forms are built for type 9, and the cast tells them apart. The seven entries are the
    // type id, the bit map and fields 3, 7, 11, 24 and 41.
    auto plain = ProtSv8583MsgHelper::getCreated(prot.get(), 9);
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(dynamic_cast<Sv8583MsgLen*>(plain.get()), nullptr);
    EXPECT_EQ(plain->getFieldList().size(), 7u);
    setHostParams(true);
    auto framed = ProtSv8583MsgHelper::getCreated(prot.get(), 9);
    auto* len = dynamic_cast<Sv8583MsgLen*>(framed.get());
    ASSERT_NE(len, nullptr);
    EXPECT_EQ(len->getMsg()->getFieldList().size(), 7u);
    // The host parameters are present by now, so the null data alone makes this fail.
    EXPECT_EQ(ProtSv8583MsgHelper::createMessageFromData(prot.get(), 10, nullptr).get(), nullptr);
    EXPECT_EQ(countLines("ProtSv8583MsgHelper::createMessageFromData(),exit,false"), 1);
}

TEST_F(FramedTest, BuildToSendAndTakeOverReceived) {
    // Values shorter than their numeric field are filled with zeros on the left: "0" becomes
    // 000000 and "123" becomes 000123.
    prot->values = {{0, "0200"}, {3, "0"}, {7, "1215113000"}, {11, "123"}, {24, "200"}, {41, "TERM0001"}};
    setHostParams(true);
    auto msg = ProtSv8583MsgHelper::createMessageFromIdToSend(prot.get(), 9);
    ASSERT_FALSE(msg.isNull());
    // In the bit map 22 hex sets bits 3 and 7, 20 sets bit 11, 01 sets bit 24 and 80 sets bit 41.
    // The length is 4 + 8 + 6 + 10 + 6 + 3 + 8 = 45, hence the header 0045.
    const std::string body = std::string("0200") + std::string("\x22\x20\x01\x00\x00\x80\x00\x00", 8) +
                             "000000" "1215113000" "000123" "200" "TERM0001";
    EXPECT_EQ(pvtest::hexOf(bytes(*msg->getMsgBody())), pvtest::hexOf("0045" + body));
    EXPECT_EQ(countLines("Sv8583MsgLen::createMsgBuffer(),exit,Ok"), 1);
    EXPECT_GE(countLines("MSGOUT:"), 1);
    EXPECT_GE(countLines("Sv8583MsgLen::trace(),enter,nLength=45"), 1);
    EXPECT_EQ(prot->handed.size(), 7u);

    // Received, framed: the fields go to the protocol object once parsed.
    prot->handed.clear();
    const std::string framed = "0021" + kBody;
    GCharBuffer in(framed.data(), n(framed));
    auto got = ProtSv8583MsgHelper::createMessageFromData(prot.get(), 10, &in);
    ASSERT_FALSE(got.isNull());
    // Type id, bit map, field 3 and field 39 are handed over in that order, which puts field 39 at
    // index 3.
    ASSERT_EQ(prot->handed.size(), 4u);
    EXPECT_EQ(prot->handed[3].field, 39);
    EXPECT_EQ(prot->handed[3].value, " 00");
    EXPECT_FALSE(prot->handed[3].send);
    EXPECT_EQ(prot->handed[3].msgType, 10);
    EXPECT_EQ(countLines("ProtSv8583MsgHelper::createMessageFromData(),exit,Ok!"), 1);

    // A framed parse that fails hands nothing over.
    prot->handed.clear();
    const std::string wrong = "0099" + kBody;
    GCharBuffer bad(wrong.data(), n(wrong));
    // The message comes back even though its header says 99 for 21 bytes. A non-null result is
    // therefore no sign that the parse succeeded.
    EXPECT_FALSE(ProtSv8583MsgHelper::createMessageFromData(prot.get(), 10, &bad).isNull());
    EXPECT_TRUE(prot->handed.empty());

    // Plain form.
    setHostParams(false);
    GCharBuffer plainIn(kBody.data(), n(kBody));
    auto plain = ProtSv8583MsgHelper::createMessageFromData(prot.get(), 10, &plainIn);
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(prot->handed.size(), 4u);
    EXPECT_EQ(bytes(plain->findField(3)->getValue()), "000000");

    // createMessage() follows its argument, not the session: the host parameters say plain at this
    // point.
    auto empty = ProtSv8583MsgHelper::createMessage(true);
    ASSERT_NE(dynamic_cast<Sv8583MsgLen*>(empty.get()), nullptr);
    EXPECT_EQ(empty->getMsgType(), 0);
    EXPECT_EQ(dynamic_cast<Sv8583MsgLen*>(ProtSv8583MsgHelper::createMessage(false).get()), nullptr);
}

// A message whose bit map sets bit 1 announces a secondary bit map, which
// this host's messages do not have: every form refuses it, no field after
// the bit map is read or handed over, and the dump hides all that follows.
TEST_F(FramedTest, SecondaryBitMapIsRefused) {
    const std::string pan = "4111111111111111";
    // Bit 1 and the bits of fields 2, 3 and 4; then what a sender with a
    // secondary bit map puts there: 8 bytes of it, field 2 behind its
    // length, fields 3 and 4.
    const std::string body = std::string("0200") + std::string("\xF0\x00\x00\x00\x00\x00\x00\x00", 8) +
                             std::string(8, '\0') + "16" + pan + "000000" + "000000010000";
    const std::string framed = "00" + std::to_string(body.size()) + body;
    // The body has 4 + 8 + 8 + 2 + 16 + 6 + 12 = 56 bytes. The fixed "00" before the size makes a
    // 4-digit header only while the size has two digits, and this check stops the test if an edit
    // to the body changes that.
    ASSERT_EQ(framed.size(), body.size() + 4);

    GRefPtr<Sv8583Msg> plain(new Sv8583Msg(0));
    EXPECT_EQ(plain->parseNew(u(body), n(body)), Sv8583Msg::PARSE_REFUSED);
    EXPECT_EQ(plain->getFieldList().size(), 2u);  // the type id and the bit map only
    EXPECT_EQ(plain->findField(2), nullptr);
    EXPECT_EQ(countLines("Sv8583Msg::parseNew(),exit,false"), 1);
    EXPECT_EQ(countLines("Sv8583Msg::parseNew(),exit,true"), 0);

    GRefPtr<Sv8583MsgLen> len(new Sv8583MsgLen(new Sv8583Msg(0)));
    GCharBuffer buf(framed.data(), n(framed));
    EXPECT_EQ(len->parseNew(buf), -1);
    EXPECT_EQ(countLines("Sv8583MsgLen::parseNew(),exit,false"), 1);
    GRefPtr<Sv8583MsgLen> len2(new Sv8583MsgLen(new Sv8583Msg(0)));
    // The two framed entry points report the same refusal differently: parseNew() gives -1,
    // parseMsgNew() gives 1.
    EXPECT_EQ(len2->parseMsgNew(u(framed), n(framed)), 1);
    EXPECT_EQ(len2->getMsg()->findField(2), nullptr);

    // The builder hands no field over, plain or framed.
    for (bool isFramed : {false, true}) {
        setHostParams(isFramed);
        prot->handed.clear();
        // Within this loop the name hides the bytes() helper used elsewhere in these tests.
        const std::string& bytes = isFramed ? framed : body;
        GCharBuffer in(bytes.data(), n(bytes));
        ProtSv8583MsgHelper::createMessageFromData(prot.get(), 10, &in);
        EXPECT_TRUE(prot->handed.empty()) << isFramed;
    }

    // The dump of the raw bytes: the type id and the bit map, then stars.
    const std::string masked = maskSv8583Bytes(u(body), n(body));
    // 12 is the 4-byte type id plus the 8-byte bit map.
    EXPECT_EQ(masked.substr(0, 12), body.substr(0, 12));
    EXPECT_EQ(masked.substr(12), std::string(body.size() - 12, '*'));
    EXPECT_EQ(masked.find(pan), std::string::npos);
}

TEST_F(FramedTest, RequestBlock) {
    const std::string pan = "4111111111111111";
    // "0200", a bit map announcing field 2, and the card number.
    const std::string body = std::string("0200") + std::string("\x40\x00\x00\x00\x00\x00\x00\x00", 8) + pan + "999";
    GRefPtr<PrSv8583DataReq> req(new PrSv8583DataReq(body.data(), n(body)));
    EXPECT_FALSE(req->isMsgLen());
    EXPECT_TRUE(req->verifyHostMsgReq());
    req->setIsMsgLen(true);
    EXPECT_TRUE(req->isMsgLen());
    // The joined string lives only until the end of this statement, so the constructor must have
    // taken the bytes by then. The header 0031 counts 4 + 8 + 16 + 3.
    GRefPtr<PrSv8583DataReq> framed(new PrSv8583DataReq(("0031" + body).data(), n(body) + 4));
    framed->setIsMsgLen(true);
    EXPECT_TRUE(framed->verifyHostMsgReq());
    EXPECT_EQ(countLines("PrSv8583DataReq::verifyHostMsgReq(),enter"), 2);
    EXPECT_GE(countLines("REQ1:"), 2);
    // Both blocks were dumped to the log, and not even the first six digits of the card number may
    // show there.
    EXPECT_EQ(log->joined().find("411111"), std::string::npos);
    // The answer check passes with no answer stored yet.
    EXPECT_TRUE(req->verifyHostMsgRes());
    EXPECT_EQ(countLines("PrSv8583DataReq::verifyHostMsgRes(),enter"), 1);

    req->setRespBuf("ANSWER", 6);
    EXPECT_EQ(bytes(req->getRespData()->getBuffer()), "ANSWER");
    EXPECT_EQ(req->getInterface("PrSv8583DataReq"), static_cast<basalt::base::IGUnk*>(req.get()));
    EXPECT_STREQ(req->getRespData()->getClassName(), "PrSv8583ResData");
    EXPECT_NE(req->getRespData()->getInterface("PrSv8583ResData"), nullptr);
    EXPECT_NE(req->getRespData()->getInterface("ASv8583Data"), nullptr);
    // A name the object does not answer to gives null, so the request's name must not work on its
    // response block.
    EXPECT_EQ(req->getRespData()->getInterface("PrSv8583DataReq"), nullptr);
}

} // namespace
} // namespace sv8583test
