// The one card-data masking helper.
#include <gtest/gtest.h>

#include <string>

#include "framework/base/GCardMask.h"
#include "framework/base/tests/CardMaskForms.h"
#include "testing/support/CardDataForms.h"

using basalt::base::CardDataName;
using basalt::base::cardDataNameOf;
using basalt::base::maskCardData;
using basalt::base::maskCardDataInJson;
using basalt::base::maskCardDataInPlace;
using basalt::base::maskCardField;
using basalt::base::maskNamedValue;
using basalt::base::starCardField;

namespace {

struct Row {
    const char* in;
    const char* out;
};

TEST(CardMask, CardNumbersAndTrack2) {
    const Row rows[] = {
        // Card numbers that pass the Luhn check keep six and four digits.
        {"4111111111111111", "411111******1111"},
        {"pan 4111111111111111, ok", "pan 411111******1111, ok"},
        {"5555555555554444", "555555******4444"},
        {"378282246310005", "378282*****0005"},            // 15 digits
        {"4222222222222", "422222***2222"},                // 13 digits
        {"6011000990139424009", "601100*********4009"},    // 19 digits
        // Not a card number: Luhn fails, too short, too long.
        {"4111111111111112", "4111111111111112"},
        {"411111111111", "411111111111"},
        {"41111111111111111111", "41111111111111111111"},  // 20 digits
        {"amount 000000012345", "amount 000000012345"},
        // Track 2: the number is cut, everything after "=" is starred.
        {"4111111111111111=25121010000000000000", "411111******1111=********************"},
        {";4111111111111111=2512101?", ";411111******1111=*******?"},
        {"5555666677778888=2512", "555566******8888=****"},
        {"k=v 12345=678", "k=v 12345=678"},
        // Two numbers in one text.
        {"4111111111111111/5555555555554444", "411111******1111/555555******4444"},
        {"", ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(maskCardData(r.in), r.out) << r.in;
        std::string copy = r.in;
        maskCardDataInPlace(copy.data(), copy.size());
        EXPECT_EQ(copy, r.out) << r.in;
    }
    // Binary data around a number: only digits change.
    const std::string bin = std::string("\x02\x00", 2).append("4111111111111111").append("\xff\x03", 2);
    EXPECT_EQ(maskCardData(bin), std::string("\x02\x00", 2).append("411111******1111").append("\xff\x03", 2));
    maskCardDataInPlace(nullptr, 5);
}

// Every form card data is written in: the number keeps six and four digits,
// what follows a track's separator is starred; texts without card data stay.
TEST(CardMask, TrackFormsAndTextsWithoutCardData) {
    const Row rows[] = {
        {"4000001234567899", "400000******7899"},
        {"CARD 4000001234567899", "CARD 400000******7899"},
        {"4000001234567899 at the start", "400000******7899 at the start"},
        {"sText=CARD 4000001234567899", "sText=CARD 400000******7899"},
        // Track 2 with "=".
        {"t2=4000001234567899=29122010000073190468", "t2=400000******7899=********************"},
        // Track 2 packed (EMV tag 57 as text): the digits after "D", the pad stays.
        {"4000001234567899D29122010000073190468F", "400000******7899D********************F"},
        {"\"emv57\":\"4000001234567899D29122010000073190468F\",", "\"emv57\":\"400000******7899D********************F\","},
        {"57=4000001234567899d2912201", "57=400000******7899d*******"},
        {"4111111111111111D2912201000", "411111******1111D**********"},
        // Track 1: the name and the digits after it too.
        {"%B4000001234567899^NAME/TEST^29122010000073190468?", "%B400000******7899^*********^********************?"},
        {"t1=B4000001234567899^^2912201? ok", "t1=B400000******7899^^*******? ok"},
        // Track data behind a number cut already.
        {"t2=400000******7899=29122010000073190468", "t2=400000******7899=********************"},
        {"400000******7899D29122010000073190468F", "400000******7899D********************F"},
        {"%B400000******7899^NAME/TEST^29122010000073190468?", "%B400000******7899^*********^********************?"},
        {"x******7899=2912201 id=12345*7899D2912201", "x******7899=2912201 id=12345*7899D2912201"},
        // Two cards where their data meet: each number is cut and each track
        // starred on its own. A name ends at its "^" and holds no "%" (a
        // "%B" starts the next track 1), and a number in another card's track
        // data has its own track.
        {"%B4000001234567899^ %B5555555555554444^CARDHOLDER/TEST^25122010000073190468?",
         "%B400000******7899^ %B555555******4444^***************^********************?"},
        {"%B4000001234567899^ 5555555555554444^CARDHOLDER/TEST^25122010000073190468?",
         "%B400000******7899^ 555555******4444^***************^********************?"},
        {"x=400000******7899=5555555555554444=25122010000073190468",
         "x=400000******7899=555555******4444=********************"},
        {"x=400000******7899D5555555555554444D25122010000073190468",
         "x=400000******7899D555555******4444D********************"},
        {"4000001234567899=5555555555554444=25122010000073190468",
         "400000******7899=555555******4444=********************"},
        {"4000001234567899D5555555555554444D25122010000073190468F",
         "400000******7899D555555******4444D********************F"},
        {"4000001234567899=123456789012^ 5555555555554444^NAME^2512201",
         "400000******7899=************^ 555555******4444^****^*******"},
        {"4000001234567899^ 5555555555554444=2512201^29122010000073190468?",
         "400000******7899^*************************^********************?"},
        // A "%" in a name ends it only where it opens a track 1 ("%B" and a
        // digit); a name holds 26 characters at most.
        {"%B4000001234567899^SMITH%JOHN^25122010000073190468?", "%B400000******7899^**********^********************?"},
        {"%B4000001234567899^ABCDEFGHIJKLMNOPQRSTUVWXYZ^2512201?", "%B400000******7899^**************************^*******?"},
        {"%B4000001234567899^ABCDEFGHIJKLMNOPQRSTUVWXYZA^2512201?", "%B400000******7899^ABCDEFGHIJKLMNOPQRSTUVWXYZA^2512201?"},
        // Track data that reads as a card number with a track of its own
        // but fails the Luhn check is this card's data: starred whole, with
        // the track it reads as.
        {"4000001234567899=2512201000007319=0468", "400000******7899=****************=****"},
        {"4111111111111111D979329747037^NAME/X^", "411111******1111D************^******^"},
        {"4000001234567899^8762720395486^NAME/Y^", "400000******7899^*************^******^"},
        {"x=400000******7899=2512201000007319=0468", "x=400000******7899=****************=****"},
        // Behind a number cut already or starred whole, with the name of a
        // cut card's track 1 before a card of its own.
        {"x=400000******7899=****************=25122010000073190468",
         "x=400000******7899=****************=********************"},
        {"%B400000******7899^SMITH/J^5555555555554444^NAME^2512201",
         "%B400000******7899^*******^555555******4444^****^*******"},
        // No card data: a number that fails the Luhn check (also before "D"
        // or "^" without a second one), short runs, stamps, hex, line heads.
        {"id=4000001234567890 x", "id=4000001234567890 x"},
        {"0123456789012D3456789012345", "0123456789012D3456789012345"},
        {"4000001234567899D291220", "400000******7899D291220"},
        {"123456789012^x", "123456789012^x"},
        {"rrn=123456789012 sum=000000010000", "rrn=123456789012 sum=000000010000"},
        {"t=20261215223029006 t=20261215223029", "t=20261215223029006 t=20261215223029"},
        {"9F2608A1B2C3D4E5F607 KCV=1234567", "9F2608A1B2C3D4E5F607 KCV=1234567"},
        {"34,30,30,30,30,30,31,32,33,34,35,36,37,38,39,39, : .012", "34,30,30,30,30,30,31,32,33,34,35,36,37,38,39,39, : .012"},
        {"000042,0009F4,141226,09:05:07-045,debug,[open]:Enter!", "000042,0009F4,141226,09:05:07-045,debug,[open]:Enter!"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(maskCardData(r.in), r.out) << r.in;
    }
}

// A card number written in groups apart by one blank or one dash keeps six
// and four digits and its separators; it is found beside other numbers too.
// Byte cells of a dump (two digits each) and numbers that fail the Luhn
// check stay.
TEST(CardMask, NumbersInGroups) {
    const Row rows[] = {
        {"card 4532 0151 2345 6789 ok", "card 4532 01** **** 6789 ok"},
        {"4111-1111-1111-1111", "4111-11**-****-1111"},
        // One separator kind throughout: a blank and a dash join no number.
        {"4111 1111-1111 1111", "4111 1111-1111 1111"},
        {"3782 822463 10005", "3782 82**** *0005"},
        {"4222 2222 2222 2", "4222 22** *222 2"},
        {"6011 0009 9013 9424 009", "6011 00** **** ***4 009"},
        {"id 5 4111 1111 1111 1111 12/25", "id 5 4111 11** **** 1111 12/25"},
        {"<Pan>4111 1111 1111 1111</Pan>", "<Pan>4111 11** **** 1111</Pan>"},
        {"4111 1111 1111 1112", "4111 1111 1111 1112"},
        {"4111  1111 1111 1111", "4111  1111 1111 1111"},
        {"4111_1111_1111_1111", "4111_11**_****_1111"},
        {"31 32 33 34 35 36 37 34 : 12345674", "31 32 33 34 35 36 37 34 : 12345674"},
        {"sum 1 000 000 rrn 123 456", "sum 1 000 000 rrn 123 456"},
        // Groups that dashes join belong together: a GUID holds no number.
        {"id 00000000-1111-2222-3333-444444444444", "id 00000000-1111-2222-3333-444444444444"},
        {"<ID>2BEC9C5E-4111-1111-1111-1111A4CEFC88</ID>", "<ID>2BEC9C5E-4111-1111-1111-1111A4CEFC88</ID>"},
        {"<ID>4111-1111-1111-1111-A4CEFC88</ID>", "<ID>4111-1111-1111-1111-A4CEFC88</ID>"},
        {"<ID>B411111111111-1111E9-AC58-DB1263932D96</ID>", "<ID>B411111111111-1111E9-AC58-DB1263932D96</ID>"},
        {"2026-12-15 4111 1111 1111 1111", "2026-12-15 4111 11** **** 1111"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(maskCardData(r.in), r.out) << r.in;
    // At every offset of a long text.
    for (size_t lead = 0; lead < 34; ++lead) {
        const std::string head(lead, 'x');
        EXPECT_EQ(maskCardData(head + "4111 1111 1111 1111 x"), head + "4111 11** **** 1111 x") << lead;
    }
}

// Long texts are searched many bytes at a time: a number, or a track 2,
// is found wherever it starts and ends against those steps, and digit runs
// too short for a card number stay as they are around it. So is a short
// run that what stands around it makes card data: the digits of a PIN
// block's item at the end of a hex word, the expiry after a number a caller
// cut already.
TEST(CardMask, NumbersAreFoundAtEveryOffsetOfALongText) {
    const Row cases[] = {
        {"4111111111111111", "411111******1111"},
        {"4111111111111111=2512101", "411111******1111=*******"},
        {"4111111111111111D2512101F", "411111******1111D*******F"},
        {"%B4111111111111111^A B^2512101?", "%B411111******1111^***^*******?"},
        {"4222222222222", "422222***2222"},
        {"AB99087C1E4A90D3B8F265", "AB9908****************"},
        {"400000******7899=2912", "400000******7899=****"},
    };
    for (const Row& c : cases) {
        for (size_t lead = 0; lead < 40; ++lead) {
            for (const size_t trail : {size_t{0}, size_t{1}, size_t{7}, size_t{23}}) {
                const std::string head = std::string(lead, 'x') + (lead > 8 ? "123456." : "");
                const std::string tail = trail > 0 ? " 1234567" + std::string(trail, 'y') : "";
                std::string text = head + c.in + tail;
                maskCardDataInPlace(text.data(), text.size());
                ASSERT_EQ(text, head + c.out + tail) << c.in << " after " << lead << ", " << trail;
            }
        }
    }
}

// The first walk over a text reads it 64 bytes at a time: a Base64 or hex
// word of card data is masked the same wherever it starts and ends against
// those steps, and words of sixteen letters beside it stay.
TEST(CardMask, EncodedWordsAreFoundAtEveryOffsetOfALongText) {
    using pvtest::cardforms::base64Of;
    using pvtest::cardforms::hexOf;
    const std::string track2 = ";4000001234567899=29122010000073190468?";
    const std::string words[] = {"Track2=" + base64Of(track2), "Track2=" + hexOf(track2),
                                 "CardNumber=" + base64Of("4000001234567899")};
    for (const std::string& word : words) {
        const std::string masked = maskCardData(word);
        ASSERT_NE(masked, word);
        for (size_t lead = 0; lead < 140; ++lead) {
            const std::string head = std::string(lead, 'x') + " RecvTrackTimeout ";
            const std::string text = head + word + " RecvTrackTimeout";
            ASSERT_EQ(maskCardData(text), head + masked + " RecvTrackTimeout") << word << " after " << lead;
        }
    }
}

// Every form a card number is shown in is cut by the one field mask.
TEST(CardMask, MaskingIntoAKeptBufferGivesTheCopy) {
    // The buffer held a longer text before: nothing of it is left.
    std::string kept(200, 'x');
    for (const char* text : {"card 4111111111111111 ok", "4000001234567899=2512101", "", "plain"}) {
        basalt::base::maskCardDataInto(kept, text);
        EXPECT_EQ(kept, basalt::base::maskCardData(text)) << text;
    }
}

TEST(CardMask, FieldKeepsHeadAndTail) {
    struct FieldRow {
        const char* in;
        size_t head;
        size_t tail;
        const char* out;
    };
    const FieldRow rows[] = {
        {"4000001234567899", 6, 4, "400000******7899"},
        {"40000012345", 6, 4, "400000*2345"},
        {"4000001234", 6, 4, "4000001234"},   // head + tail: unchanged
        {"400", 6, 4, "400"},
        {"", 6, 4, ""},
        {" 4000001234567899", 0, 4, "*************7899"},
        {" 9876", 0, 4, "*9876"},
        {" 987", 0, 4, " 987"},
        {" 0412AC89ABCDEF01", 0, 1, "****************1"},
    };
    for (const FieldRow& r : rows)
        EXPECT_EQ(maskCardField(r.in, r.head, r.tail), r.out) << r.in;
    std::string hashes = "4000001234567899";
    starCardField(hashes.data(), hashes.size(), 6, 4, '#');
    EXPECT_EQ(hashes, "400000######7899");
    starCardField(nullptr, 16, 6, 4);
}

TEST(CardMask, NamedValuesAndJsonMembers) {
    EXPECT_EQ(cardDataNameOf("PAN"), CardDataName::CardNumber);
    EXPECT_EQ(cardDataNameOf("card_number"), CardDataName::CardNumber);
    EXPECT_EQ(cardDataNameOf("maskedNumber"), CardDataName::CardNumber);
    EXPECT_EQ(cardDataNameOf("track2"), CardDataName::Secret);
    EXPECT_EQ(cardDataNameOf("Track2Data"), CardDataName::Secret);
    EXPECT_EQ(cardDataNameOf("pinBlock"), CardDataName::Secret);
    EXPECT_EQ(cardDataNameOf("cvv2"), CardDataName::Secret);
    EXPECT_EQ(cardDataNameOf("transactionNumber"), CardDataName::None);
    EXPECT_EQ(cardDataNameOf("spin"), CardDataName::None);

    // A number that fails the Luhn check is still cut under a card-number name.
    EXPECT_EQ(maskNamedValue("cardNumber", "4000001234567890"), "400000******7890");
    EXPECT_EQ(maskNamedValue("pinBlock", "0412AC89ABCDEF01"), "****************");
    EXPECT_EQ(maskNamedValue("track2", "4000001234567899D25121010000012345678"),
              "*************************************");
    EXPECT_EQ(maskNamedValue("status", "waiting card 4000001234567899"), "waiting card 400000******7899");
    EXPECT_EQ(maskNamedValue("amount", "101.50"), "101.50");

    const std::string json = "{\"cardNumber\":\"4000001234567890\",\"track2\" : \"4000001234567899=2512101\","
                             "\"pinBlock\":\"0412AC89ABCDEF01\",\"pin\":1234,\"amount\":\"101.50\","
                             "\"slip\":\"CARD 4000001234567899\\\\r\\\\nOK\",\"list\":[\"pan\",\"4000001234567899\"],"
                             "\"esc\":\"a\\\"b\",\"tid\":\"10000001\"}";
    const std::string masked = "{\"cardNumber\":\"400000******7890\",\"track2\" : \"************************\","
                               "\"pinBlock\":\"****************\",\"pin\":****,\"amount\":\"101.50\","
                               "\"slip\":\"CARD 400000******7899\\\\r\\\\nOK\",\"list\":[\"pan\",\"400000******7899\"],"
                               "\"esc\":\"a\\\"b\",\"tid\":\"10000001\"}";
    EXPECT_EQ(maskCardDataInJson(json), masked);
    // Arrays under a name hold what the name says, in arrays inside them
    // too; objects among them are named by their own members.
    EXPECT_EQ(maskCardDataInJson("{\"pinBlock\":[\"5A3C9E71B2D4F086\"],\"cvv\" : [ 123 , [\"456\"] ],"
                                 "\"PAN\":[\"4000001234567890\",{\"rrn\":\"123456789012\",\"pin\":\"1234\"}],"
                                 "\"list\":[\"5A3C9E71B2D4F086\"]}"),
              "{\"pinBlock\":[\"****************\"],\"cvv\" : [ *** , [\"***\"] ],"
              "\"PAN\":[\"400000******7890\",{\"rrn\":\"123456789012\",\"pin\":\"****\"}],"
              "\"list\":[\"5A3C9E71B2D4F086\"]}");
    // An object under a name holds what the name says, in all it holds.
    EXPECT_EQ(maskCardDataInJson("{\"pinBlock\":{\"v\":\"0412AC89ABCDEF01\"},\"amount\":\"101.50\","
                                 "\"track2\" : {\"d\":{\"v\":\"4000001234567899=2512\"},\"n\":[12,\"ab\"]},"
                                 "\"pan\":{\"v\":\"4000001234567890\"},\"rrn\":\"123456789012\"}"),
              "{\"pinBlock\":{\"v\":\"****************\"},\"amount\":\"101.50\","
              "\"track2\" : {\"d\":{\"v\":\"*********************\"},\"n\":[**,\"**\"]},"
              "\"pan\":{\"v\":\"400000******7890\"},\"rrn\":\"123456789012\"}");
    EXPECT_EQ(maskCardDataInJson("{\"cvv\":{\"v\":\"12"), "{\"cvv\":{\"v\":\"**");
    EXPECT_EQ(maskCardDataInJson("{\"pinBlock\":[\"5A3C"), "{\"pinBlock\":[\"****");
    EXPECT_EQ(maskCardDataInJson("{\"pan\":\"4000"), "{\"pan\":\"4000");
    EXPECT_EQ(maskCardDataInJson("{\"track2\":"), "{\"track2\":");
    EXPECT_EQ(maskCardDataInJson(""), "");
}

// A value written as NAME=value under a card-data name is masked wherever it
// stands in a text (a pin pad's status and print texts, receipt lines, a
// dump of an answer), as maskNamedValue masks it; other named values and
// texts without "=" stay.
TEST(CardMask, NamedValuesInsideATextAreMaskedByTheirNames) {
    const Row rows[] = {
        {"STATUS\x1b" "PINBLOCK=0412AC89ABCDEF01\x1bOK", "STATUS\x1b" "PINBLOCK=****************\x1bOK"},
        {"PRINT CVV2=123 RC=00", "PRINT CVV2=*** RC=00"},
        {"a=1;cvc=4567;b=2", "a=1;cvc=****;b=2"},
        {"x&track2=4000001234567899D2512101&y=1", "x&track2=************************&y=1"},
        {"Track2=4000001234567899=2512101\r\n", "Track2=************************\r\n"},
        {"pin_block = 0412AC89, next", "pin_block = ********, next"},
        {"PinBlock=\"0412 AC89\" ok", "PinBlock=\"*********\" ok"},
        {"cvv='12 3'", "cvv='****'"},
        {"[s]:Ref1 = PAN=4000001234567890 ok", "[s]:Ref1 = PAN=400000******7890 ok"},
        {"cardNo=400000******7899", "cardNo=400000******7899"},
        {"masked_number=4000001234567890 c.v.v=123 P_A_N=4000001234567890",
         "masked_number=400000******7890 c.v.v=*** P_A_N=400000******7890"},
        {"cvv=;pan=", "cvv=;pan="},
        {"cvv=", "cvv="},
        {"=123", "=123"},
        // Names that hold no card data, and numbers with no name.
        {"amount=1234567 kop, rc=000 OK", "amount=1234567 kop, rc=000 OK"},
        {"spin=1234 pi=12 pan2=12", "spin=1234 pi=12 pan2=12"},
        // A name's words: "pan2" is "pan" and a digit.
        {"pan2=4000001234567890", "pan2=400000******7890"},
        // A verification code after its name and a blank is one too.
        {"CVV2 123 pinblock", "CVV2 *** pinblock"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(maskCardData(r.in), r.out) << r.in;
        std::string copy = r.in;
        maskCardDataInPlace(copy.data(), copy.size());
        EXPECT_EQ(copy, r.out) << r.in;
    }
    // The masks by name mask such texts in the values of other names.
    EXPECT_EQ(maskNamedValue("Ref1", "CVV2=123"), "CVV2=***");
    EXPECT_EQ(maskCardDataInJson("{\"slip\":\"PINBLOCK=0412AC89ABCDEF01 OK\"}"),
              "{\"slip\":\"PINBLOCK=**************** OK\"}");
}

// Every form card data is written in, under every name and separator that
// marks it, beside controls that stay: the Tamso library's mask runs the
// same rows.
TEST(CardMask, EveryFormUnderEveryNameAndSeparator) {
    for (const cardmaskforms::FormRow& r : cardmaskforms::cardMaskForms()) {
        EXPECT_EQ(maskCardData(r.in), r.out) << r.form << ": " << r.in;
        std::string copy = r.in;
        maskCardDataInPlace(copy.data(), copy.size());
        EXPECT_EQ(copy, r.out) << r.form << ": " << r.in;
    }
    // Names are card-data names as a whole, with a program's head or not.
    for (const char* name : {"sPinBlock", "m_sTrack2", "PrDataTrack1", "BerTagdCVV2", "TagCvv2", "cvd", "Track2Data"})
        EXPECT_EQ(cardDataNameOf(name), CardDataName::Secret) << name;
    for (const char* name : {"RecvTrackTimeout", "TrackingId", "CvvRequired", "m_sTrack2ChipName", "PinBlockLen",
                             "spin", "Stack2", "PrDatapan", "CvvTimeout", "PinPadId"})
        EXPECT_EQ(cardDataNameOf(name), CardDataName::None) << name;
    // A card-data word last, or only a holder's words after it, with any
    // head: the value is then masked when it has that data's shape.
    for (const char* name : {"sIsReadTrack1", "EncPinBlock", "PinBlockHex", "cvv2Code", "SecurityCode", "track_2", "F52",
                             "DE 52"})
        EXPECT_EQ(cardDataNameOf(name), CardDataName::Secret) << name;
    EXPECT_EQ(maskNamedValue("IsReadTrack1", "1"), "1");
    EXPECT_EQ(maskNamedValue("IsReadTrack1", "4000001234567899=2912"), "*********************");
    EXPECT_EQ(cardDataNameOf("sPAN"), CardDataName::CardNumber);
    EXPECT_EQ(maskNamedValue("RecvTrackTimeout", "30"), "30");
    // Masks of whole answers read the same JSON members.
    EXPECT_EQ(maskCardDataInJson("{\"cvc\":\"456\",\"trackingId\":\"123456\"}"),
              "{\"cvc\":\"***\",\"trackingId\":\"123456\"}");
}

// A tag's value hidden in a dump that runs over control bytes and ends
// inside a number of the text leaves no more of the number than its first
// six and last four digits.
TEST(CardMask, DumpValueEndingInsideANumberLeavesItsMiddleHidden) {
    const std::string pan = "4000001234567899";
    const std::string head = "\x99\x08";
    const struct {
        std::string in, out;
    } rows[] = {
        // The PIN data's eight bytes: two control bytes and six digits.
        {head + "\x1C\x1C" + pan, head + std::string(14, '*') + "7899"},
        {head + std::string("\x1C\x1D\x00\x1C\x1E\x1C\x1C", 7) + pan + "\x03",
         head + std::string(8, '*') + "00000******7899\x03"},
        {head + "\x1C\x1C" + pan + "=29121010000073190468", head + std::string(14, '*') + "7899=" + std::string(20, '*')},
        // A track's discretionary data in BCD, then the number's first digits.
        {std::string("\x9F\x20\x05\x12\x34\x56\x34\x30") + pan.substr(2),
         std::string("\x9F\x20\x05") + std::string(5, '*') + "0000******7899"},
        // A value that ends before the number keeps it masked as it stands.
        {"\x02" + head + std::string(9, '\x1C') + pan,
         "\x02" + head + std::string(8, '*') + "\x1C" + pan.substr(0, 6) + "******7899"},
    };
    for (const auto& r : rows) {
        std::string copy = r.in;
        basalt::base::maskCardBytesInPlace(copy.data(), copy.size());
        EXPECT_EQ(pvtest::cardforms::hexOf(copy, " "), pvtest::cardforms::hexOf(r.out, " "));
    }
}

} // namespace
