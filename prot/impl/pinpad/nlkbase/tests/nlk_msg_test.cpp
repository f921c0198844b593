// Requests, framing, parsing and the key tables of the nlk messages.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include <rapidjson/document.h>

#include "framework/base/GStringUtils.h"
#include "nlk_fixture.h"
#include "prot/base/ProtCodes.h"
#include "prot/impl/pinpad/nlkbase/APrNlkBase.h"
#include "prot/impl/pinpad/nlkbase/MsgNlkObj.h"
#include "prot/impl/pinpad/nlkbase/NlkTables.h"

namespace nlktest {
namespace {

using namespace prot::impl::pinpad::nlkbase;

// Gives every test a message of its own with fresh options. Requests go through build() and are
// compared by body() or as the whole frame; answers go in through assign(). Within a test the
// message keeps its buffer, kind and store from call to call, and several tests rely on that to
// show what a refused or empty call leaves untouched.
class NlkMsg : public NlkFixture {
protected:
    // The body after the header of what the builder stored.
    std::string body(const MsgNlkObj& m) {
        const std::string all = m.getMsgBufferText();
        // GCC 12 gives the inlined search a bound of SIZE_MAX (a compiler fault).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
        const size_t lf = all.find('\n');
#pragma GCC diagnostic pop
        // The header ends at the first line feed. A buffer without one is returned whole, so a
        // missing header shows up as a difference in the comparison instead of an exception.
        return lf == std::string::npos ? all : all.substr(lf + 1);
    }
    // The amount is given in the smallest unit, so the default 10150 is written as 101.50. The
    // request object is shared: a reference number or receipt number set before the call stays in
    // force for later calls in the same test.
    bool build(int oper, const char* amount = "10150") {
        request->setReqType(oper);
        request->setAmount(amount);
        return msg->createEcrRequest(request.get(), opts.get());
    }
    void assign(const std::string& json) {
        // The length is passed along with the pointer, so a test can hand over bytes with a zero
        // in the middle.
        msg->assignMsgPpEcr(reinterpret_cast<const unsigned char*>(json.data()), static_cast<int32_t>(json.size()));
    }
    void SetUp() override {
        // The base fixture sets up the request, log and settings first; options and message are
        // built on top of them.
        NlkFixture::SetUp();
        makeOptions();
        msg = new MsgNlkObj(0);
    }
    GRefPtr<MsgNlkObj> msg;
};

// The smallest complete frame: 18 bytes of header with the line feed and 22 of body. The log also
// shows the number 24 translated to the common operation number 26.
TEST_F(NlkMsg, TestConnectionIsFortyBytes) {
    ASSERT_TRUE(build(24));
    EXPECT_EQ("Content-Length:22\n{\"operation\":\"signon\"}", msg->getMsgBufferText());
    EXPECT_EQ(40, msg->getMsgBuffer().getSize());
    EXPECT_TRUE(log->contains("ECR_OPID=24(TEST CONN.)UNI_OPID=26"));
    EXPECT_TRUE(log->contains("sJsonMsgLock = {\"operation\":\"signon\"}"));
}

// Shows the number formats of the requests. Receipt number 7 is padded to twelve digits while the
// reference number 123 goes out as it is, and amounts get two decimals: 5 becomes 0.05 and an
// empty amount 0.00. Operations 24 and 58 share one body.
TEST_F(NlkMsg, WritingBuilders) {
    struct Case {
        int oper;
        const char* amount;
        const char* body;
    };
    request->setRrn("123");
    request->setReceiptId(7);
    for (const Case& c : {
             Case{2, "100", "{\"operation\":\"reversal\",\"transactionNumber\":\"000000000007\",\"referenceNumber\":\"123\"}"},
             Case{3, "5", "{\"operation\":\"refund\",\"amount\":\"0.05\"}"},
             Case{3, "", "{\"operation\":\"refund\",\"amount\":\"0.00\"}"},
             Case{58, "0", "{\"operation\":\"signon\"}"},
             Case{25, "0", "{\"operation\":\"cutover\"}"},
             Case{4, "0", "{\"operation\":\"reconciliation\"}"},
         }) {
        SCOPED_TRACE(c.oper);
        ASSERT_TRUE(build(c.oper, c.amount));
        EXPECT_EQ(c.body, body(*msg));
        // The simulator's own framing gives the expected frame, so header and length are checked
        // along with the body.
        EXPECT_EQ(NlkSim::frame(c.body), msg->getMsgBufferText());
    }
}

// An answer member that names the request is compared with the member the
// request wrote under that name: a row whose name no request writes could
// never compare anything.
TEST_F(NlkMsg, EveryAnswerMemberNamingTheRequestIsOneARequestWrites) {
    // The reversal takes its two numbers from here, so both are set before the requests are
    // collected.
    request->setRrn("123");
    request->setReceiptId(7);
    std::set<std::string> written;
    // These are the operations that write a message. The names are gathered over all of them,
    // since a row needs just one request that writes its name.
    for (int oper : {1, 2, 3, 4, 24, 25, 58}) {
        SCOPED_TRACE(oper);
        ASSERT_TRUE(build(oper));
        rapidjson::Document doc;
        const std::string b = body(*msg);
        doc.Parse(b.data(), b.size());
        ASSERT_TRUE(doc.IsObject()) << b;
        for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it)
            written.insert(it->name.GetString());
    }
    size_t count = 0;
    const prot::impl::pinpad::PpAnswerField* rows = getNlkAnswerMembers(count);
    size_t naming = 0;
    for (size_t i = 0; i < count; ++i) {
        if (rows[i].kind != prot::impl::pinpad::PpFieldKind::NamesRequest)
            continue;
        ++naming;
        EXPECT_EQ(1u, written.count(rows[i].pszName)) << rows[i].pszName;
    }
    // Without this check the test would pass on a table with no such row at all, because the loop
    // would then compare nothing.
    EXPECT_GT(naming, 0u);
}

// The whole text is compared, so the order of the members is fixed as well as their values. A
// member added or moved in the builder has to be changed here too.
TEST_F(NlkMsg, PurchaseCarriesElevenMembersInOrder) {
    ASSERT_TRUE(build(1, "10150"));
    EXPECT_EQ("{\"operation\":\"payment\",\"amount\":\"101.50\",\"external_id\":\"000000000042\","
              "\"ref_1\":\"ReqRef1\",\"ref_2\":\"ReqRef1\",\"ref_3\":\"ReqRef1\",\"ref_4\":\"ReqRef1\","
              "\"customer_email\":\"client@example.com\",\"mobile\":\"+79000000000\","
              "\"source\":\"jkeyReqSource\",\"extra\":\"jkeyReqExtra\"}",
              body(*msg));
}

TEST_F(NlkMsg, PurchaseContactDataComeFromTheSettings) {
    rt.setProperty("vantor.pinpad.nlk.email", "shop@till.ru");
    rt.setProperty("vantor.pinpad.nlk.mobile", "+70001112233");
    // The settings reach the builder through the options, so these are made again once the
    // properties are set.
    makeOptions();
    ASSERT_TRUE(build(1, "1"));
    const std::string b = body(*msg);
    EXPECT_NE(std::string::npos, b.find("\"amount\":\"0.01\""));
    EXPECT_NE(std::string::npos, b.find("\"customer_email\":\"shop@till.ru\",\"mobile\":\"+70001112233\""));
    // Without options the table's defaults apply.
    ASSERT_TRUE(msg->createEcrRequest(request.get(), nullptr));
    EXPECT_NE(std::string::npos, body(*msg).find("\"customer_email\":\"client@example.com\""));
}

// For these operations the builder returns true but writes nothing, and the buffer still holds the
// signon frame built first. A true result therefore does not mean that there is a new frame to
// send. Unknown operations and a missing request return false.
TEST_F(NlkMsg, OperationsWithoutMessageKeepTheBuffer) {
    ASSERT_TRUE(build(24));
    const std::string before = msg->getMsgBufferText();
    for (int oper : {70, 75, 73, 71, 74, 76, 9, 10, 35, 27, 20, 5, 6, 33, 34, 32}) {
        SCOPED_TRACE(oper);
        EXPECT_TRUE(build(oper));
        EXPECT_EQ(before, msg->getMsgBufferText());
    }
    EXPECT_TRUE(log->contains("MNO::createMsgCmdEcrPpPurchQR"));
    EXPECT_TRUE(log->contains("enNlkOpId29RefundSbp,1.2"));
    for (int oper : {77, 0, 11}) {
        EXPECT_FALSE(build(oper)) << oper;
        EXPECT_EQ(before, msg->getMsgBufferText());
    }
    EXPECT_FALSE(msg->createEcrRequest(nullptr, opts.get()));
}

// With the setting at pp, operation 71 takes the branch logged as 1.1 and reaches the refund
// builder. The test before this one runs without the setting and finds branch 1.2 in the log.
TEST_F(NlkMsg, SbpRefundFollowsTheSetting) {
    rt.setProperty("vantor.pinpad.op.sbp.void", "pp");
    makeOptions();
    EXPECT_TRUE(build(71));
    EXPECT_TRUE(log->contains("sOpParSbpVoid=pp"));
    EXPECT_TRUE(log->contains("enNlkOpId29RefundSbp,1.1"));
    EXPECT_TRUE(log->contains("MNO::createMsgCmdEcrPpRefundPpSbp"));
}

// An empty text stays empty and gets no header. A text that is no JSON is logged as an error but
// framed all the same, so the caller must not take a header as proof of a valid body.
TEST_F(NlkMsg, Framing) {
    EXPECT_EQ("", msg->addJsonMsgHeader(""));
    EXPECT_EQ("Content-Length:3\n{}x", msg->addJsonMsgHeader("{}x"));
    EXPECT_TRUE(log->contains("Error parsing json msg header!"));
    // The length counts bytes: two-byte UTF-8 letters count twice.
    EXPECT_EQ("Content-Length:10\n{\"a\":\"\xD0\x96\"}", msg->addJsonMsgHeader("{\"a\":\"\xD0\x96\"}"));
}

// A body with both members counts as a status, which keeps the link reader waiting for the final
// operation. The member "old" must be gone: the store is emptied before the new members go in, so
// values from two answers are not mixed.
TEST_F(NlkMsg, StatusWinsAndEmptiesTheStoreFirst) {
    assign("{\"operation\":\"payment\",\"old\":\"x\"}");
    EXPECT_EQ(2, msg->getMsgKind());
    assign("{\"status\":\"wait\",\"operation\":\"payment\"}");
    EXPECT_EQ(1, msg->getMsgKind());
    EXPECT_EQ("wait", msg->getMember("status"));
    EXPECT_EQ("payment", msg->getMember("operation"));
    EXPECT_EQ("", msg->getMember("old"));
    EXPECT_EQ(2, msg->getMsgProps()->size());
    EXPECT_TRUE(log->contains("Msg->Status:"));
}

// The store holds texts, so every JSON type needs one. Numbers keep their digits, while arrays and
// objects are reduced to a fixed word, and true, false and null all read as "Unknown". A caller
// cannot tell these last three apart.
TEST_F(NlkMsg, MemberTexts) {
    assign("{\"operation\":\"payment\",\"n\":150,\"a\":[1],\"o\":{\"k\":1},\"t\":true,\"f\":false,\"z\":null,"
           "\"neg\":-7,\"big\":5000000000,\"frac\":1.5,\"s\":\"  padded \"}");
    EXPECT_EQ(2, msg->getMsgKind());
    EXPECT_EQ("150", msg->getMember("n"));
    EXPECT_EQ("Array", msg->getMember("a"));
    EXPECT_EQ("Object", msg->getMember("o"));
    EXPECT_EQ("Unknown", msg->getMember("t"));
    EXPECT_EQ("Unknown", msg->getMember("f"));
    EXPECT_EQ("Unknown", msg->getMember("z"));
    EXPECT_EQ("-7", msg->getMember("neg"));
    // Numbers that are no 32-bit integer keep their decimal text.
    EXPECT_EQ("5000000000", msg->getMember("big"));
    EXPECT_EQ("1.5", msg->getMember("frac"));
    EXPECT_EQ("padded", msg->getMember("s"));  // the store trims blanks
    EXPECT_TRUE(log->contains("Msg->Operation:"));
}

TEST_F(NlkMsg, StringsBecomeCp1251) {
    // "Оплата" in UTF-8, and a text with one character cp1251 has no place for.
    assign("{\"operation\":\"payment\",\"slip\":\"\xD0\x9E\xD0\xBF\xD0\xBB\xD0\xB0\xD1\x82\xD0\xB0\","
           "\"mixed\":\"\xD0\x98\xD0\xA2\xD0\x9E\xD0\x93 \xE2\x82\xB9 100\"}");
    // The store returns cp1251 bytes, so this literal has to be cp1251 in the compiled test as
    // well. Saved or compiled as UTF-8, the file would make these comparisons fail.
    EXPECT_EQ("Оплата", msg->getMember("slip"));
    EXPECT_EQ("ИТОГ ? 100", msg->getMember("mixed"));
    // The stray byte is replaced alone and the letters around it survive. The literal is split
    // because "b" would otherwise be read as part of the hex escape.
    EXPECT_EQ("a?b", nlkUtf8ToCp1251(nullptr, "a\xFF" "b", 3));
    EXPECT_EQ("№", nlkUtf8ToCp1251(nullptr, "\xE2\x84\x96", 3));
}

// Every character of code page 1251 comes back as its byte, as the system's
// converter maps it; broken and unmappable sequences give one "?" each.
TEST_F(NlkMsg, Cp1251AgreesWithTheSystemConverter) {
    int mapped = 0;
    for (int b = 0x80; b <= 0xFF; ++b) {
        const char one[2] = {static_cast<char>(b), '\0'};
        const std::string utf8 = basalt::base::GStringUtils::convertString(nullptr, "WINDOWS-1251", "UTF-8", one);
        // A byte the converter cannot map comes back unchanged or empty, and such a byte has no
        // round trip to check.
        if (utf8 == one || utf8.empty())
            continue;  // no character at this byte
        ++mapped;
        EXPECT_EQ(std::string(one), nlkUtf8ToCp1251(nullptr, utf8.data(), utf8.size())) << "byte " << b;
    }
    // The range has 128 bytes, and one of them, 0x98, has no character, which leaves 127. The
    // check also fails when the system converter does not work at all and the loop skipped
    // everything.
    EXPECT_GE(mapped, 127);
    // The count of question marks follows how far decoding gets: a cut or overlong sequence gives
    // one for each byte, but a complete four-byte character outside the code page gives a single
    // one. A zero byte passes through, since the length is given.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"\xD0", "?"},                       // cut at the end
        {"\xD0" "A", "?A"},                  // no continuation byte
        {"\xE2\x84", "??"},                  // cut three-byte sequence
        {"\xC0\x80", "??"},                  // overlong lead
        {"\xF0\x9F\x98\x80!", "?!"},          // outside the code page
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, nlkUtf8ToCp1251(nullptr, c.in.data(), c.in.size())) << pvtest::hexOf(c.in);
}

// The store's trace shows card numbers masked; above its level it writes nothing.
TEST_F(NlkMsg, StoreTraceIsMaskedAndFollowsTheLevel) {
    const std::string json = "{\"operation\":\"payment\",\"pan\":\"4111111111111111\"}";
    assign(json);
    EXPECT_EQ("4111111111111111", msg->getMember("pan"));
    EXPECT_TRUE(log->contains("Msg->Operation:"));
    EXPECT_TRUE(log->contains("key=pan"));
    EXPECT_FALSE(log->contains("4111111111111111"));
    const int level = log->getLevel();
    // The lines of the first call would satisfy the search below, so the log is emptied before the
    // level is lowered.
    log->clear();
    log->setLevel(6);
    assign(json);
    // The level is put back straight after the call, so the quiet setting covers this one call and
    // not the rest of the run.
    log->setLevel(level);
    // Masking and level concern the trace alone; the store keeps the full number either way.
    EXPECT_EQ("4111111111111111", msg->getMember("pan"));
    EXPECT_FALSE(log->contains("Msg->Operation:"));
    EXPECT_FALSE(log->contains("key=pan"));
}

// A refused body changes the raw buffer but neither the kind nor the members. After a refusal the
// kind 2 seen here still belongs to the earlier answer, so a caller that reuses a message cannot
// learn from the kind that the last body was good.
TEST_F(NlkMsg, RefusedBodies) {
    assign("{\"operation\":\"payment\"}");
    ASSERT_EQ(2, msg->getMsgKind());
    log->clear();
    assign("[1,2]");
    EXPECT_TRUE(log->contains("Error, doc.IsObject()!"));
    EXPECT_EQ(2, msg->getMsgKind());
    EXPECT_EQ("[1,2]", msg->getMsgBufferText());
    EXPECT_EQ(1, msg->getMsgProps()->size());
    assign("{\"status\":");
    EXPECT_TRUE(log->contains("Error parsing json message!"));
    EXPECT_EQ(2, msg->getMsgKind());
    // The object at the start is valid by itself, and accepting it would set the kind to 0. The
    // kind stays 2 because text after the object refuses the whole body.
    assign("{\"x\":1} trailing");
    EXPECT_EQ(2, msg->getMsgKind());
    // A null pointer is refused whatever length comes with it, and the raw buffer is emptied.
    EXPECT_FALSE(msg->assignMsgPpEcr(nullptr, 5));
    EXPECT_TRUE(log->contains("Error 1"));
    EXPECT_EQ(0, msg->getMsgBuffer().getSize());
    // An object with neither a status nor an operation is accepted, so this time the kind does
    // change, to 0.
    assign("{\"x\":1}");
    EXPECT_EQ(0, msg->getMsgKind());
    msg->clearMsg();
    EXPECT_EQ(0, msg->getMsgKind());
}

TEST_F(NlkMsg, EscapedValuesAreReadAndTheReceivedBytesStayAsReceived) {
    const std::string json = "{\"operation\":\"pay\\\"ment\\\"\",\"authCode\":\"\\u0410\\u0411\\/1\"}";
    assign(json);
    EXPECT_EQ(2, msg->getMsgKind());
    EXPECT_EQ("pay\"ment\"", msg->getMember("operation"));
    EXPECT_EQ("\xC0\xC1/1", msg->getMember("authCode"));
    EXPECT_EQ(json, msg->getMsgBufferText());
    // The text ends at a zero byte: what follows it is not read.
    assign(std::string("{\"operation\":\"x\"}\0{\"status\":1}", 30));
    EXPECT_EQ(2, msg->getMsgKind());
    EXPECT_EQ("x", msg->getMember("operation"));
}

// The array holds an object with a status, but the top level alone decides. A new message has no
// earlier kind to keep, so it stays at 0, unlike the reused one in the refused bodies test.
TEST_F(NlkMsg, FreshArrayMessageStaysKindZero) {
    GRefPtr<MsgNlkObj> fresh(new MsgNlkPpEcr());
    const std::string arr = "[{\"status\":1}]";
    fresh->assignMsgPpEcr(reinterpret_cast<const unsigned char*>(arr.data()), static_cast<int32_t>(arr.size()));
    EXPECT_EQ(0, fresh->getMsgKind());
    EXPECT_EQ(0, fresh->getMsgProps()->size());
    EXPECT_STREQ("MsgNlkPpEcr", fresh->getClassName());
    EXPECT_NE(nullptr, fresh->getInterface("MsgNlkPpEcr"));
    EXPECT_EQ(nullptr, fresh->getInterface("MsgNlkEcrPp"));
}

TEST_F(NlkMsg, MutatedBodiesNeverFault) {
    // Byte flips, cuts and insertions of a real answer; under the sanitizers
    // any read or write out of bounds fails the test.
    const std::string good = "{\"operation\":\"payment\",\"responseCode\":0,\"slip\":\"\xD0\x9E\xD0\x9A\\\\r\\\\n"
                             "x\",\"n\":-2147483649,\"a\":[{\"b\":null}],\"e\":1.5e300}";
    // The fixed seed gives the same 3000 bodies on every run, so a failure can be repeated.
    std::mt19937 rng(4711);
    for (int i = 0; i < 3000; ++i) {
        std::string b = good;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits && !b.empty(); ++e) {
            // The position is below the current size, which the loop condition keeps above zero. A
            // cut that reaches past the end is shortened by the string itself.
            const size_t at = rng() % b.size();
            switch (rng() % 3) {
                case 0:
                    b[at] = static_cast<char>(rng() & 0xFF);
                    break;
                case 1:
                    b.erase(at, 1 + rng() % 8);
                    break;
                default:
                    b.insert(at, 1, static_cast<char>(rng() & 0xFF));
                    break;
            }
        }
        if (b.empty())
            continue;
        // A new message for each body, so that no kind or member from an earlier round hides what
        // this one does.
        GRefPtr<MsgNlkObj> m(new MsgNlkObj(0));
        m->assignMsgPpEcr(reinterpret_cast<const unsigned char*>(b.data()), static_cast<int32_t>(b.size()));
        ASSERT_GE(m->getMsgKind(), 0);
        ASSERT_LE(m->getMsgKind(), 2);
    }
    // The unmutated answer parses whole.
    GRefPtr<MsgNlkObj> m(new MsgNlkObj(0));
    m->assignMsgPpEcr(reinterpret_cast<const unsigned char*>(good.data()), static_cast<int32_t>(good.size()));
    EXPECT_EQ(2, m->getMsgKind());
    // In the JSON text the backslashes are doubled, so the member holds a backslash and a letter,
    // not a real carriage return or line feed.
    EXPECT_EQ("ОК\\r\\nx", m->getMember("slip"));
    // One below the smallest 32-bit integer, so the number has to be kept by its text.
    EXPECT_EQ("-2147483649", m->getMember("n"));
    EXPECT_EQ("1.5e300", m->getMember("e"));
}

// Names are matched exactly: with a trailing semicolon errorDescription is key 24, without it key
// 50. Unknown and null names give 0, and an id past the last row gives an empty text rather than
// null.
TEST(NlkTables, Keys) {
    EXPECT_EQ(20, findNlkJKeyIdByName("numberOfTransactions"));
    EXPECT_EQ(21, findNlkJKeyIdByName("operationType"));
    EXPECT_EQ(50, findNlkJKeyIdByName("errorDescription"));
    EXPECT_EQ(24, findNlkJKeyIdByName("errorDescription;"));
    EXPECT_EQ(0, findNlkJKeyIdByName("foo"));
    EXPECT_EQ(0, findNlkJKeyIdByName(nullptr));
    EXPECT_EQ(36, findNlkJKeyIdByName("slip"));
    EXPECT_EQ(51, findNlkJKeyIdByName("cardholderName"));
    EXPECT_STREQ("enNlkJKeyIdMax", getNlkJKeyName(52));
    EXPECT_STREQ("", getNlkJKeyName(53));
    // Every row stands at the index equal to its id. A row inserted in the middle without
    // renumbering the rest breaks this.
    for (int i = 0; i < NLK_JKEY_COUNT; ++i)
        EXPECT_EQ(i, getNlkJKeyTable()[i].nId);
}

TEST(NlkTables, KeyTableIsRegisteredWithTheFirstMessage) {
    // The message takes the process's default logger, making it when there is
    // none: the capture the other tests look in is registered first.
    pvtest::captureDefaultLogger();
    // Making the message is the step under test: its constructor registers the key table that the
    // lookup in prot::base then reads.
    GRefPtr<MsgNlkObj> m(new MsgNlkEcrPp(0));
    const prot::base::StNlkJKey* row = prot::base::findNlkJKeyDescr("maskedNumber");
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(30, row->nId);
    // An unknown name gives the row with id 0 and not a null pointer, so the result can be used
    // without a check.
    EXPECT_EQ(0, prot::base::findNlkJKeyDescr("nope")->nId);
}

// The lookups for message kinds and operations do not fail: an id outside the table, such as 9 or
// 40, gives a closing "not defined" row. Operation values are compared with case, so "Payment" is
// not found and gives 0.
TEST(NlkTables, MessageKindsAndOperations) {
    EXPECT_STREQ("status", findNlkMsgIdDescr(1)->sJsonKey);
    EXPECT_STREQ("Pyment status", findNlkMsgIdDescr(1)->sDescr);
    EXPECT_STREQ("JSON MSG. NOTDEF!", findNlkMsgIdDescr(3)->sJsonKey);
    EXPECT_STREQ("MSG. NOTDEF!", findNlkMsgIdDescr(9)->sDescr);
    EXPECT_EQ(6, findNlkOperIdByValue("getoperationresultbyexternalid"));
    EXPECT_EQ(12, findNlkOperIdByValue("updatesettingsmultimerchant"));
    EXPECT_EQ(0, findNlkOperIdByValue("Payment"));
    EXPECT_STREQ("reconciliation", findNlkOperIdDescr(7)->sValue);
    EXPECT_STREQ("JsonOperNotDef", findNlkOperIdDescr(40)->sValue);
}

} // namespace
} // namespace nlktest
