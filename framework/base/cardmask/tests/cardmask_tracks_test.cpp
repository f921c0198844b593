// Track data after a card number: track 2, its packed form and track 1.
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

// Every form card data is written in: the number keeps six and four digits,
// what follows a track's separator is starred; texts without card data stay.
TEST(Tracks, TrackFormsAndTextsWithoutCardData) {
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

TEST(Tracks, TheGeneratorsFormsOfTheRuleAreMasked) {
    cardmasktest::expectFormsMasked(pvtest::cardforms::Rule::Track);
}

} // namespace
