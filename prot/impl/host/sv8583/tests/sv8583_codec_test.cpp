// Field and message-type tables, field values and reading, encoding and
// decoding of plain messages.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "prot/impl/host/sv8583/Sv8583FieldDescr.h"
#include "prot/impl/host/sv8583/Sv8583Msg.h"
#include "prot/impl/host/sv8583/Sv8583MsgTypeDescr.h"
#include "prot/impl/host/sv8583/Sv8583Tables.h"
#include "prot/impl/host/svhyper/HostLinkIo.h"
#include "Sv8583Fixture.h"
#include "testing/host_sim/Iso8583Peer.h"

namespace sv8583test {
namespace {

using basalt::base::GCharBuffer;
using namespace prot::impl::host::sv8583;

std::vector<int32_t> numbersOf(const Sv8583Msg& msg) {
    std::vector<int32_t> out;
    for (const auto& f : msg.getFieldList())
        out.push_back(f->getFldNmb());
    return out;
}

TEST_F(Sv8583Test, MessageTypesAndTheirFields) {
    const std::vector<int32_t> request = {0, 1, 3, 7, 11, 24, 41};
    const std::vector<int32_t> bare = {0, 1};
    struct Case {
        int32_t type;
        std::vector<int32_t> fields;
        bool hasDescr;
        int32_t respType;
    };
    const Case cases[] = {
        {9, request, true, 10}, {5, request, true, 6},  {17, request, true, 18}, {6, bare, true, 0},
        {10, bare, true, 0},    {0, bare, true, 0},     {2, bare, false, 0},     {1, bare, false, 2},
        {3, bare, false, 4},    {19, bare, false, 0},
    };
    for (const Case& c : cases) {
        GRefPtr<Sv8583Msg> msg(new Sv8583Msg(c.type));
        EXPECT_EQ(numbersOf(*msg), c.fields) << "type " << c.type;
        EXPECT_EQ(msg->getMsgTypeDescr() != nullptr, c.hasDescr) << "type " << c.type;
        EXPECT_EQ(getSv8583RespType(c.type), c.respType) << "type " << c.type;
        if (const Sv8583MsgTypeDescr* d = findMsgTypeDescr(c.type)) {
            EXPECT_EQ(d->getRespType(), c.respType);
        }
    }
    EXPECT_EQ(findMsgTypeDescr(9), findMsgTypeDescr(9));
    ASSERT_NE(findSv8583FldRow(65), nullptr);
    EXPECT_EQ(findSv8583FldRow(65)->nFld, -1);
    EXPECT_STREQ(findSv8583FldRow(65)->sName, "(65)NotDef");
    EXPECT_STREQ(findSv8583FldRow(2)->sName, "(02)Pan");
    EXPECT_EQ(findSv8583FldRow(66), nullptr);
    EXPECT_EQ(findSv8583FldRow(-1), nullptr);
    EXPECT_EQ(findSv8583MsgTypeRow(19), nullptr);
}

TEST_F(Sv8583Test, DescriptorsAnswerFromTheirRow) {
    struct Case {
        int32_t field;
        int32_t format, min, max;
        bool fixed;
        unsigned char fill;
    };
    const Case cases[] = {
        {1, 1, 64, 64, true, 0x00}, {3, 5, 6, 6, true, '0'},    {52, 1, 64, 64, true, 0x00}, {13, 5, 4, 4, true, '0'},    {39, 3, 3, 3, true, ' '},
        {44, 40, 2, 99, false, '0'}, {29, 0, 9, 9, true, '0'}, {35, 56, 2, 37, false, '0'},
    };
    for (const Case& c : cases) {
        Sv8583FieldDescr* d = getSv8583FieldDescr(c.field);
        EXPECT_EQ(d->getFormat(), c.format) << c.field;
        EXPECT_EQ(d->getFormatCode(), c.format) << c.field;
        EXPECT_EQ(d->getMin(), c.min) << c.field;
        EXPECT_EQ(d->getMax(), c.max) << c.field;
        EXPECT_EQ(d->isFixed(), c.fixed) << c.field;
        EXPECT_EQ(d->getFillChar(), c.fill) << c.field;
        EXPECT_EQ(d->getFillByte(), c.fill) << c.field;
    }
}

TEST_F(Sv8583Test, FieldValuesFromText) {
    struct Case {
        int32_t field;
        std::string text;
        std::string value;
    };
    const std::string letters(120, 'A');
    const Case cases[] = {
        {3, "42", "000042"},
        {3, " 42 ", "000042"},           // format 5 trims blanks
        {3, "1234567", "123456"},        // fixed: cut to the size
        {39, "5", "  5"},                // format 3: blank fill
        {30, "1000", "0000000001000"},   // trailing zeros stay; a sign place before 12 digits
        {41, "T100", "0000T100"},
        {44, "A", "0A"},                 // shorter than the minimum
        {44, "ABC", "ABC"},
        {44, "00ABC", "00ABC"},          // leading fill removed, then filled again
        {44, letters, letters.substr(0, 99)},
        {44, letters.substr(0, 98) + "10", letters.substr(0, 98) + "1"},  // cut text keeps its order
    };
    for (const Case& c : cases) {
        GRefPtr<Sv8583Msg> msg(new Sv8583Msg(0));
        Sv8582MsgField* f = msg->addNewField(c.field);
        EXPECT_TRUE(f->createFieldStr(c.text.c_str()));
        EXPECT_EQ(bytes(f->getValue()), c.value) << "field " << c.field << " text " << c.text;
    }
    EXPECT_EQ(countLines("Sv8582MsgField::createFieldStr(),Длина поля > допустимой"), 2);

    // An empty text leaves the value as it was.
    GRefPtr<Sv8583Msg> msg(new Sv8583Msg(0));
    Sv8582MsgField* f = msg->addNewField(3);
    EXPECT_EQ(bytes(f->getValue()), "000000");
    f->createFieldStr("7");
    f->createFieldStr("");
    f->createFieldStr(nullptr);
    EXPECT_EQ(bytes(f->getValue()), "000007");
    // The base's text setter takes the descriptor's fill, not a blank.
    f->setValueStr("12");
    EXPECT_EQ(bytes(f->getValue()), "000012");

    // One field set again and again: longer and shorter than the buffer
    // holds in place, and from its own bytes.
    Sv8582MsgField* v = msg->addNewField(44);
    const std::string longer = letters.substr(0, 60) + "xyz";
    const std::string steps[] = {longer, "ABC", letters.substr(0, 99), "QR"};
    for (const std::string& text : steps) {
        v->createFieldStr(std::string_view(text));
        EXPECT_EQ(bytes(v->getValue()), text);
        EXPECT_EQ(v->getValue().getData()[v->getValue().getSize()], 0);
    }
    v->createFieldStr(std::string_view(longer));
    const std::string_view own(reinterpret_cast<const char*>(v->getValue().getData()) + 58, 5);
    v->createFieldStr(own);
    EXPECT_EQ(bytes(v->getValue()), "AAxyz");
    v->createFieldStr(std::string_view(reinterpret_cast<const char*>(v->getValue().getData()), 3));
    EXPECT_EQ(bytes(v->getValue()), "AAx");
}

TEST_F(Sv8583Test, FieldsReadTheirCount) {
    struct Case {
        int32_t field;
        int32_t count;
    };
    const Case cases[] = {{1, 8}, {5, 13}, {30, 13}, {29, 9}, {52, 8}, {64, 8}, {0, 4}, {3, 6}, {13, 4}, {6, 0}};
    const std::string data = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (const Case& c : cases) {
        GRefPtr<Sv8583Msg> msg(new Sv8583Msg(0));
        Sv8582MsgField* f = msg->addNewField(c.field);
        GCharBuffer buf(data.data(), static_cast<int>(data.size()));
        buf.readByte();  // the read position is 1
        EXPECT_TRUE(f->parseField(buf)) << c.field;
        EXPECT_EQ(bytes(f->getValue()), data.substr(1, static_cast<size_t>(c.count))) << c.field;
        EXPECT_EQ(buf.remaining(), static_cast<int>(data.size()) - 1 - c.count) << c.field;
    }
    // Variable fields: their length digits (2 or 3 by the maximum), then the bytes.
    struct VarCase {
        int32_t field;
        std::string data;
        bool whole;
        std::string value;
        int32_t left;
    };
    const VarCase vars[] = {
        {44, "05ABCDEFG", true, "ABCDE", 2},
        {35, "00rest", true, "", 4},
        {55, std::string("003\x00\x01\x00Z", 7), true, std::string("\x00\x01\x00", 3), 1},
        {35, "10ABC", false, "ABC", 0},     // the buffer ends first
        {35, "38" + std::string(38, '1'), false, "", 0},  // above the maximum of 37
        {48, "0x5abcde", false, "", 0},     // no number
        {2, "1", false, "", 0},
    };
    for (const VarCase& c : vars) {
        GRefPtr<Sv8583Msg> msg(new Sv8583Msg(0));
        Sv8582MsgField* f = msg->addNewField(c.field);
        GCharBuffer buf(c.data.data(), static_cast<int>(c.data.size()));
        EXPECT_EQ(f->parseField(buf), c.whole) << c.field << " " << c.data;
        EXPECT_EQ(bytes(f->getValue()), c.value) << c.field << " " << c.data;
        EXPECT_EQ(buf.remaining(), c.left) << c.field << " " << c.data;
    }
    // A buffer that ends first gives what is left.
    GRefPtr<Sv8583Msg> msg(new Sv8583Msg(0));
    Sv8582MsgField* f = msg->addNewField(5);
    GCharBuffer shortBuf("12345", 5);
    EXPECT_FALSE(f->parseField(shortBuf));
    EXPECT_EQ(bytes(f->getValue()), "12345");
    // New values: the minimum in bytes of the fill character.
    EXPECT_EQ(msg->findField(1)->getValue().getSize(), 8);
    EXPECT_EQ(bytes(msg->findField(0)->getValue()), "0000");
    EXPECT_EQ(bytes(msg->addNewField(39)->getValue()), "   ");
}

const std::string kBitMap9("\x22\x20\x01\x00\x00\x80\x00\x00", 8);

TEST_F(Sv8583Test, EncodingThroughTheProtocolObject) {
    prot->values = {{0, "0200"}, {3, "0"}, {7, "1215113000"}, {11, "123"}, {24, "200"}, {41, "TERM0001"}};
    GRefPtr<Sv8583Msg> msg(new Sv8583Msg(9));
    msg->msgUpdate(prot.get(), true);

    EXPECT_EQ(pvtest::hexOf(bytes(msg->findField(1)->getValue())), pvtest::hexOf(kBitMap9));
    const std::string expected = "0200" + kBitMap9 + "000000" "1215113000" "000123" "200" "TERM0001";
    EXPECT_EQ(pvtest::hexOf(bytes(msg->getBuffer())), pvtest::hexOf(expected));
    EXPECT_EQ(pvtest::hexOf(bytes(*msg->getMsgBody())), pvtest::hexOf(expected));
    ASSERT_EQ(prot->handed.size(), 7u);
    for (const Handed& h : prot->handed) {
        EXPECT_EQ(h.msgType, 9);
        EXPECT_FALSE(h.flag);
        EXPECT_TRUE(h.send);
    }
    EXPECT_EQ(prot->handed[2].field, 3);
    EXPECT_EQ(countLines("Sv8583Msg::msgUpdate(),enter!"), 1);
    EXPECT_EQ(countLines("ProtSv8583MsgHelper::msgUpdate(),exit,Ok!"), 1);
    EXPECT_GE(countLines("CMB:"), 1);

    // With the send flag false the fields are handed over and nothing is rebuilt.
    prot->handed.clear();
    GRefPtr<Sv8583Msg> other(new Sv8583Msg(10));
    other->msgUpdate(prot.get(), false);
    EXPECT_EQ(prot->handed.size(), 2u);
    EXPECT_EQ(other->getBuffer().getSize(), 0);

    // A protocol object that offers no updateMsgField, between two uses of
    // the source: it is handed nothing, and the source afterwards is.
    struct PlainProt : prot::base::AProtObj {
        PlainProt() : AProtObj(211) {}
        bool execProtocol() override { return true; }
    };
    GRefPtr<PlainProt> plain(new PlainProt());
    for (prot::base::AProtObj* src : {static_cast<prot::base::AProtObj*>(prot.get()),
                                      static_cast<prot::base::AProtObj*>(plain.get()),
                                      static_cast<prot::base::AProtObj*>(prot.get())}) {
        prot->handed.clear();
        log->clear();
        GRefPtr<Sv8583Msg> m(new Sv8583Msg(10));
        m->msgUpdate(src, true);
        const bool isSource = src == prot.get();
        EXPECT_EQ(prot->handed.size(), isSource ? 2u : 0u);
        EXPECT_EQ(countLines("Sv8583Msg::msgUpdate(),the source offers no updateMsgField"), isSource ? 0 : 1);
        EXPECT_EQ(m->getBuffer().getSize(), 12);  // fields 0 and 1 either way
    }

    // A message without fields.
    GRefPtr<Sv8583Msg> empty(new Sv8583Msg(static_cast<prot::base::AMsgObj*>(nullptr)));
    prot->handed.clear();
    empty->msgUpdate(prot.get(), true);
    EXPECT_EQ(countLines("Sv8583Msg::msgUpdate(),Список полей сообщени пуст!"), 1);
    EXPECT_TRUE(prot->handed.empty());
    EXPECT_EQ(empty->getBuffer().getSize(), 0);
}

// A type-9 message with two more fields, encoded.
std::string encodedPurchase(TestProt& prot) {
    prot.values = {{0, "0200"}, {3, "000000"}, {7, "1215113000"}, {11, "000123"}, {24, "200"},
                   {41, "TERM0001"}, {42, "MERCHANT0000001"}, {49, "643"}};
    GRefPtr<Sv8583Msg> msg(new Sv8583Msg(9));
    msg->addNewField(42);
    msg->addNewField(49);
    msg->msgUpdate(&prot, true);
    return std::string(reinterpret_cast<const char*>(msg->getBuffer().getData()), msg->getBuffer().getSize());
}

TEST_F(Sv8583Test, ParsingReadsEveryAnnouncedFieldOnce) {
    const std::string wire = encodedPurchase(*prot);
    const std::vector<std::pair<int32_t, std::string>> expected = {
        {0, "0200"}, {3, "000000"}, {7, "1215113000"}, {11, "000123"}, {24, "200"},
        {41, "TERM0001"}, {42, "MERCHANT0000001"}, {49, "643"}};
    // Into an empty message and into one of the request type, whose
    // required fields are listed already.
    for (int32_t type : {0, 9}) {
        GRefPtr<Sv8583Msg> msg(new Sv8583Msg(type));
        EXPECT_EQ(msg->parseNew(reinterpret_cast<const unsigned char*>(wire.data()), static_cast<int32_t>(wire.size())), 1);
        EXPECT_EQ(msg->getFieldList().size(), 9u) << type;
        for (const auto& [n, v] : expected) {
            ASSERT_NE(msg->findField(n), nullptr) << n;
            EXPECT_EQ(bytes(msg->findField(n)->getValue()), v) << "type " << type << " field " << n;
        }
        EXPECT_EQ(bytes(msg->getBuffer()), wire);
    }
    EXPECT_GE(countLines("Add field[42]=(42)MerchantId"), 1);
    EXPECT_GE(countLines("MsgFld[41]=TERM0001"), 1);
    EXPECT_GE(countLines("Sv8583Msg::parseNew(),exit,true"), 2);

    // A cut message still ends the parse with what is there.
    GRefPtr<Sv8583Msg> cut(new Sv8583Msg(0));
    EXPECT_EQ(cut->parseNew(reinterpret_cast<const unsigned char*>(wire.data()), 20), 1);
    EXPECT_EQ(bytes(cut->findField(3)->getValue()), "000000");
    EXPECT_EQ(bytes(cut->findField(7)->getValue()), "12");  // 2 of its 10 bytes
    EXPECT_EQ(cut->findField(11)->getValue().getSize(), 0);
    EXPECT_EQ(cut->parseNew(nullptr, 0), 1);
}

TEST_F(Sv8583Test, ParseMsgNewReadsOnlyListedFields) {
    const std::string wire = encodedPurchase(*prot);
    GRefPtr<Sv8583Msg> msg(new Sv8583Msg(0));
    EXPECT_EQ(msg->parseMsgNew(nullptr, 0), 3);
    EXPECT_EQ(countLines("Sv8583Msg::parseMsgNew(),exit,error,enMsgRetErrDataToParse"), 1);
    EXPECT_EQ(msg->parseMsgNew(reinterpret_cast<const unsigned char*>(wire.data()), static_cast<int32_t>(wire.size())), 1);
    EXPECT_EQ(msg->getFieldList().size(), 2u);
    EXPECT_EQ(bytes(msg->findField(1)->getValue()), std::string("\x22\x20\x01\x00\x00\xC0\x80\x00", 8));
    EXPECT_EQ(bytes(msg->getBuffer()), wire);
    EXPECT_EQ(countLines("Sv8583Msg::parseMsgNew(),exit,error,enMsgRetErrExcept"), 1);
}

// Every field that carries bytes, at its maximum; the binary fields (PIN
// block, security data, chip data, MAC) hold zero bytes.
std::map<int32_t, std::string> fullPurchase() {
    std::map<int32_t, std::string> values;
    for (int32_t n = 2; n <= 64; ++n) {
        const int32_t size = pvtest::iso8583::kForms[n].size;
        if (size == 0)
            continue;
        std::string v(static_cast<size_t>(size), '0');
        const bool binary = n == 52 || n == 53 || n == 55 || n == 64;
        for (int32_t i = 0; i < size; ++i)
            v[static_cast<size_t>(i)] = binary ? static_cast<char>((i * 37 + n) % 7 == 0 ? 0 : i * 37 + n)
                                               : static_cast<char>('1' + (i + n) % 9);
        if (binary)
            v[0] = '\0';
        values[n] = v;
    }
    values[0] = "0200";
    return values;
}

TEST_F(Sv8583Test, FullPurchaseRoundTripsWithThePeer) {
    const std::map<int32_t, std::string> values = fullPurchase();
    pvtest::iso8583::Fields peerIn;
    for (const auto& [n, v] : values)
        peerIn.v[n] = v;
    std::string peerWire(8192, '\0');
    const int32_t peerSize = pvtest::iso8583::encode(peerIn, reinterpret_cast<unsigned char*>(peerWire.data()),
                                                     static_cast<int32_t>(peerWire.size()));
    ASSERT_GT(peerSize, 0);
    peerWire.resize(static_cast<size_t>(peerSize));

    // Built as a purchase: its own fields first in the list, the others after.
    prot->values = values;
    GRefPtr<Sv8583Msg> out(new Sv8583Msg(9));
    for (const auto& [n, v] : values)
        if (n >= 2 && out->findField(n) == nullptr)
            out->addNewField(n);
    out->msgUpdate(prot.get(), true);
    const std::string wire = bytes(out->getBuffer());
    ASSERT_EQ(wire.size(), peerWire.size());
    EXPECT_EQ(pvtest::hexOf(wire), pvtest::hexOf(peerWire));

    pvtest::iso8583::Fields peerOut;
    ASSERT_TRUE(pvtest::iso8583::decode(reinterpret_cast<const unsigned char*>(wire.data()),
                                        static_cast<int32_t>(wire.size()), peerOut));
    for (const auto& [n, v] : values)
        EXPECT_EQ(std::string(peerOut.v[n]), v) << "field " << n;

    // Parsed from the peer's bytes, into an empty message and into a purchase.
    for (int32_t type : {0, 9}) {
        GRefPtr<Sv8583Msg> in(new Sv8583Msg(type));
        in->parseNew(reinterpret_cast<const unsigned char*>(peerWire.data()), static_cast<int32_t>(peerWire.size()));
        EXPECT_EQ(in->getFieldList().size(), values.size() + 1) << type;
        for (const auto& [n, v] : values) {
            ASSERT_NE(in->findField(n), nullptr) << n;
            EXPECT_EQ(pvtest::hexOf(bytes(in->findField(n)->getValue())), pvtest::hexOf(v))
                << "type " << type << " field " << n;
        }
        EXPECT_EQ(bytes(in->getBuffer()), peerWire);
    }

    // The raw-byte mask finds the PIN block and the track behind their lengths.
    const std::string masked = maskSv8583Bytes(reinterpret_cast<const unsigned char*>(wire.data()),
                                                static_cast<int32_t>(wire.size()));
    EXPECT_EQ(masked, out->getMaskedBuffer());
    const size_t track = wire.find(values.at(35));
    ASSERT_NE(track, std::string::npos);
    EXPECT_EQ(wire.substr(track - 2, 2), "37");
    EXPECT_EQ(masked.substr(track, 37), std::string(37, '*'));
    EXPECT_EQ(masked.substr(track - 2, 2), "37");
}

// The purchase the host links send in place of the pin pad's block when the
// test switch is on reads back field by field.
TEST_F(Sv8583Test, HostLinksTestRequestParses) {
    namespace hl = prot::impl::host::svhyper;
    GRefPtr<Sv8583Msg> msg(new Sv8583Msg(0));
    msg->parseNew(hl::getHostTestRequest(), hl::HOST_TEST_REQ_LEN);
    const std::vector<std::pair<int32_t, std::string>> expected = {
        {0, "0200"},          {3, "000000"}, {4, "000000010000"}, {7, "1215120000"},
        {11, "000001"},       {12, "251215120000"}, {22, "021"},  {24, "001"},
        {25, "00"},           {35, "4000000000000002=2512"},      {41, "00000001"},
        {42, "000000000000001"}, {49, "643"}};
    EXPECT_EQ(msg->getFieldList().size(), expected.size() + 1);
    for (const auto& [n, v] : expected) {
        ASSERT_NE(msg->findField(n), nullptr) << n;
        EXPECT_EQ(bytes(msg->findField(n)->getValue()), v) << "field " << n;
    }
    // What follows the message is the zero fill of the block.
    const int32_t used = msg->getBuffer().getSize();
    for (int32_t i = used; i < hl::HOST_TEST_REQ_LEN; ++i)
        ASSERT_EQ(hl::getHostTestRequest()[i], 0) << i;
}

// A variable value longer than its field allows is refused, not cut on the wire.
TEST_F(Sv8583Test, OverlongVariableValueIsRefused) {
    GRefPtr<Sv8583Msg> msg(new Sv8583Msg(0));
    msg->findField(0)->createFieldStr("0200");
    msg->addNewField(35)->setValue(std::string(38, '1').data(), 38);
    EXPECT_FALSE(msg->createMsgBuffer());
    EXPECT_EQ(msg->getBuffer().getSize(), 0);
    EXPECT_EQ(countLines("Sv8583Msg::createMsgBuffer(),field 35: 38 bytes, more than its maximum 37"), 1);
}

// Whatever order the fields were listed in, they go out by ascending
// number; a number listed twice goes out once, with its first field, and a
// number past 64 not at all.
TEST_F(Sv8583Test, FieldsGoOutByNumberOnce) {
    const std::string expected = "0800" + std::string("\x20\x20\0\0\0\0\0\0", 8) + "000005" "000001";
    std::vector<std::vector<int32_t>> orders = {{3, 11, 11, 70}, {11, 70, 3, 11}, {70, 11, 3, 11}};
    // A list longer than the numbers there are (most fields on the heap).
    orders.push_back(std::vector<int32_t>(80, 11));
    orders.back()[40] = 3;
    for (const std::vector<int32_t>& order : orders) {
        GRefPtr<Sv8583Msg> msg(new Sv8583Msg(0));
        msg->findField(0)->setValue("0800", 4);
        bool seen11 = false;
        for (int32_t n : order) {
            Sv8582MsgField* f = msg->addNewField(n);
            const char* v = n == 3 ? "000005" : (n == 11 ? (seen11 ? "999999" : "000001") : "123");
            f->setValue(v, static_cast<int32_t>(std::strlen(v)));
            seen11 = seen11 || n == 11;
        }
        ASSERT_TRUE(msg->createMsgBuffer());
        EXPECT_EQ(pvtest::hexOf(bytes(msg->getBuffer())), pvtest::hexOf(expected)) << order.size() << " " << order[0];
    }

    // Parsed into a list out of order: the first field of each announced
    // number reads its value, a second one keeps its own, nothing is added.
    GRefPtr<Sv8583Msg> in(new Sv8583Msg(0));
    Sv8582MsgField* first11 = in->addNewField(11);
    Sv8582MsgField* f3 = in->addNewField(3);
    Sv8582MsgField* second11 = in->addNewField(11);
    second11->setValue("777777", 6);
    EXPECT_EQ(in->parseNew(reinterpret_cast<const unsigned char*>(expected.data()), static_cast<int32_t>(expected.size())), 1);
    EXPECT_EQ(in->getFieldList().size(), 5u);
    EXPECT_EQ(bytes(in->findField(0)->getValue()), "0800");
    EXPECT_EQ(bytes(f3->getValue()), "000005");
    EXPECT_EQ(bytes(first11->getValue()), "000001");
    EXPECT_EQ(bytes(second11->getValue()), "777777");
}

TEST_F(Sv8583Test, TraceAndDumpsHideCardData) {
    const std::string pan = "4111111111111111";
    const std::string track = "4111111111111111D2512";
    prot->values = {{0, "0200"}, {2, pan}, {3, "000000"}, {35, track}, {52, "K"}};
    GRefPtr<Sv8583Msg> msg(new Sv8583Msg(0));
    msg->addNewField(2);
    msg->addNewField(3);
    msg->addNewField(35);
    msg->addNewField(52);
    msg->msgUpdate(prot.get(), true);
    const std::string wire = bytes(msg->getBuffer());
    ASSERT_NE(wire.find(pan), std::string::npos);
    msg->traceMsg(log.get());

    GRefPtr<Sv8583Msg> parsed(new Sv8583Msg(0));
    parsed->parseNew(reinterpret_cast<const unsigned char*>(wire.data()), static_cast<int32_t>(wire.size()));
    parsed->traceMsg(nullptr);

    const std::string all = log->joined();
    EXPECT_EQ(all.find("411111"), std::string::npos);
    EXPECT_EQ(all.find("34 31 31 31 31 31"), std::string::npos);
    EXPECT_EQ(all.find("D2512"), std::string::npos);
    EXPECT_EQ(all.find("=[K]"), std::string::npos);
    EXPECT_GE(countLines("Sv8583Msg::trace(),enter,nSize="), 2);
    EXPECT_GE(countLines("001=[01],[(01)BitMap        ],[\\x60\\x00"), 2);
    EXPECT_GE(countLines("=[02],[(02)Pan           ],[****************]"), 2);
    EXPECT_GE(countLines("=[03],[(03)ProcessingCode],[000000]"), 2);
    EXPECT_GE(countLines("=[52],[(52)PersIdData    ],[********]"), 2);

    // The raw-byte mask finds the same fields from the bit map.
    const std::string masked = maskSv8583Bytes(reinterpret_cast<const unsigned char*>(wire.data()),
                                                static_cast<int32_t>(wire.size()));
    ASSERT_EQ(masked.size(), wire.size());
    EXPECT_EQ(masked.find("411111"), std::string::npos);
    EXPECT_NE(masked.find("000000"), std::string::npos);
    EXPECT_EQ(masked.substr(0, 4), "0200");
}

TEST_F(Sv8583Test, OtherMessageOperations) {
    GRefPtr<Sv8583Msg> msg(new Sv8583Msg(0));
    msg->setBuffer("\x02\x12\x34\x00", 4);
    EXPECT_EQ(msg->getMsgLength(), 1234);
    EXPECT_STREQ(msg->getClassName(), "Sv8583Msg");
    EXPECT_TRUE(msg->parse(nullptr, 0, 0));
    EXPECT_EQ(msg->getRetCode(), 0);
    EXPECT_EQ(countLines("Sv8583Msg::parseData(),exit,true"), 1);
    GRefPtr<GCharBuffer> block;
    EXPECT_TRUE(msg->recMsgBlock(block, prot.get(), 100));
    ASSERT_FALSE(block.isNull());
    EXPECT_EQ(block->getSize(), 4096);
    EXPECT_EQ(block->getData()[4095], 0);
    EXPECT_EQ(countLines("Sv8583Msg::recMsgBlock(),exit,true"), 1);
    // The host's length header is a whole number or none (0).
    const auto header = [](const char* text) {
        return readSv8583LenHeader(reinterpret_cast<const unsigned char*>(text), 4);
    };
    EXPECT_EQ(header("0012"), 12);
    EXPECT_EQ(header("  12"), 12);
    EXPECT_EQ(header(" 12x"), 0);
    EXPECT_EQ(header("-012"), 0);
    EXPECT_EQ(header("+012"), 0);
    EXPECT_EQ(header("ab12"), 0);
    EXPECT_EQ(header("12345"), 1234);
}

} // namespace
} // namespace sv8583test
