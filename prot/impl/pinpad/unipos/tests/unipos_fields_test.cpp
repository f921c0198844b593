// Field codec and field list: records, body parsing and serialising, the
// list operations and the trace.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "prot/impl/pinpad/unipos/KPrListUniFlds.h"
#include "prot/impl/pinpad/unipos/UniFldMask.h"
#include "UniposTestSupport.h"

using namespace prot::impl::pinpad::unipos;
using unitest::bytes;
using unitest::Fields;
using unitest::hex;

namespace {

// Holds the byte format of a field list in place from both sides: bodies are parsed into a list,
// read back as id and value pairs in order, and serialised again for comparison in hex. A record
// is one id byte, a two-byte length with the low byte first, and the value. Further cases work on
// the list itself (adding, removing, appending, reading in place) and on what its trace may show.
// SetUp installs the capture logger before each test, and the trace cases clear it right before
// the call they check.
class UniFields : public ::testing::Test {
protected:
    void SetUp() override { log = unitest::installCaptureLogger(); }
    basalt::base::GRefPtr<pvtest::CaptureLogger> log;
};

// The expected fields count even when rc is not 0: records read before the failing one stay in the
// list. The body cut in its second length gives rc 1 and still holds field 25.
struct ParseCase {
    const char* name;
    const char* body;  // hex; null: no bytes at all
    int length;        // -1: the body's own length
    int rc;
    Fields fields;
};

// A stated length that runs past the end is not an error for the list: 19 05 00 32 36 announces
// five bytes, has two, and yields "26" with rc 0. A length with a byte missing gives 1. The length
// FF FF swallows everything after it, even bytes that would form a valid record.
TEST_F(UniFields, ParseBodies) {
    const ParseCase cases[] = {
        {"two fields", "19 02 00 32 36 00 01 00 31", -1, 0, {{25, "26"}, {0, "1"}}},
        {"one byte", "19", -1, 6, {}},
        {"null", nullptr, 0, 5, {}},
        {"value cut by the end", "19 05 00 32 36", -1, 0, {{25, "26"}}},
        {"length 65535 takes the rest", "19 FF FF 41 42 00 01 00 31", -1, 0, {{25, bytes("41 42 00 01 00 31")}}},
        {"length 65535 at the very end", "19 FF FF", -1, 0, {{25, ""}}},
        {"half a length", "19 05", -1, 1, {}},
        {"length, no value", "19 05 00", -1, 0, {{25, ""}}},
        {"zero length then a field", "19 00 00 00 01 00 31", -1, 0, {{25, ""}, {0, "1"}}},
        {"zero length last", "00 01 00 31 19 00 00", -1, 0, {{0, "1"}, {25, ""}}},
        {"cut in the second length", "19 02 00 32 36 00 01", -1, 1, {{25, "26"}}},
        {"repeated id keeps the first", "19 01 00 41 19 01 00 42", -1, 0, {{25, "A"}}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        KPrListUniFlds list;
        // A null body must not reach bytes(). The empty string stands in here just to have a size,
        // while the parser below still gets the null pointer itself.
        const std::string body = c.body ? bytes(c.body) : std::string();
        const int length = c.length < 0 ? static_cast<int>(body.size()) : c.length;
        EXPECT_EQ(list.parseUniBuf(c.body ? body.data() : nullptr, length), c.rc);
        EXPECT_EQ(unitest::fieldsOf(list), c.fields);
        // A vector cannot express a null pointer, so the row that expects rc 5 has no counterpart
        // in the second overload.
        if (c.body != nullptr) {
            // The same body handed over to the list.
            KPrListUniFlds taken;
            EXPECT_EQ(taken.parseUniBuf(std::vector<unsigned char>(body.begin(), body.begin() + length)), c.rc);
            EXPECT_EQ(unitest::fieldsOf(taken), c.fields);
        }
    }
}

// A list that took over a received body must still accept fields of its own and serialise both in
// one run.
TEST_F(UniFields, HandedOverBodyTakesMoreFields) {
    const std::string body = bytes("19 02 00 32 36 00 01 00 31");
    KPrListUniFlds list;
    ASSERT_EQ(list.parseUniBuf(std::vector<unsigned char>(body.begin(), body.end())), 0);
    EXPECT_EQ(list.addNewUniFld(39, "7", 1), KPrListUniFlds::ADD_OK);
    // The new record follows the received ones: 39 is 0x27, the length 1 is 01 00, and the
    // character 7 is 0x37.
    EXPECT_EQ(hex(unitest::str(list.createAllFldsBuf())), hex(body) + " 27 01 00 37");
    // Parsing again starts from nothing: the failed one-byte body leaves an empty list, not the
    // three fields held before.
    ASSERT_EQ(list.parseUniBuf(std::vector<unsigned char>{0x19}), KPrListUniFlds::PARSE_SHORT);
    EXPECT_EQ(list.getCount(), 0);
}

TEST_F(UniFields, EncodesAndSerialisesBack) {
    KPrUniFld f(25, "26", 2);
    // 25 is 0x19, the length 2 is written as 02 00, and the text "26" is 32 36.
    EXPECT_EQ(hex(unitest::str(f.createUniFldBuffer())), "19 02 00 32 36");

    const std::string body = bytes("19 02 00 32 36 00 01 00 31");
    KPrListUniFlds list;
    ASSERT_EQ(list.parseUniBuf(body.data(), static_cast<int>(body.size())), 0);
    EXPECT_EQ(hex(unitest::str(list.createAllFldsBuf())), hex(body));

    KPrListUniFlds empty;
    // An empty list still returns a buffer object, with size 0, so callers may ask for its size
    // without a null check.
    EXPECT_EQ(empty.createAllFldsBuf()->getSize(), 0);
}

// Both ways of adding have to refuse the second value; the serialised bytes prove that neither
// "99" nor "77" replaced or followed "26".
TEST_F(UniFields, AddingAnIdTwiceKeepsTheFirst) {
    KPrListUniFlds list;
    EXPECT_EQ(list.addNewUniFld(25, "26", 2), KPrListUniFlds::ADD_OK);
    EXPECT_EQ(list.addNewUniFld(25, "99", 2), KPrListUniFlds::ADD_DUPLICATE);
    EXPECT_EQ(list.addUniFld(KPrUniFld(25, "77", 2)), KPrListUniFlds::ADD_DUPLICATE);
    EXPECT_EQ(hex(unitest::str(list.createAllFldsBuf())), "19 02 00 32 36");
}

TEST_F(UniFields, ValueOverARecordIsRefused) {
    KPrListUniFlds list;
    const std::string big(70000, 'x');
    // A length field of two bytes ends at 65535, and that value already means "the rest of the
    // data", so 65534 is the largest length that can be stated.
    EXPECT_EQ(list.addNewUniFld(90, big.data(), static_cast<int>(big.size())), KPrListUniFlds::ADD_TOO_LONG);
    EXPECT_EQ(list.addUniFld(KPrUniFld(90, big.data(), static_cast<int>(big.size()))), KPrListUniFlds::ADD_TOO_LONG);
    EXPECT_EQ(list.getCount(), 0);
    EXPECT_TRUE(log->contains("do not fit a record"));
    // The largest value a record states still goes through.
    const std::string max(65535 - 1, 'y');
    EXPECT_EQ(list.addNewUniFld(90, max.data(), static_cast<int>(max.size())), KPrListUniFlds::ADD_OK);
    // Three header bytes plus the value make 65537, so the size of the whole buffer may pass what
    // one length field can hold.
    EXPECT_EQ(list.createAllFldsBuf()->getSize(), 3 + 65534);
    // A field built directly still never writes a cut length.
    KPrUniFld direct(90, big.data(), static_cast<int>(big.size()));
    // The constructor accepts the oversized value and the encoder answers with an empty buffer.
    // Written in two bytes, 70000 would read as 4464 and the remainder would be parsed as further
    // records.
    EXPECT_EQ(direct.createUniFldBuffer()->getSize(), 0);
}

// The limit for adding does not apply to receiving: FF FF gives no number, so the value is as long
// as the data after it, here 70000 bytes.
TEST_F(UniFields, ReceivedValueBeyondARecordIsKeptWhole) {
    std::string body = bytes("5A FF FF");
    body += std::string(70000, 'p');
    KPrListUniFlds list;
    ASSERT_EQ(list.parseUniBuf(body.data(), static_cast<int>(body.size())), 0);
    EXPECT_EQ(list.findFld(90).getLength(), 70000);
}

// Reading a single record is stricter than parsing a list: 19 05 00 32 36 is refused here,
// although the list parser shortens the value. Bytes after a complete record are ignored.
TEST_F(UniFields, ParseOneRecordChecksItsLength) {
    struct Case {
        const char* buf;
        int id;
        const char* value;
    } cases[] = {
        {"19 02 00 32 36", 25, "26"},
        {"19 02 00 32 36 00 01 00 31", 25, "26"},
        {"19 00 00", 25, ""},
        {"19 FF FF 41 42", 25, "AB"},
        {"19 05 00 32 36", -1, nullptr},
        {"19 02", -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buf);
        const std::string b = bytes(c.buf);
        basalt::base::GCharBuffer buf(b.data(), static_cast<int>(b.size()));
        KPrUniFld f;
        EXPECT_EQ(f.parseUniFldFromBuffer(&buf), c.id);
        EXPECT_EQ(f.id, c.id);
        // A null value marks a refused record, where the id of -1 is all there is to check.
        if (c.value != nullptr) {
            EXPECT_EQ(f.getValueStr(), c.value);
        }
    }
    KPrUniFld f;
    EXPECT_EQ(f.parseUniFldFromBuffer(nullptr), -1);
    basalt::base::GRefPtr<basalt::base::GCharBuffer> ref(new basalt::base::GCharBuffer("x", 1));
    EXPECT_EQ(f.parseUniFldFromRef(ref), -1);
    // The caller's reference is emptied even though the single byte "x" could not be parsed, so
    // the buffer must not be used after the call.
    EXPECT_TRUE(ref.isNull());
}

TEST_F(UniFields, ListOperations) {
    KPrListUniFlds list;
    // Lookups on an empty list, and for an unknown id, return a field with id -1, so callers have
    // to test the id before they use the value.
    EXPECT_EQ(list.getNextFld(true).id, -1);
    EXPECT_EQ(list.getFld(25).id, -1);
    EXPECT_EQ(list.removeAt(25).id, -1);

    list.addNewUniFld(25, "26", 2);
    list.addNewUniFld(0, "100", 3);
    list.addNewUniFld(4, "643", 3);
    EXPECT_EQ(list.getFld(99).id, -1);
    EXPECT_EQ(list.findFld(99).id, -1);
    EXPECT_EQ(list.getFld(0).getValueInt(), 100);
    EXPECT_EQ(list.findFld(4).getValueStr(), "643");

    // Copies never share their bytes with the list.
    KPrUniFld copy = list.findFld(0);
    copy.value->getData()[0] = '9';
    EXPECT_EQ(list.findFld(0).getValueStr(), "100");

    // The argument is a field id and not a position: field 0 stands second here, behind field 25.
    EXPECT_EQ(list.removeAt(0).getValueStr(), "100");
    EXPECT_EQ(unitest::fieldsOf(list), (Fields{{25, "26"}, {4, "643"}}));
    // Field 4 has moved up one place, from the third to the second, and the lookup by id has to
    // follow it.
    EXPECT_EQ(list.findFld(4).getValueStr(), "643");
    EXPECT_EQ(list.addNewUniFld(0, "5", 1), KPrListUniFlds::ADD_OK);
    EXPECT_EQ(unitest::fieldsOf(list), (Fields{{25, "26"}, {4, "643"}, {0, "5"}}));

    // Print data grows and moves to the end; other ids are left alone.
    list.addNewUniFld(90, "AB", 2);
    list.addNewUniFld(13, "X", 1);
    // Both calls return -1, the one that appends and the one that does nothing, so the result is
    // judged by the list and not by the return value.
    EXPECT_EQ(list.appendToFld90(90, "CD", 2), -1);
    EXPECT_EQ(list.appendToFld90(13, "Y", 1), -1);
    EXPECT_EQ(unitest::fieldsOf(list).back(), (std::pair<int, std::string>(90, "ABCD")));
    EXPECT_EQ(list.findFld(13).getValueStr(), "X");

    list.clear();
    EXPECT_EQ(list.getCount(), 0);
    EXPECT_FALSE(list.hasFld(25));
}

// Ids a record cannot carry are still indexed; removing a field keeps every
// later field findable; a value read in place can be added again.
TEST_F(UniFields, IndexBeyondTheRecordIdsAndValuesReadInPlace) {
    KPrListUniFlds list;
    // A record has one byte for its id, 0 to 255, so 300 and -7 lie outside it on either side.
    EXPECT_EQ(list.addNewUniFld(300, "A", 1), KPrListUniFlds::ADD_OK);
    EXPECT_EQ(list.addNewUniFld(-7, "B", 1), KPrListUniFlds::ADD_OK);
    EXPECT_EQ(list.addNewUniFld(25, "C", 1), KPrListUniFlds::ADD_OK);
    EXPECT_EQ(list.addNewUniFld(300, "D", 1), KPrListUniFlds::ADD_DUPLICATE);
    EXPECT_EQ(list.removeAt(300).getValueStr(), "A");
    EXPECT_FALSE(list.hasFld(300));
    EXPECT_EQ(list.findFld(-7).getValueStr(), "B");
    EXPECT_EQ(list.findFld(25).getValueStr(), "C");

    const std::string big(5000, 'v');
    ASSERT_EQ(list.addNewUniFld(90, big.data(), static_cast<int>(big.size())), KPrListUniFlds::ADD_OK);
    // This local hides the helper bytes() for the rest of the test.
    const unsigned char* bytes = nullptr;
    int length = 0;
    ASSERT_TRUE(list.viewFld(90, bytes, length));
    // The list's own bytes, while its byte area grows.
    EXPECT_EQ(list.addNewUniFld(91, reinterpret_cast<const char*>(bytes), length), KPrListUniFlds::ADD_OK);
    // The source pointer lies inside the list, so a copy made after its storage moved would read
    // stale memory; both fields must equal the original 5000 characters.
    EXPECT_EQ(list.findFld(91).getValueStr(), big);
    EXPECT_EQ(list.findFld(90).getValueStr(), big);
    EXPECT_FALSE(list.viewFld(92, bytes, length));
}

TEST_F(UniFields, TraceHidesCardDataAndPrintData) {
    KPrListUniFlds list;
    list.addNewUniFld(10, "4000001234567899", 16);
    list.addNewUniFld(99, "x", 1);
    list.addNewUniFld(90, "SECRET PRINT TEXT", 17);
    list.addNewUniFld(70, "\xDE\xAD\xBE\xEF", 4);
    list.addNewUniFld(86, "\xF6\x81\x02\xC1\xC2", 5);
    list.addNewUniFld(71, "card 4111111111111111 here", 26);
    log->clear();
    list.traceList();
    const std::string all = log->joined();
    // The size counts all six fields added above, including those whose values are withheld.
    EXPECT_TRUE(log->contains("[The size of field list = 6]"));
    // Of the 16 digits the first six and the last four remain, with six stars between them.
    EXPECT_TRUE(log->contains("=>[10/0x0A{Pan-------}=400000******7899")) << all;
    EXPECT_TRUE(log->contains("=>[99/0x63{NotDef----}=x")) << all;
    EXPECT_TRUE(log->contains("Field90 Len=17"));
    EXPECT_TRUE(log->contains("=>[90/0x5A{DataPrint-},Len=17"));
    EXPECT_TRUE(log->contains("Field70 Len=4"));
    EXPECT_TRUE(log->contains("Field86 Len=5"));
    EXPECT_TRUE(log->contains("411111******1111")) << all;
    // The secrets are searched for as text and as hex with spaces or commas, since a dump could
    // leak them in either form.
    for (const char* hidden : {"SECRET", "1234567", "DE AD", "DE,AD", "C1 C2", "4111111111111111"})
        EXPECT_EQ(all.find(hidden), std::string::npos) << hidden << "\n" << all;

    // A card number that is no valid card number is still cut.
    EXPECT_EQ(maskUniPan("1234567890123456"), "123456******3456");
}

TEST_F(UniFields, SerialiserNamesEveryField) {
    KPrListUniFlds list;
    list.addNewUniFld(25, "1", 1);
    list.addNewUniFld(200, "z", 1);
    log->clear();
    // The buffer is dropped; the call is made for the lines it logs.
    list.createAllFldsBuf();
    EXPECT_TRUE(log->contains("25[0x19](OpCode----)"));
    EXPECT_TRUE(log->contains("200[0xC8](NotDef----)"));
}

// Whatever the encoder writes, the parser gives back field for field, empty
// values included; random bodies never read outside the data.
TEST_F(UniFields, RoundTripAndRandomBodies) {
    // The fixed seed gives the same bodies on every run, so a failing round can be repeated.
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        KPrListUniFlds list;
        Fields want;
        const int count = static_cast<int>(rng() % 12);
        for (int i = 0; i < count; ++i) {
            const int id = static_cast<int>(rng() % 256);
            std::string v(rng() % 5 == 0 ? 0 : rng() % 40, '\0');
            for (char& ch : v)
                ch = static_cast<char>(rng());
            // Ids drawn from 256 values can repeat within a round; a refused duplicate must not
            // enter the expected list.
            if (list.addNewUniFld(id, v.data(), static_cast<int>(v.size())) == KPrListUniFlds::ADD_OK)
                want.emplace_back(id, v);
        }
        const std::string body = unitest::str(list.createAllFldsBuf());
        KPrListUniFlds back;
        const int rc = back.parseUniBuf(body.data(), static_cast<int>(body.size()));
        // With no fields the encoder writes no bytes, which the parser reports as too short and
        // not as an empty list.
        if (body.empty()) {
            EXPECT_EQ(rc, KPrListUniFlds::PARSE_SHORT);
            continue;
        }
        ASSERT_EQ(rc, want.empty() ? 2 : 0);
        ASSERT_EQ(unitest::fieldsOf(back), want);
    }
    for (int round = 0; round < 2000; ++round) {
        std::string body(rng() % 64, '\0');
        // About a quarter of the bytes are forced to 0xFF so that the length FF FF turns up often.
        for (char& ch : body)
            ch = static_cast<char>(rng() % 4 == 0 ? 0xFF : rng());
        KPrListUniFlds list;
        const int rc = list.parseUniBuf(body.data(), static_cast<int>(body.size()));
        // Code 5, for a null pointer, is not among these because data() is not null even for an
        // empty string.
        EXPECT_TRUE(rc == 0 || rc == 1 || rc == 2 || rc == 6) << rc;
        int total = 0;
        for (const auto& f : unitest::fieldsOf(list))
            total += 3 + static_cast<int>(f.second.size());
        // The three bytes counted per field are taken off again, which leaves the value bytes
        // alone. More of them than the body holds would mean data read from elsewhere.
        EXPECT_LE(total - 3 * list.getCount(), static_cast<int>(body.size()));
        (void)maskUniBody(body.data(), static_cast<int>(body.size()));
        (void)maskUniFrame(body.data(), static_cast<int>(body.size()));
    }
}

} // namespace
