// Values under a card-data name in every notation a text writes them.
#include <gtest/gtest.h>

#include <string>

#include "framework/base/GCardMask.h"
#include "framework/base/cardmask/tests/RuleForms.h"
#include "framework/base/tests/CardMaskForms.h"
#include "testing/support/CardDataForms.h"

using basalt::base::CardDataName;
using basalt::base::cardDataNameOf;
using basalt::base::maskCardData;
using basalt::base::maskCardDataInJson;
using basalt::base::maskCardDataInPlace;
using basalt::base::maskNamedValue;

namespace {

using cardmasktest::Row;

TEST(NamedValues, NamedValuesAndJsonMembers) {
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
TEST(NamedValues, NamedValuesInsideATextAreMaskedByTheirNames) {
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

// A value that has not the shape its card-data name gives is no value of
// that data: a named value inside it is read as in any text, in every
// notation the value may take (quoted, JSON string or object, escaped JSON,
// an element's text).
TEST(NamedValues, ANamedValueInsideAnotherNamesValueIsRead) {
    const Row rows[] = {
        {"CVV:\"CVV=385\"", "CVV:\"CVV=***\""},
        {"PAN:\"CVV=385\" RC=00", "PAN:\"CVV=***\" RC=00"},
        {"Track2:'PinBlock=7C1E4A90D3B8F265'", "Track2:'PinBlock=****************'"},
        {"{\"cvv\":\"CVV=385\"}", "{\"cvv\":\"CVV=***\"}"},
        {"\"card\":{\"cvv\":\"385\"}", "\"card\":{\"cvv\":\"***\"}"},
        {"{\\\"pin\\\":\\\"x CVV=385\\\"}", "{\\\"pin\\\":\\\"x CVV=***\\\"}"},
        {"<Pan>CVV=385</Pan>", "<Pan>CVV=***</Pan>"},
        // A value of its data's shape is masked by its name as before.
        {"CVV:\"385\" PAN:\"4000001234567890\"", "CVV:\"***\" PAN:\"400000******7890\""},
    };
    for (const Row& r : rows) {
        std::string copy = r.in;
        maskCardDataInPlace(copy.data(), copy.size());
        EXPECT_EQ(copy, r.out) << r.in;
    }
}

// Every form card data is written in, under every name and separator that
// marks it, beside controls that stay: the Tamso library's mask runs the
// same rows.
TEST(NamedValues, EveryFormUnderEveryNameAndSeparator) {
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

TEST(NamedValues, TheGeneratorsFormsOfTheRuleAreMasked) {
    cardmasktest::expectFormsMasked(pvtest::cardforms::Rule::Named);
}

} // namespace
