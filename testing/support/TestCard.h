// The card of the simulators' test data: a Luhn-valid number, its track 2
// with discretionary digits of its own, and a PIN block. The log scanner
// looks for each of them in what a run wrote.
#pragma once

#include <string>
#include <vector>

#include "testing/support/CardDataForms.h"

namespace pvtest {

inline constexpr char kTestPan[] = "4000001234567899";
inline constexpr char kTestTrack2[] = "4000001234567899=29122010000073190468";
inline constexpr char kTestTrack2Discretionary[] = "0000073190468";
inline constexpr char kTestPinBlock[] = "5A3C9E71B2D4F086";

// Texts a pin pad shows or prints that carry the test card's data in every
// form a text writes it in (a name and ":", an XML element, JSON members
// in a line, hex cells, a PIN block after its name and a blank, byte cells
// under the EMV tags of the number, of track 2 and its equivalent, of track
// 1 and of the PIN data, those tags written as one hex word, the PIN data
// field of an ISO 8583 message, names read by their words, a value glued to
// the next name by "/"; track 2 and the number in the Base64 and the hex of
// their text, a URL's query, a PIN block under a pin pad's abbreviation, a
// number in groups after an amount), for the simulators' status, print and
// note texts.
inline std::vector<std::string> cardFormTexts() {
    using cardforms::base64Of;
    using cardforms::hexOf;
    const std::string pinBlock = kTestPinBlock;
    const std::string track2Text = std::string(";") + kTestTrack2 + "?";
    return {
        "Track2=" + base64Of(track2Text) + " CardNumber=" + base64Of(kTestPan),
        "Track2=" + hexOf(track2Text),
        "GET /pay?pan=" + std::string(kTestPan) + "&cvv2=456&track2=" + cardforms::urlOf(kTestTrack2),
        "PinBlk=" + pinBlock + " EPB " + pinBlock,
        "Amount=8040216 4000 0012 3456 7899",
        "PinBlock: " + pinBlock + " CVV2: 456",
        "PinBlock:" + pinBlock,
        "<PinBlock>" + pinBlock + "</PinBlock><Cvv2>456</Cvv2>",
        "{\"pinBlock\":\"" + pinBlock + "\",\"cvc\":456,\"track2\":{\"d\":\"" + kTestTrack2Discretionary +
            "\"},\"pin\":[\"" + pinBlock + "\"]}",
        "PIN BLOCK = 5A 3C 9E 71 B2 D4 F0 86",
        "PIN " + pinBlock,
        "57 13 40 00 00 12 34 56 78 99 D2 91 22 01 00 00 07 31 90 46 8F",
        "5A 08 40 00 00 12 34 56 78 99",
        "CVC = 550/sPinBlock = " + pinBlock,
        "9F 6B 13 40 00 00 12 34 56 78 99 D2 91 22 01 00 00 07 31 90 46 8F",
        "56 2F 42 34 30 30 30 30 30 31 32 33 34 35 36 37 38 39 39 5E 44 4F 45 2F 4A 4F 48 4E 5E 32 39 31 32 32 30 31 30 "
        "30 30 30 30 37 33 31 39 30 34 36 38",
        "99 08 5A 3C 9E 71 B2 D4 F0 86",
        "5A084000001234567899 9F6B134000001234567899D29122010000073190468F",
        "F52=" + pinBlock + " [052]" + pinBlock + " DE 52: " + pinBlock,
        "EncPinBlock=" + pinBlock + " track_2=" + std::string(kTestTrack2) + " sPinBlock " + pinBlock,
        "{\"PIN BLOCK\":\"" + pinBlock + "\",\"pinBlockObj\":{\"v\":\"" + pinBlock + "\"}}",
    };
}

}  // namespace pvtest
