// Unipos messages: frames, received bodies, the request builders chosen by
// the operation table, field 70 and field 86, and the answers to the pin pad.
#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "framework/config/AProperties.h"
#include "prot/base/ProtOptTable.h"
#include "prot/base/ProtOptions.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/pinpad/unipos/MsgUniObj.h"
#include "prot/impl/pinpad/unipos/UniAnswerFields.h"
#include "UniposTestSupport.h"
#include "testing/support/PropertiesKept.h"

using namespace prot::impl::pinpad::unipos;
using prot::base::ProtOptions;
using prot::impl::ecr::EcrDataRequest;
using unitest::bytes;
using unitest::Fields;
using unitest::hex;

namespace {

// Takes MsgUniObj through both directions: createEcrRequest turns an EcrDataRequest and the
// options into fields, createMsgBufToSend frames them, getMsgBlock and parseMsg look for a frame
// in received bytes, and assignMsgPpEcr loads a body that the answer builders then draw on.
// Expectations are mostly lists of id and value pairs in order, because the order of the fields is
// part of what is sent. Where a result is just empty, the captured log tells which reason applied.
// Messages are often reused within a test, so a builder that kept earlier fields would be noticed.
class UniMsg : public ::testing::Test {
protected:
    void SetUp() override { log = unitest::installCaptureLogger(); }

    // options() sets keys in the process store: each test finds it as the
    // one before found it.
    pvtest::PropertiesKept props;

    // Options read from a store of their own with the given key set (the
    // process store stays as it is).
    static basalt::base::GRefPtr<ProtOptions> options(const char* key = nullptr, const char* value = nullptr) {
        basalt::base::GRefPtr<basalt::utils::prop::AProperties> props = basalt::utils::prop::createProperties();
        // The key has to be in the store before initInstance reads it; without a key the store is
        // read just as it was created.
        if (key != nullptr)
            props->setProperty(key, value);
        basalt::base::GRefPtr<ProtOptions> o(new ProtOptions());
        o->initInstance(props.get());
        return o;
    }

    basalt::base::GRefPtr<pvtest::CaptureLogger> log;
};

// Framing also leaves the frame in the message's raw buffer, so this call changes the message.
std::string frameOf(MsgUniObj& m) {
    return unitest::str(m.createMsgBufToSend());
}

// ---------------------------------------------------------------- frames

TEST_F(UniMsg, FrameWriter) {
    MsgUniObj m(enMsgIdFData);
    // A frame is 02, the body length with the low byte first, the body and a two-byte CRC. With no
    // fields the length is 0 and the CRC still follows.
    EXPECT_EQ(hex(frameOf(m)), "02 00 00 80 2B");
    m.getFields().addNewUniFld(25, "26", 2);
    // The length 05 00 counts the five body bytes alone, not the start byte, the length itself or
    // the CRC.
    EXPECT_EQ(hex(frameOf(m)), "02 05 00 19 02 00 32 36 25 D3");
    EXPECT_EQ(hex(std::string(reinterpret_cast<const char*>(m.getRawBuffer().getData()), m.getRawBuffer().getSize())),
              "02 05 00 19 02 00 32 36 25 D3");
    // Only a single-frame message is framed.
    MsgUniObj ack(enMsgIdACK);
    // The field is added so that an empty frame can come just from the kind of message and not
    // from a lack of content.
    ack.getFields().addNewUniFld(25, "26", 2);
    EXPECT_EQ(frameOf(ack), "");
}

TEST_F(UniMsg, FindsTheFrameInReceivedBytes) {
    // An empty body means the bytes were refused. The rows that fail look alike in the result, so
    // the logged text tells a bad length, a bad checksum and missing data apart.
    struct Case {
        const char* name;
        const char* input;
        const char* body;  // expected hex of the result
        const char* logged;
    } cases[] = {
        {"good frame", "02 05 00 19 02 00 32 36 25 D3", "19 02 00 32 36", "CRC(RECV)=D325"},
        {"noise before", "AA 55 02 05 00 19 02 00 32 36 25 D3 FF", "19 02 00 32 36", "Found STX,nOffset=2"},
        {"length 3", "02 03 00 19 00 00 AA BB", "", "Error,nMsgLength"},
        {"wrong checksum", "02 05 00 19 02 00 32 36 25 D4", "", "Error,Checksum!"},
        {"cut short", "02 05 00 19 02 00 32", "", "nMsgLength4==5"},
    };
    // In the row with noise the start byte is at offset 2, behind AA 55, and the trailing FF is
    // ignored. In the row cut short the length says 5 and four bytes follow, hence 4==5. The CRC
    // bytes 25 D3 are logged as D325, low byte first on the line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log->clear();
        MsgUniObj m;
        const std::string in = bytes(c.input);
        basalt::base::GParseBuffer pb(in.data(), static_cast<int>(in.size()));
        EXPECT_EQ(hex(unitest::str(m.getMsgBlock(pb))), c.body);
        EXPECT_TRUE(log->contains(c.logged)) << log->joined();
    }
    MsgUniObj m;
    const std::string good = bytes("02 05 00 19 02 00 32 36 25 D3");
    const std::string bad = bytes("02 05 00 19 02 00 32 36 25 D4");
    EXPECT_TRUE(m.parseMsg(good.data(), static_cast<int>(good.size())));
    EXPECT_FALSE(m.parseMsg(bad.data(), static_cast<int>(bad.size())));
    // A lone 06 counts as a complete message, though it has no length, body or CRC.
    EXPECT_TRUE(m.parseMsg("\x06", 1));
    EXPECT_EQ(m.getFields().getCount(), 0);  // parseMsg stores nothing
}

TEST_F(UniMsg, ReceivedBodyIsReadAndDumpedMasked) {
    // The body holds field 25 with "63", field 39 with "123", field 10 (0A) with 16 digits, as 10
    // 00 states, and field 70 (46) with four binary bytes.
    std::string body = bytes("19 02 00 36 33 27 03 00 31 32 33");
    body += bytes("0A 10 00") + "4000001234567899";
    body += bytes("46 04 00 DE AD BE EF");
    MsgUniObj m;
    m.assignMsgPpEcr(body.data(), static_cast<int>(body.size()), false);
    EXPECT_TRUE(m.isFld(25));
    EXPECT_FALSE(m.isFld(64));
    EXPECT_EQ(m.getFldInt(25), 63);
    // A field that is not there reads as -1 when asked for a number and as an empty text
    // otherwise, so isFld is the way to tell a missing field from an empty one.
    EXPECT_EQ(m.getFldInt(64), -1);
    EXPECT_EQ(m.getFldStr(39), "123");
    EXPECT_EQ(m.getFldStr(64), "");
    EXPECT_EQ(unitest::valueOf(getUniMsgFld(&m, 70)), bytes("DE AD BE EF"));
    EXPECT_EQ(getUniMsgFld(&m, 64).id, -1);
    // A null message is answered like a missing field, which spares callers a check of their own.
    EXPECT_EQ(getUniMsgFld(nullptr, 25).id, -1);
    const std::string all = log->joined();
    EXPECT_TRUE(log->contains("AssMsgPpEcr:")) << all;
    // The last pattern is the digits 1234567 as hex bytes, the form in which a byte dump would
    // show the middle of the card number.
    for (const char* hidden : {"1234567", "DE,AD", "DE AD", "31,32,33,34,35,36,37"})
        EXPECT_EQ(all.find(hidden), std::string::npos) << hidden << "\n" << all;

    // No data: the raw buffer is zeroed, its size kept.
    m.assignMsgPpEcr(nullptr, 0, false);
    ASSERT_EQ(m.getRawBuffer().getSize(), static_cast<int>(body.size()));
    EXPECT_EQ(m.getRawBuffer().getData()[0], 0);
    // Assigning no data clears the raw bytes but not the parsed fields, so what isFld reports
    // still belongs to the previous body.
    EXPECT_TRUE(m.isFld(25));
}

// ---------------------------------------------------------------- requests

struct ReqCase {
    int op;
    Fields fields;
};

// Field 25 carries the operation as the pin pad knows it, and several operations share one number.
// Operations 3 and 71 both send 29, for instance, and 71 is told apart by the 118 in field 53;
// those that send 63 differ in field 65.
TEST_F(UniMsg, RequestForEveryOperation) {
    // The receipt id is sent as twelve digits with leading zeros, so 7 becomes this text. The
    // operation decides which field it goes into: 26 for operation 1, 14 for operation 70.
    const std::string R = "000000000007";
    const std::string E = UNI_FLD89_SETTL;
    const std::string D = "20261215093000";
    const ReqCase cases[] = {
        {1, {{27, "T1"}, {0, "10000"}, {26, R}, {4, "643"}, {25, "1"}}},
        {70, {{27, "T1"}, {0, "10000"}, {4, "643"}, {14, R}, {53, "115"}, {25, "1"}}},
        {2, {{27, "T1"}, {0, "10000"}, {1, "500"}, {4, "643"}, {14, "RRN1"}, {25, "4"}}},
        {9, {{27, "T1"}, {0, "10000"}, {4, "643"}, {25, "15"}}},
        {10, {{27, "T1"}, {0, "10000"}, {4, "643"}, {14, "RRN1"}, {25, "16"}}},
        {24, {{27, "T1"}, {25, "26"}}},
        {3, {{27, "T1"}, {0, "10000"}, {4, "643"}, {14, "RRN1"}, {25, "29"}}},
        {71, {{27, "T1"}, {0, "10000"}, {4, "643"}, {13, "RRN1"}, {14, R}, {53, "118"}, {25, "29"}}},
        {75, {{27, "T1"}, {0, "10000"}, {4, "643"}, {13, R}, {53, "117"}, {25, "1"}}},
        {76, {{27, "T1"}, {0, "10000"}, {4, "643"}, {14, R}, {53, "119"}, {25, "29"}}},
        {35, {{65, "32"}, {25, "63"}}},
        {51, {{65, "30"}, {25, "63"}}},
        {27, {{27, "T1"}, {0, "10000"}, {4, "643"}, {25, "53"}}},
        {20, {{53, "6"}, {27, "T1"}, {25, "57"}}},
        {4, {{27, "T1"}, {25, "59"}, {89, E}}},
        {5, {{27, "T1"}, {64, "3"}, {25, "76"}}},
        {73, {{27, "T1"}, {0, "10000"}, {1, "300"}, {4, "643"}, {53, "104"}, {70, "B7"}, {25, "1"}}},
        {74, {{27, "T1"}, {0, "10000"}, {1, "300"}, {4, "643"}, {14, "RRN1"}, {70, "B7"}, {53, "104"}, {25, "29"}}},
        {6, {{65, "21"}, {27, "T1"}, {25, "63"}, {89, E}}},
        {33, {{65, "20"}, {27, "T1"}, {25, "63"}}},
        {34, {{65, "21"}, {27, "T1"}, {25, "63"}, {89, E}}},
        {58, {{27, "T1"}, {25, "26"}}},
        {32, {{65, "22"}, {27, "T1"}, {25, "63"}}},
        {11, {{27, "T1"}, {4, "643"}, {8, "3"}, {21, D}, {26, R}, {25, "13"}}},
        {7, {{27, "T1"}, {0, "10000"}, {4, "643"}, {8, "3"}, {21, D}, {26, R}, {25, "3"}}},
        {14, {{27, "T1"}, {0, "10000"}, {4, "643"}, {8, "3"}, {21, D}, {26, R}, {25, "2"}}},
        {78, {{57, "70"}, {64, "6"}, {25, "41"}}},
    };
    auto opts = options();
    int count = 0;
    const UniOpDescr* rows = getUniOpTable(&count);
    // Row 0 of the operation table is left out here and in the loop. A row added to the table
    // fails this check until it gets a case of its own.
    ASSERT_EQ(static_cast<int>(std::size(cases)), count - 1);
    for (int i = 1; i < count; ++i) {
        const ReqCase* c = nullptr;
        for (const ReqCase& k : cases) {
            if (k.op == rows[i].nEcrOpId)
                c = &k;
        }
        // Equal counts do not prove that the ids match, so each row of the table has to find its
        // case by id.
        ASSERT_NE(c, nullptr) << rows[i].nEcrOpId;
        SCOPED_TRACE(rows[i].pszName);
        MsgUniObj m;
        EXPECT_TRUE(m.createEcrRequest(unitest::fullRequest(c->op).get(), opts.get()));
        EXPECT_EQ(unitest::fieldsOf(m), c->fields);
    }
    // For an id without a request the call returns false and leaves the message without fields, so
    // nothing half built can be sent.
    for (int op : {0, 999}) {
        MsgUniObj m;
        EXPECT_FALSE(m.createEcrRequest(unitest::fullRequest(op).get(), opts.get()));
        EXPECT_EQ(m.getFields().getCount(), 0);
    }
    MsgUniObj m;
    EXPECT_FALSE(m.createEcrRequest(nullptr, opts.get()));
    // The one builder no operation selects.
    EXPECT_TRUE(m.createMsgCmdEcrPpReqDatFromCash(unitest::fullRequest(1).get(), 52));
    // The number passed by hand, 52, goes out in field 25, the place where the other requests
    // carry theirs.
    EXPECT_EQ(unitest::fieldsOf(m), (Fields{{27, "T1"}, {0, "10000"}, {4, "643"}, {25, "52"}}));
}

// A field of the answer that names the request is compared with what the
// request sent in it: each such row of the answer table names a field that
// some operation's request really writes.
TEST_F(UniMsg, EveryAnswerFieldNamingTheRequestIsOneARequestWrites) {
    auto opts = options();
    int count = 0;
    const UniOpDescr* ops = getUniOpTable(&count);
    // Gathers the field ids over all operations together; an answer row needs just one request
    // that writes its field.
    std::set<int32_t> written;
    for (int i = 1; i < count; ++i) {
        MsgUniObj m;
        ASSERT_TRUE(m.createEcrRequest(unitest::fullRequest(ops[i].nEcrOpId).get(), opts.get())) << ops[i].nEcrOpId;
        for (const auto& f : unitest::fieldsOf(m))
            written.insert(f.first);
    }
    size_t rows = 0;
    const prot::impl::pinpad::PpAnswerField* table = getUniAnswerTable(rows);
    for (size_t i = 0; i < rows; ++i) {
        // Rows of other kinds are not compared with the request, so they may name fields that no
        // request writes.
        if (table[i].kind == prot::impl::pinpad::PpFieldKind::NamesRequest) {
            // A row that fails here would have no sent value to be compared with.
            EXPECT_EQ(1u, written.count(table[i].nId)) << table[i].pszName;
        }
    }
}

TEST_F(UniMsg, PurchaseWithoutTerminalId) {
    EcrDataRequest r(300, 2);
    r.setReqType(1);
    r.setAmount("10000");
    r.setReceiptId(7);
    r.setCurrency("643");
    MsgUniObj m;
    ASSERT_TRUE(m.createEcrRequest(&r, nullptr));
    // The terminal id was never set, so field 27 is left out altogether and the request begins
    // with the amount.
    EXPECT_EQ(unitest::fieldsOf(m), (Fields{{0, "10000"}, {26, "000000000007"}, {4, "643"}, {25, "1"}}));
    EXPECT_TRUE(log->contains("ECR_OPID=1(PURCHASE)UNI_OPID=1"));
    // An empty source gives a field of length 0.
    r.setCurrency("");
    // Building again on the same message replaces its fields. The currency is therefore still at
    // index 2, after the amount and the receipt number.
    ASSERT_TRUE(m.createEcrRequest(&r, nullptr));
    EXPECT_EQ(unitest::fieldsOf(m)[2], (std::pair<int, std::string>(4, "")));
    // 04 00 00 is field 4 with length 0, followed at once by field 25. A value set to empty is
    // sent as an empty field, while one never set is not sent.
    EXPECT_NE(hex(frameOf(m)).find("04 00 00 19 01 00 31"), std::string::npos);
}

TEST_F(UniMsg, VoidSecondAmountAndVoidAsRefund) {
    // An original amount equal to the amount, or "0", is not sent as field 1. The table above
    // covers the other case, where 500 differs from 10000 and is sent.
    for (const char* orig : {"10000", "0"}) {
        SCOPED_TRACE(orig);
        auto r = unitest::fullRequest(2);
        r->setOrigAmount(orig);
        MsgUniObj m;
        ASSERT_TRUE(m.createEcrRequest(r.get(), options().get()));
        EXPECT_FALSE(m.isFld(1));
        EXPECT_EQ(m.getFldStr(25), "4");
    }
    MsgUniObj m;
    // With this option operation 2 yields the very fields listed for operation 3, ending in 29,
    // and the log names operation 3 as well.
    ASSERT_TRUE(m.createEcrRequest(unitest::fullRequest(2).get(), options(prot::base::OPT_VANTOR_PINPAD_OP_VOID_AS_REFUND, "1").get()));
    EXPECT_EQ(unitest::fieldsOf(m), (Fields{{27, "T1"}, {0, "10000"}, {4, "643"}, {14, "RRN1"}, {25, "29"}}));
    EXPECT_TRUE(log->contains("ECR_OPID=3(REFUND)UNI_OPID=29"));
}

TEST_F(UniMsg, SbpRefundOrderFollowsTheOption) {
    MsgUniObj m;
    ASSERT_TRUE(m.createEcrRequest(unitest::fullRequest(71).get(), options(prot::base::OPT_VANTOR_PINPAD_OP_SBP_VOID, "pp").get()));
    // Compared with the default for operation 71, fields 13 and 14 change places and keep their
    // values.
    EXPECT_EQ(unitest::fieldsOf(m),
              (Fields{{27, "T1"}, {0, "10000"}, {4, "643"}, {14, "000000000007"}, {13, "RRN1"}, {53, "118"}, {25, "29"}}));
    EXPECT_TRUE(log->contains("enUniOpId29RefundSbp,1.1"));
}

TEST_F(UniMsg, CardReadingModeAndSettlementWithoutTerminalId) {
    EcrDataRequest r(300, 2);
    r.setReqType(20);
    MsgUniObj m;
    ASSERT_TRUE(m.createEcrRequest(&r, options(prot::base::OPT_VANTOR_CARD_RD_MODE, "simple").get()));
    // The mode "simple" drops field 53, which operation 20 otherwise sends as "6". Field 27 is
    // absent because this request has no terminal id.
    EXPECT_EQ(unitest::fieldsOf(m), (Fields{{25, "57"}}));
    r.setReqType(4);
    ASSERT_TRUE(m.createEcrRequest(&r, nullptr));
    // The text is spelled out here, whereas the table test uses the constant and would follow a
    // change of it unnoticed.
    EXPECT_EQ(unitest::fieldsOf(m), (Fields{{25, "59"}, {89, "EFT:SW:;;;SA:;2;"}}));
    r.setReqType(6);
    ASSERT_TRUE(m.createEcrRequest(&r, nullptr));
    EXPECT_EQ(unitest::fieldsOf(m), (Fields{{65, "21"}, {25, "63"}, {89, "EFT:SW:;;;SA:;2;"}}));
}

// ---------------------------------------------------------------- field 70 and 86

TEST_F(UniMsg, CardDataBecomesField70) {
    // The first letter of the track decides: "h" is followed by hex digits to decode, in upper or
    // lower case, "n" gives an empty field 70, and an empty track gives no field at all. Hex that
    // cannot be decoded still yields field 70, with no value.
    struct Case {
        const char* track;
        bool has70;
        const char* value70;  // hex
    } cases[] = {
        {"", false, ""},
        {"n", true, ""},
        {"h0A1bFF", true, "0A 1B FF"},
        {"hABC", true, ""},   // odd length
        {"h0G", true, "00"},  // a letter past F counts as 0
        {"h0-", true, ""},    // not a letter or digit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.track);
        auto r = unitest::fullRequest(1);
        r->setTrack2(c.track);
        MsgUniObj m;
        ASSERT_TRUE(m.createEcrRequest(r.get(), nullptr));
        // The value alone cannot separate a missing field from an empty one, since both compare as
        // empty text, so presence is checked on its own.
        EXPECT_EQ(m.isFld(70), c.has70);
        EXPECT_EQ(hex(unitest::valueOf(getUniMsgFld(&m, 70))), c.value70);
        EXPECT_FALSE(m.isFld(86));
    }
    // The card data in the log is masked, also as the bytes it stands for.
    log->clear();
    auto r = unitest::fullRequest(1);
    std::string hexText = hex("4000001234567899=2512");
    // hex() separates the bytes by spaces, and the track format wants the digits without gaps.
    hexText.erase(std::remove(hexText.begin(), hexText.end(), ' '), hexText.end());
    r->setTrack2(("h" + hexText).c_str());
    MsgUniObj m;
    ASSERT_TRUE(m.createEcrRequest(r.get(), nullptr));
    EXPECT_EQ(unitest::valueOf(getUniMsgFld(&m, 70)), "4000001234567899=2512");
    EXPECT_TRUE(log->contains("Hash:"));
    // This pattern is the hex of 12345678, digits from inside the card number, so it would reveal
    // a log line that prints the track as it was handed in.
    EXPECT_EQ(log->joined().find("3132333435363738"), std::string::npos) << log->joined();
}

TEST_F(UniMsg, QrTextBecomesField86) {
    // The value is F6 with a length, then D1 with a length, then the text filled up with "=" to a
    // multiple of four. After 81 the length takes one byte, after 82 two bytes with the high byte
    // first. For 253 characters the text grows to 256, or 01 00, and the outer length adds the
    // four bytes of the inner head: 260, or 01 04.
    struct Case {
        size_t qrLen;  // characters after the marker
        const char* head;
        size_t padded;
    } cases[] = {
        {1, "F6 81 07 D1 81 04", 4},
        {2, "F6 81 07 D1 81 04", 4},
        {3, "F6 81 07 D1 81 04", 4},
        {4, "F6 81 07 D1 81 04", 4},
        {252, "F6 81 FF D1 81 FC", 252},
        {253, "F6 82 01 04 D1 82 01 00", 256},
        {300, "F6 82 01 30 D1 82 01 2C", 300},
        {600, "F6 82 02 5C D1 82 02 58", 600},
    };
    // The row with 252 is the last that fits one length byte: the inner head has three bytes, and
    // 252 plus 3 is 255, or FF.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.qrLen);
        std::string qr(c.qrLen, 'Q');
        KPrListUniFlds list;
        MsgUniObj m;
        ASSERT_TRUE(m.addQrFieldToMsg(list, ("q" + qr).c_str()));
        const std::string v = unitest::valueOf(list.findFld(86));
        const std::string head = bytes(c.head);
        // Fatal on purpose: the substr calls below throw if the value is shorter than its head.
        ASSERT_EQ(v.size(), head.size() + c.padded);
        EXPECT_EQ(hex(v.substr(0, head.size())), c.head);
        EXPECT_EQ(v.substr(head.size()), qr + std::string(c.padded - c.qrLen, '='));
    }
    // Nothing after the marker: no field 86; a void with it sends both.
    KPrListUniFlds list;
    MsgUniObj m;
    // The marker alone and a null text are both refused, and the list stays untouched, so the
    // caller can go on without field 86.
    EXPECT_FALSE(m.addQrFieldToMsg(list, "q"));
    EXPECT_FALSE(m.addQrFieldToMsg(list, nullptr));
    EXPECT_EQ(list.getCount(), 0);
    auto r = unitest::fullRequest(2);
    r->setTrack2("qAB");
    ASSERT_TRUE(m.createEcrRequest(r.get(), nullptr));
    EXPECT_EQ(unitest::fieldsOf(m)[1].first, 86);
    // The six bytes skipped are the head F6 81 07 D1 81 04; the two characters behind it are
    // filled up to four.
    EXPECT_EQ(unitest::valueOf(getUniMsgFld(&m, 86)).substr(6), "AB==");
    // A text that no field could carry is refused.
    const std::string huge = "q" + std::string(70000, 'Q');
    // 70000 characters are more than a record length can state, so the text is turned down before
    // anything is added to the list.
    EXPECT_FALSE(m.addQrFieldToMsg(list, huge.c_str()));
    EXPECT_EQ(list.getCount(), 0);
}

// ---------------------------------------------------------------- answers

MsgUniObj* received(const char* bodyHex) {
    // Comes back without an owner, so each caller puts it into a GRefPtr at once.
    auto* m = new MsgUniObj();
    const std::string b = bytes(bodyHex);
    m->assignMsgPpEcr(b.data(), static_cast<int>(b.size()), false);
    return m;
}

TEST_F(UniMsg, AnswersToThePinPad) {
    // This message has fields 25, 64 (40), 65 (41) and 39 (27), the next one just 25 and 39. Field
    // 39 must never show up in an answer, which proves that the builders pick certain fields and
    // do not copy the list.
    basalt::base::GRefPtr<MsgUniObj> full(received("19 02 00 36 33 40 01 00 31 41 02 00 32 31 27 01 00 39"));
    basalt::base::GRefPtr<MsgUniObj> no65(received("19 02 00 36 33 27 01 00 39"));
    MsgUniObj out;

    EXPECT_TRUE(out.createMsgEcrPpResult(full.get(), 0));
    // The result answer repeats 25, 64 and 65 from the received message and appends the code in
    // 67.
    EXPECT_EQ(unitest::fieldsOf(out), (Fields{{25, "63"}, {64, "1"}, {65, "21"}, {67, "0"}}));
    EXPECT_TRUE(out.createMsgEcrPpResult(full.get(), 1));
    EXPECT_EQ(out.getFldStr(67), "1");
    EXPECT_TRUE(out.createMsgEcrPpResult(no65.get(), 0));
    EXPECT_EQ(unitest::fieldsOf(out), (Fields{{25, "63"}, {67, "0"}}));
    // FF 00 00 is what a missing field would look like if it were written out: its id of -1 cut to
    // one byte, and a length of 0.
    EXPECT_EQ(hex(unitest::str(out.getFields().createAllFldsBuf())).find("FF 00 00"), std::string::npos);
    EXPECT_TRUE(out.createMsgEcrPpResult(nullptr, 0));
    // Without a received message there is nothing to repeat, yet the answer is still built and
    // carries the code.
    EXPECT_EQ(unitest::fieldsOf(out), (Fields{{67, "0"}}));

    EXPECT_TRUE(out.createMsgEcrPpCryptEcr(full.get(), 1, nullptr, 0));
    // Unlike the result answer, this one leaves out field 64 although the received message has it.
    // Field 70 appears just when data is given.
    EXPECT_EQ(unitest::fieldsOf(out), (Fields{{25, "63"}, {65, "21"}, {67, "1"}}));
    EXPECT_TRUE(out.createMsgEcrPpCryptEcr(full.get(), 0, "\x01\x02", 2));
    EXPECT_EQ(unitest::fieldsOf(out), (Fields{{25, "63"}, {65, "21"}, {67, "0"}, {70, "\x01\x02"}}));

    basalt::base::GCharBuffer empty;
    basalt::base::GCharBuffer block("\xAA\xBB\xCC", 3);
    EXPECT_TRUE(out.createMsgEcrPpCryptHost(full.get(), 0, &empty));
    // An empty block counts as success but sends neither data nor code, so 67 is missing even
    // though 0 was passed for it.
    EXPECT_EQ(unitest::fieldsOf(out), (Fields{{25, "63"}, {65, "21"}}));
    EXPECT_FALSE(out.createMsgEcrPpCryptHost(full.get(), 0, nullptr));
    // The fields are the same as after the empty block, so failure shows in the return value and
    // not in the message.
    EXPECT_EQ(unitest::fieldsOf(out), (Fields{{25, "63"}, {65, "21"}}));
    EXPECT_TRUE(out.createMsgEcrPpCryptHost(full.get(), 0, &block));
    // Here the data comes before the code, the reverse of the order in createMsgEcrPpCryptEcr.
    EXPECT_EQ(unitest::fieldsOf(out), (Fields{{25, "63"}, {65, "21"}, {70, "\xAA\xBB\xCC"}, {67, "0"}}));
    EXPECT_TRUE(out.createMsgEcrPpCryptHost(no65.get(), 0, &empty));
    EXPECT_EQ(unitest::fieldsOf(out), (Fields{{25, "63"}}));
}

TEST_F(UniMsg, ClassesAndSlots) {
    MsgUniEcrPp ecrPp(enMsgIdFData);
    MsgUniPpEcr ppEcr;
    EXPECT_STREQ(ecrPp.getClassName(), "MsgUniEcrPp");
    EXPECT_STREQ(ppEcr.getClassName(), "MsgUniPpEcr");
    EXPECT_NE(ecrPp.getInterface("MsgUniObj"), nullptr);
    EXPECT_NE(ppEcr.getInterface("MsgUniPpEcr"), nullptr);
    EXPECT_NE(ppEcr.getInterface("APrData"), nullptr);
    // The lookup by name finds the class itself and its bases, as above, but not the sibling class
    // for the other direction.
    EXPECT_EQ(ppEcr.getInterface("MsgUniEcrPp"), nullptr);
    EXPECT_EQ(ppEcr.getKind(), enMsgIdFData);
    // parse takes no data on this class: it returns false, and the return code reads -1
    // afterwards.
    EXPECT_FALSE(ppEcr.parse("x", 1, 0));
    EXPECT_EQ(ppEcr.getRetCode(), -1);
    EXPECT_TRUE(ppEcr.toString().empty());
    EXPECT_TRUE(ppEcr.getMsgDop().isNull());
    ppEcr.clear();
    // clear() also resets the kind. An empty single-frame message would still give the five bytes
    // seen in FrameWriter, so the empty result below comes from the kind.
    EXPECT_EQ(ppEcr.getKind(), enMsgIdNotDef);
    EXPECT_EQ(frameOf(ppEcr), "");
}

} // namespace
