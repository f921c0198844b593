/*
 * Checks the tag-length-value reader and writer GTlv, its tag tables, and the ownership of parsed
 * items, first on hand-written blocks and then on random ones from fixed seeds. Most blocks go
 * through parseCopy, and the results are turned back into plain byte vectors so they can be
 * compared whole. Random items are built by randomTag and hex, encoded, parsed again and cut
 * short. A second reader written as a state machine, referenceParse, supplies the expected result
 * code and items for thousands of blocks. The result codes met throughout are 0 for at least one
 * item, 1 for nothing complete, 4 for a null pointer, 5 for fewer than two bytes, 6 for a tag that
 * is too long and 7 for a refused length.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "framework/base/GTlv.h"

using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::utils::GTagDescr;
using basalt::utils::GTagMap;
using basalt::utils::GTlv;
using basalt::utils::GTlvItNew;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytesOf(const GRefPtr<GCharBuffer>& b) {
    return Bytes(b->getData(), b->getData() + b->getSize());
}

Bytes valueOf(const GTlvItNew& item) {
    return Bytes(item.getValue().getData(), item.getValue().getData() + item.getValue().getSize());
}

// Parses from an exact-size heap copy, so a read past the data is caught by ASan.
int parseCopy(GTlv& tlv, const Bytes& data, bool ex) {
    // The size passed on stays data.size(), so an empty block is turned down for its length and
    // not for a null pointer. The copy is freed on return, so whatever a test reads from the list
    // afterwards must be held by the list itself.
    std::unique_ptr<unsigned char[]> copy(new unsigned char[data.size() ? data.size() : 1]);
    if (!data.empty()) std::memcpy(copy.get(), data.data(), data.size());
    return ex ? tlv.parseEx(copy.get(), static_cast<int>(data.size()))
              : tlv.parse(copy.get(), static_cast<int>(data.size()));
}

} // namespace

// In 0x9F the low five bits are all set, so the tag goes on; 0x02 has its top bit clear and ends
// it. 0x06 is then the length, and the six bytes after it are the value.
TEST(Tlv, ParsesAndEncodesTheAmountItem) {
    const Bytes data = {0x9F, 0x02, 0x06, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00};
    GTlv tlv;
    EXPECT_STREQ(tlv.getClassName(), "GTlv");
    ASSERT_EQ(tlv.parse(data.data(), static_cast<int>(data.size())), 0);
    ASSERT_EQ(tlv.getItems().size(), 1u);
    EXPECT_EQ(tlv.getItems()[0].getTag(), "9F02");
    EXPECT_EQ(valueOf(tlv.getItems()[0]), (Bytes{0, 0, 0, 0, 0x10, 0}));
    EXPECT_EQ(bytesOf(tlv.encode()), data);
    // With a single item in the list, the item's own encoding and the list's must be the same
    // bytes.
    EXPECT_EQ(bytesOf(tlv.getItems()[0].encode()), data);
}

// Each row gives a block, the code parse must return and the number of items left in the list. In
// the fourth-byte case 5F 81 81 05, both 81 bytes have the top bit set and ask for another tag
// byte, which passes the three-byte limit and gives 6.
TEST(Tlv, ResultCodes) {
    struct Case {
        Bytes data;
        int result;
        size_t items;
    } cases[] = {
        {{0x00, 0xFF, 0x5A, 0x02, 0x12, 0x34}, 0, 1},          // padding skipped
        {{0x5F, 0x81, 0x81, 0x05, 0x01, 0x00}, 6, 0},          // 4-byte tag
        {{0x5A, 0x83, 0x01, 0x02, 0x03}, 7, 0},                // refused length byte
        {{0x5A, 0x80, 0x01}, 7, 0},
        {{0x5A, 0x81, 0x00, 0x01}, 7, 0},                      // long form of length 0
        {{0x5A, 0x82, 0x00, 0x00, 0x01}, 7, 0},
        {{0x5A, 0x02, 0x12, 0x34, 0x5A, 0x05, 0x01}, 0, 1},    // truncated last item dropped
        {{0x5A, 0x05, 0x01}, 1, 0},                            // nothing complete
        {{0x00, 0x00, 0xFF}, 1, 0},
        {{0x5A, 0x02, 0x12, 0x34, 0x5F, 0x81, 0x81, 0x05}, 6, 1},  // items before an error stay
        {{0x84, 0x00, 0x9C, 0x01, 0x00}, 0, 2},                // empty value
        {{0x5F, 0x2A, 0x82, 0x00, 0x02, 0x06, 0x43}, 0, 1},    // 0x82 form
        {{0x1F, 0x81, 0x04, 0x81, 0x01, 0x7E}, 0, 1},          // 3-byte tag, 0x81 form
    };
    for (const Case& c : cases) {
        // A fresh list for each row, so the item count cannot include anything from the row
        // before.
        GTlv tlv;
        EXPECT_EQ(parseCopy(tlv, c.data, false), c.result) << ::testing::PrintToString(c.data);
        EXPECT_EQ(tlv.getItems().size(), c.items) << ::testing::PrintToString(c.data);
    }
    GTlv tlv;
    const unsigned char one = 0x5A;
    EXPECT_EQ(tlv.parse(&one, 1), 5);
    // The length of 10 is long enough, so the 4 can only come from the null pointer. One byte with
    // a valid pointer gives 5, because the shortest item is a tag and a zero length.
    EXPECT_EQ(tlv.parse(nullptr, 10), 4);
    EXPECT_EQ(tlv.parseEx(&one, 1), 5);
    EXPECT_EQ(tlv.parseEx(nullptr, 10), 4);
}

// 9C ends after one byte because 9C & 1F is 1C, not 1F. 1F 81 04 takes three, since 81 has its top
// bit set and 04 does not.
TEST(Tlv, TagsOfEveryFormAreUpperCaseHex) {
    const Bytes data = {0x5F, 0x2A, 0x02, 0x06, 0x43, 0x1F, 0x81, 0x04, 0x01, 0xAB, 0x9C, 0x01, 0x00};
    GTlv tlv;
    ASSERT_EQ(parseCopy(tlv, data, false), 0);
    ASSERT_EQ(tlv.getItems().size(), 3u);
    EXPECT_EQ(tlv.getItems()[0].getTag(), "5F2A");
    EXPECT_EQ(tlv.getItems()[1].getTag(), "1F8104");
    EXPECT_EQ(tlv.getItems()[2].getTag(), "9C");
    EXPECT_EQ(bytesOf(tlv.encode()), data);
}

// Lengths sit on both sides of each change of form: 127 fits one byte, 128 needs 81 80, 256 needs
// 82 01 00 and 65536 needs 83 01 00 00.
TEST(Tlv, EncodesTheShortestLengthForm) {
    struct Case {
        int length;
        Bytes prefix;
    } cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x80}},
        {200, {0x81, 0xC8}},
        {255, {0x81, 0xFF}},
        {256, {0x82, 0x01, 0x00}},
        {300, {0x82, 0x01, 0x2C}},
        {65535, {0x82, 0xFF, 0xFF}},
        {65536, {0x83, 0x01, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        const Bytes value(static_cast<size_t>(c.length), 0x5A);
        GTlv tlv;
        EXPECT_EQ(tlv.add("DF04", value.data(), c.length), 0);
        const Bytes out = bytesOf(tlv.encode());
        // The expected block is the tag DF 04 put in front of the length prefix, with the value
        // after it.
        Bytes expect = c.prefix;
        expect.insert(expect.begin(), {0xDF, 0x04});
        expect.insert(expect.end(), value.begin(), value.end());
        EXPECT_EQ(out, expect) << c.length;
        // The writer can produce the 0x83 form but parse refuses it with 7, so only lengths up to
        // 65535 are read back.
        if (c.length <= 65535) {
            GTlv back;
            EXPECT_EQ(back.parse(out.data(), static_cast<int>(out.size())), 0) << c.length;
            ASSERT_EQ(back.getItems().size(), 1u);
            EXPECT_EQ(valueOf(back.getItems()[0]), value);
        }
    }
    GTlv empty;
    // Encoding an empty list still returns a buffer that can be dereferenced, with size 0.
    EXPECT_EQ(empty.encode()->getSize(), 0);
}

// The source array is changed after add, and the item must still hold 1, 2, 3. A null pointer with
// length 0 is accepted as an empty value and is written as 57 00.
TEST(Tlv, ItemsCopyTheirValue) {
    unsigned char value[] = {1, 2, 3};
    GTlv tlv;
    tlv.add("5A", value, 3);
    tlv.add("57", nullptr, 0);
    value[0] = 9;
    GTlvItNew copy = tlv.getItems()[0];
    EXPECT_EQ(valueOf(copy), (Bytes{1, 2, 3}));
    EXPECT_EQ(copy.getTag(), "5A");
    EXPECT_EQ(bytesOf(tlv.encode()), (Bytes{0x5A, 0x03, 1, 2, 3, 0x57, 0x00}));
    // A new parse empties the list first.
    const Bytes data = {0x9C, 0x01, 0x00};
    EXPECT_EQ(parseCopy(tlv, data, false), 0);
    EXPECT_EQ(tlv.getItems().size(), 1u);
}

// The extension table has the single tag A1A1. By the normal rules A1 is a complete one-byte tag,
// so the second A1 is taken as a length byte and refused; parseEx then looks for the two bytes in
// the map.
TEST(Tlv, ParseExFallsBackToTheTagMap) {
    // Declared before the list that receives its address, so it is destroyed after that list.
    const GTagMap map = basalt::utils::makeTagMap(basalt::utils::getBerTagTableExt(),
                                                  basalt::utils::getBerTagTableExtCount());
    const Bytes data = {0x5A, 0x02, 0x12, 0x34, 0xA1, 0xA1, 0x02, 0xAB, 0xCD};
    GTlv tlv(&map);
    EXPECT_EQ(parseCopy(tlv, data, false), 7) << "parse does not consult the map";
    ASSERT_EQ(parseCopy(tlv, data, true), 0);
    ASSERT_EQ(tlv.getItems().size(), 2u);
    EXPECT_EQ(tlv.getItems()[1].getTag(), "A1A1");
    // The byte 02 after the tag is read as the length, and AB CD is the value.
    EXPECT_EQ(valueOf(tlv.getItems()[1]), (Bytes{0xAB, 0xCD}));

    // Reading goes on after the fallback item.
    const Bytes more = {0xA1, 0xA1, 0x01, 0x07, 0x9C, 0x01, 0x02};
    ASSERT_EQ(parseCopy(tlv, more, true), 0);
    // The length comes from the data and not from the table row: here it is 1 although the row
    // says 2. Taking two bytes would swallow 9C and leave only one item.
    ASSERT_EQ(tlv.getItems().size(), 2u);
    EXPECT_EQ(tlv.getItems()[0].getTag(), "A1A1");
    EXPECT_EQ(tlv.getItems()[1].getTag(), "9C");

    // A fallback length beyond the data adds nothing.
    const Bytes cut = {0xA1, 0xA1, 0x09, 0x07};
    EXPECT_EQ(parseCopy(tlv, cut, true), 1);
    // Nine bytes are asked for and one is left. The two items of the previous call are gone as
    // well, since the list is emptied even when nothing new is found.
    EXPECT_TRUE(tlv.getItems().empty());

    // Without a map a failed reading is followed by the next one.
    GTlv plain;
    const Bytes skip = {0x5A, 0x83, 0x9C, 0x01, 0x02};
    // The reading of 5A fails at 83 and the next one starts after that byte, at 9C. The refused
    // length is not reported once a later item is found.
    EXPECT_EQ(parseCopy(plain, skip, true), 0);
    ASSERT_EQ(plain.getItems().size(), 1u);
    EXPECT_EQ(plain.getItems()[0].getTag(), "9C");
    const Bytes junk = {0x5A, 0x83};
    // parse gives 7 for such a refused length; parseEx passes over it and, finding nothing else,
    // returns 1.
    EXPECT_EQ(parseCopy(plain, junk, true), 1);
}

// The tag text is the only key of a row. Ids repeat, as 84 does for 1F8170 and 1F8171, and names
// repeat, as BerTagCDValue does for 1F8170 and 1F8177.
TEST(Tlv, TagTablesHoldTheirRows) {
    const GTagDescr* rows = basalt::utils::getBerTagTable();
    const int count = basalt::utils::getBerTagTableCount();
    EXPECT_EQ(count, 95);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(rows[i].kind, 'b') << rows[i].tag;
    }
    const GTagMap map = basalt::utils::makeTagMap(rows, count);
    // Rows sharing a tag text would fall together in the map, so a size equal to the row count
    // shows there are no duplicates.
    EXPECT_EQ(map.size(), 95u) << "every tag text is distinct";
    struct Row {
        const char* tag;
        int id;
        const char* name;
        int length;
    } expect[] = {
        {"14", 1, "BerTagCondCode", 2},          {"57", 4, "BerTagdTrack2", 37},
        {"1F26", 28, "BerTagdCardType", 999},    {"9F02", 51, "BerTagAmount", 6},
        {"DF05", 76, "BerTagDF05", 1},           {"1F801E", 78, "BerTagRavik1F801E", 32},
        {"1F8104", 79, "BerTag1F8105", 2},       {"1F8170", 84, "BerTagCDValue", 11},
        {"1F8171", 84, "BerTag1F8171", 1},       {"1F8177", 91, "BerTagCDValue", 1},
        {"1F8418", 95, "BerTagQrData", 170},     {"1F8419", 96, "BerTagQrTransId", 12},
    };
    for (const Row& r : expect) {
        auto it = map.find(r.tag);
        // A failed look-up must stop the test here, because the next lines dereference the
        // iterator.
        ASSERT_NE(it, map.end()) << r.tag;
        EXPECT_EQ(it->second->id, r.id) << r.tag;
        EXPECT_STREQ(it->second->name, r.name) << r.tag;
        EXPECT_EQ(it->second->length, r.length) << r.tag;
    }
    // Id 77 belongs to the A1A1 row of the extension table, so it must not appear in the main one;
    // 85 is absent too.
    for (int i = 0; i < count; ++i) {
        EXPECT_NE(rows[i].id, 77);
        EXPECT_NE(rows[i].id, 85);
    }
    ASSERT_EQ(basalt::utils::getBerTagTableExtCount(), 1);
    const GTagDescr& ext = basalt::utils::getBerTagTableExt()[0];
    EXPECT_EQ(ext.id, 77);
    EXPECT_STREQ(ext.tag, "A1A1");
    EXPECT_STREQ(ext.name, "BerTagCryptogram");
    EXPECT_EQ(ext.kind, 'b');
    EXPECT_EQ(ext.length, 2);
}

namespace {

// Makes a tag of one, two or three bytes that the reader takes back as exactly one tag. The lead
// bytes in multi all have their low five bits set, which announces more bytes; 0xFF is left out
// because it is padding.
Bytes randomTag(std::mt19937& rng) {
    static const unsigned char multi[] = {0x1F, 0x3F, 0x5F, 0x7F, 0x9F, 0xBF, 0xDF};
    switch (rng() % 3) {
    case 0: {
        unsigned char b;
        do {
            b = static_cast<unsigned char>(rng());
        } while (b == 0x00 || b == 0xFF || (b & 0x1F) == 0x1F);
        return {b};
    }
    case 1:
        return {multi[rng() % 7], static_cast<unsigned char>(rng() & 0x7F)};
    default:
        // The middle byte has its top bit forced on to call for a third, and the last has it
        // cleared to end the tag.
        return {multi[rng() % 7], static_cast<unsigned char>(0x80 | rng()), static_cast<unsigned char>(rng() & 0x7F)};
    }
}

// High half first and in upper case, the same text getTag returns, so 0x5F becomes "5F" and the
// two can be compared directly.
std::string hex(const Bytes& b) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : b) {
        s.push_back(digits[c >> 4]);
        s.push_back(digits[c & 15]);
    }
    return s;
}

} // namespace

TEST(Tlv, RandomItemsRoundTripAndEveryPrefixParsesSafely) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 200; ++round) {
        GTlv tlv;
        std::vector<std::pair<std::string, Bytes>> items;
        const int n = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < n; ++i) {
            // About one length in eight is drawn from 0 to 399, so the 0x81 and 0x82 forms turn up
            // among the short ones.
            const int len = (rng() % 8 == 0) ? static_cast<int>(rng() % 400) : static_cast<int>(rng() % 20);
            Bytes value(static_cast<size_t>(len));
            for (auto& b : value) b = static_cast<unsigned char>(rng());
            items.emplace_back(hex(randomTag(rng)), value);
            tlv.add(items.back().first, value.data(), len);
        }
        const Bytes encoded = bytesOf(tlv.encode());
        GTlv back;
        ASSERT_EQ(parseCopy(back, encoded, false), 0);
        ASSERT_EQ(back.getItems().size(), items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(back.getItems()[i].getTag(), items[i].first);
            EXPECT_EQ(valueOf(back.getItems()[i]), items[i].second);
        }
        // Every truncation: no crash, and only whole items come back.
        for (size_t cut = 0; cut < encoded.size(); cut += 1 + rng() % 7) {
            const Bytes prefix(encoded.begin(), encoded.begin() + static_cast<long>(cut));
            GTlv part;
            const int r = parseCopy(part, prefix, false);
            // Cutting a valid block removes bytes but changes none, so an overlong tag or a
            // refused length cannot arise. Fewer than two bytes give 5, no whole item gives 1, and
            // one or more give 0.
            EXPECT_TRUE(r == 0 || r == 1 || r == 5) << r;
            EXPECT_LE(part.getItems().size(), items.size());
            for (size_t i = 0; i < part.getItems().size(); ++i) {
                // Items come back in order from the front, so item i of the prefix must equal item
                // i of the full list.
                EXPECT_EQ(valueOf(part.getItems()[i]), items[i].second);
            }
        }
    }
}

// The exact-size copy made by parseCopy does the main check; the assertions add that the codes
// stay within the known set. The map is given so that parseEx also takes its A1A1 path.
TEST(Tlv, RandomBytesNeverReadPastTheData) {
    const GTagMap map = basalt::utils::makeTagMap(basalt::utils::getBerTagTableExt(),
                                                  basalt::utils::getBerTagTableExtCount());
    std::mt19937 rng(777);
    for (int round = 0; round < 5000; ++round) {
        Bytes data(rng() % 64);
        for (auto& b : data) {
            // Lean towards the bytes the reader branches on.
            static const unsigned char hot[] = {0x00, 0xFF, 0x1F, 0x81, 0x82, 0x83, 0xA1, 0x9F, 0x7F};
            b = (rng() % 3 == 0) ? hot[rng() % 9] : static_cast<unsigned char>(rng());
        }
        GTlv tlv(&map);
        const int r = parseCopy(tlv, data, false);
        EXPECT_TRUE(r == 0 || r == 1 || r == 5 || r == 6 || r == 7) << r;
        const int rx = parseCopy(tlv, data, true);
        // Codes 6 and 7 are missing here because parseEx goes on after a failed reading and
        // reports only whether it found anything.
        EXPECT_TRUE(rx == 0 || rx == 1 || rx == 5) << rx;
        size_t total = 0;
        for (const GTlvItNew& item : tlv.getItems()) {
            total += static_cast<size_t>(item.getValue().getSize());
        }
        // Values are separate stretches of the block, so together they can never be longer than
        // it.
        EXPECT_LE(total, data.size());
    }
}

namespace {

struct RefItem {
    std::string tag;
    Bytes value;
};

// The reading of a block stated byte by byte, as a cursor that steps through a
// state machine: the reference the one-walk parse must agree with.
int referenceParse(const Bytes& data, std::vector<RefItem>& items) {
    items.clear();
    if (data.size() < 2) return 5;
    const int n = static_cast<int>(data.size());
    // Index of the last byte read, so -1 before the first one.
    int pos = -1;
    // Gives the next byte as 0 to 255, or -1 at the end of the block without moving pos.
    auto next = [&]() { return pos + 1 < n ? static_cast<int>(data[static_cast<size_t>(++pos)]) : -1; };
    for (;;) {
        // Each pass of the outer loop reads one item, so the state and the counters start afresh
        // here.
        enum { TagStart, TagMore, Length, LongLength, Value, ValueZero } state = TagStart;
        Bytes tag;
        int lengthBytes = 0, lengthRead = 0, valueLength = 0;
        // Stays at -1 while the item is unfinished; 0 means one item was added.
        int result = -1;
        while (result < 0) {
            const int b = next();
            if (b < 0) {
                result = 1;
                break;
            }
            switch (state) {
            case TagStart:
                // Padding is skipped only between items. The break leaves the switch with the
                // state unchanged, so the next byte is again tried as a tag start.
                if (b == 0x00 || b == 0xFF) break;
                tag = {static_cast<unsigned char>(b)};
                state = (b & 0x1F) == 0x1F ? TagMore : Length;
                break;
            case TagMore:
                // The limit is tested when a fourth byte arrives, so 5F 81 81 at the very end of a
                // block counts as cut short, while 5F 81 81 05 is an error.
                if (tag.size() == 3) {
                    result = 6;
                    break;
                }
                tag.push_back(static_cast<unsigned char>(b));
                state = (b & 0x80) ? TagMore : Length;
                break;
            case Length:
                // A short zero length completes the item at once without asking for another byte,
                // so 84 00 is whole even at the end of the block.
                if (b == 0) {
                    items.push_back({hex(tag), {}});
                    result = 0;
                } else if (b < 0x80) {
                    valueLength = b;
                    state = Value;
                } else if (b == 0x81 || b == 0x82) {
                    lengthBytes = b - 0x80;
                    state = LongLength;
                } else {
                    result = 7;
                }
                break;
            case LongLength:
                // The high byte comes first: 82 01 2C gives 1, then 1 * 256 + 44 = 300.
                valueLength = valueLength * 256 + b;
                // A long form holding zero is refused only if another byte follows. 5A 81 00 01
                // gives 7, but 5A 81 00 at the end runs out of data first and counts as
                // incomplete.
                if (++lengthRead == lengthBytes) state = valueLength == 0 ? ValueZero : Value;
                break;
            case Value:
                // pos already stands on the first value byte, so n - pos includes it. For 9C 01
                // 00, n is 3 and pos is 2, which leaves room for exactly one byte.
                if (valueLength > n - pos) {
                    result = 1;
                    break;
                }
                items.push_back({hex(tag), Bytes(data.begin() + pos, data.begin() + pos + valueLength)});
                // Moves to the last byte of the value, so the next read gives the first byte after
                // it. For a one-byte value pos stays where it is.
                pos += valueLength - 1;
                result = 0;
                break;
            case ValueZero:
                result = 7;
                break;
            }
        }
        if (result == 0) continue;
        // Running out of data is a normal end once something was read; a cut last item or trailing
        // padding then still gives 0.
        if (result == 1) return items.empty() ? 1 : 0;
        // Codes 6 and 7 stop the whole reading, and the items found before the error stay in the
        // list.
        return result;
    }
}

} // namespace

// Even rounds use encoded items, which reach deep into a block; odd rounds use loose bytes, which
// mostly try the error paths. Code, tags and values must match referenceParse for both.
TEST(Tlv, ParseAgreesWithTheByteByByteReadingOnRandomBlocks) {
    std::mt19937 rng(2024);
    static const unsigned char hot[] = {0x00, 0xFF, 0x1F, 0x81, 0x82, 0x83, 0x9F, 0x7F, 0x80, 0x01};
    std::vector<RefItem> expect;
    GTlv tlv;  // one list for every block, as a reader reuses it
    for (int round = 0; round < 20000; ++round) {
        Bytes data;
        if (round % 2 == 0) {
            // Well-formed items, now and then cut short or followed by junk.
            GTlv source;
            const int count = 1 + static_cast<int>(rng() % 8);
            for (int i = 0; i < count; ++i) {
                const int len = (rng() % 10 == 0) ? static_cast<int>(rng() % 300) : static_cast<int>(rng() % 40);
                Bytes value(static_cast<size_t>(len));
                for (auto& b : value) b = static_cast<unsigned char>(rng());
                source.add(hex(randomTag(rng)), value.data(), len);
            }
            data = bytesOf(source.encode());
            // The new size runs from 0 up to the full length, so some of these rounds leave the
            // block whole.
            if (rng() % 4 == 0) data.resize(rng() % (data.size() + 1));
            if (rng() % 4 == 0) data.push_back(hot[rng() % 10]);
        } else {
            data.resize(rng() % 80);
            for (auto& b : data) b = (rng() % 3 == 0) ? hot[rng() % 10] : static_cast<unsigned char>(rng());
        }
        const int want = referenceParse(data, expect);
        const int got = parseCopy(tlv, data, false);
        ASSERT_EQ(got, want) << hex(data);
        ASSERT_EQ(tlv.getItems().size(), expect.size()) << hex(data);
        for (size_t i = 0; i < expect.size(); ++i) {
            ASSERT_EQ(tlv.getItems()[i].getTag(), expect[i].tag) << hex(data);
            ASSERT_EQ(valueOf(tlv.getItems()[i]), expect[i].value) << hex(data);
        }
        // An empty list encodes to zero bytes, which parse answers with 5, so there is no round
        // trip to check.
        if (expect.empty()) continue;
        // Encode and parse again: the same items.
        const Bytes encoded = bytesOf(tlv.encode());
        GTlv back;
        // The result is 0 even where the first parse gave 6 or 7, since only complete items were
        // encoded. Items are compared and not bytes, because padding is dropped and a length such
        // as 81 05 is written back as 05.
        ASSERT_EQ(parseCopy(back, encoded, false), 0) << hex(data);
        ASSERT_EQ(back.getItems().size(), expect.size());
        for (size_t i = 0; i < expect.size(); ++i) {
            EXPECT_EQ(back.getItems()[i].getTag(), expect[i].tag);
            EXPECT_EQ(valueOf(back.getItems()[i]), expect[i].value);
        }
    }
}

// An item that was copied, moved out or placed in another vector must keep its tag and value after
// the list is filled again. The 40-byte value, length 0x28, is tested beside a two-byte one.
TEST(Tlv, ItemsTakenFromTheListOutliveTheNextParse) {
    Bytes value40(40, 0x11);
    Bytes data = {0x9F, 0x02, 0x02, 0xAB, 0xCD, 0x5A, 0x28};
    data.insert(data.end(), value40.begin(), value40.end());
    GTlv tlv;
    ASSERT_EQ(parseCopy(tlv, data, false), 0);
    GTlvItNew copied = tlv.getItems()[0];
    GTlvItNew moved = std::move(tlv.getItems()[1]);
    std::vector<GTlvItNew> kept(tlv.getItems().begin(), tlv.getItems().begin() + 1);
    const Bytes other = {0x9C, 0x01, 0x77, 0x95, 0x01, 0x66};
    // The new block also has two items, so both earlier positions in the list are taken over.
    ASSERT_EQ(parseCopy(tlv, other, false), 0);
    EXPECT_EQ(copied.getTag(), "9F02");
    EXPECT_EQ(valueOf(copied), (Bytes{0xAB, 0xCD}));
    EXPECT_EQ(moved.getTag(), "5A");
    EXPECT_EQ(valueOf(moved), value40);
    EXPECT_EQ(bytesOf(kept[0].encode()), (Bytes{0x9F, 0x02, 0x02, 0xAB, 0xCD}));
    EXPECT_EQ(tlv.getItems()[1].getTag(), "95");

    // A constructed item's value parsed by the same list.
    const Bytes outer = {0x70, 0x06, 0x9C, 0x01, 0x01, 0x95, 0x01, 0x02};
    ASSERT_EQ(parseCopy(tlv, outer, false), 0);
    const GTlvItNew& inner = tlv.getItems()[0];
    // The input lies inside an item of the very list being refilled, so parse must not lose those
    // bytes when it empties the list. The checks afterwards ask the list again instead of using
    // inner, whose element has been replaced.
    ASSERT_EQ(tlv.parse(inner.getValueData(), inner.getValueSize()), 0);
    ASSERT_EQ(tlv.getItems().size(), 2u);
    EXPECT_EQ(tlv.getItems()[0].getTag(), "9C");
    EXPECT_EQ(valueOf(tlv.getItems()[1]), (Bytes{0x02}));
}

// The chip data of an authorisation (field 55, 208 bytes, 24 items): every
// item's tag, length and value place, read twice into the same list with the
// value buffers of the first reading made in between.
TEST(Tlv, Field55ItemsMatchTheirBytes) {
    struct Field {
        Bytes tag;
        const char* text;
        int length;
    } const fields[] = {
        {{0x9F, 0x26}, "9F26", 8}, {{0x9F, 0x27}, "9F27", 1}, {{0x9F, 0x10}, "9F10", 32},
        {{0x9F, 0x37}, "9F37", 4}, {{0x9F, 0x36}, "9F36", 2}, {{0x95}, "95", 5},
        {{0x9A}, "9A", 3},         {{0x9C}, "9C", 1},         {{0x9F, 0x02}, "9F02", 6},
        {{0x5F, 0x2A}, "5F2A", 2}, {{0x82}, "82", 2},         {{0x9F, 0x1A}, "9F1A", 2},
        {{0x9F, 0x03}, "9F03", 6}, {{0x9F, 0x33}, "9F33", 3}, {{0x9F, 0x34}, "9F34", 3},
        {{0x9F, 0x35}, "9F35", 1}, {{0x9F, 0x1E}, "9F1E", 8}, {{0x84}, "84", 7},
        {{0x9F, 0x09}, "9F09", 2}, {{0x9F, 0x41}, "9F41", 4}, {{0x5F, 0x34}, "5F34", 1},
        {{0x4F}, "4F", 7},         {{0x9F, 0x6E}, "9F6E", 20}, {{0x1F, 0x81, 0x04}, "1F8104", 11},
    };
    Bytes data;
    std::vector<size_t> valueAt;
    for (const Field& f : fields) {
        data.insert(data.end(), f.tag.begin(), f.tag.end());
        data.push_back(static_cast<unsigned char>(f.length));
        // Recorded after the tag and length are written, so it is the offset of the first value
        // byte: 3 for the first field.
        valueAt.push_back(data.size());
        // Each field starts its value at seven times its place counted from 1, so neighbouring
        // fields differ. The first holds 07 to 0E and the second 0E.
        for (int i = 0; i < f.length; ++i) data.push_back(static_cast<unsigned char>(valueAt.size() * 7 + i));
    }
    // 43 tag bytes, 24 length bytes and 141 value bytes.
    ASSERT_EQ(data.size(), 208u);

    GTlv tlv;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(parseCopy(tlv, data, false), 0);
        ASSERT_EQ(tlv.getItems().size(), std::size(fields));
        for (size_t i = 0; i < std::size(fields); ++i) {
            const GTlvItNew& item = tlv.getItems()[i];
            const Bytes expect(data.begin() + static_cast<long>(valueAt[i]),
                               data.begin() + static_cast<long>(valueAt[i]) + fields[i].length);
            EXPECT_EQ(item.getTag(), fields[i].text) << i;
            // Stops on a wrong size, because the next line builds a range from the item's raw
            // pointer and this size.
            ASSERT_EQ(item.getValueSize(), fields[i].length) << i;
            EXPECT_EQ(Bytes(item.getValueData(), item.getValueData() + item.getValueSize()), expect) << i;
            EXPECT_EQ(valueOf(item), expect) << i;  // makes the item's value buffer
        }
        // Encoding once the value buffers exist must still give the original block.
        EXPECT_EQ(bytesOf(tlv.encode()), data);
    }
}
