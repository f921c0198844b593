// The forms card data is written in by the pin pads' texts, the peers and
// this system's own logs, as rows of a text and what the log shows of it:
// each form under the names that mark it and with the separators it is
// written with, beside controls that stay as they are. Every mask of the
// suite's logs runs them (the library's and the Tamso library's).
#pragma once

#include <string>
#include <vector>

#include "testing/support/CardDataForms.h"

namespace cardmaskforms {

struct FormRow {
    std::string form;
    std::string in;
    std::string out;
};

inline std::string stars(size_t n) {
    return std::string(n, '*');
}

// Byte cells with their hex characters starred, the blanks kept.
inline std::string starCells(const std::string& cells) {
    std::string out = cells;
    for (char& c : out)
        if (c != ' ')
            c = '*';
    return out;
}

// The bytes of a text as byte cells ("42 34 30"), or as one hex word.
inline std::string cellsOf(const std::string& bytes, const char* apart = " ") {
    return pvtest::cardforms::hexOf(bytes, apart);
}

inline std::vector<FormRow> cardMaskForms() {
    std::vector<FormRow> rows;
    auto row = [&rows](const std::string& form, const std::string& in, const std::string& out) {
        rows.push_back({form, in, out});
    };
    const std::string pinBlock = "7C1E4A90D3B8F265";
    const std::string track2 = "4000001234567899=29122010000073190468";
    // A number that fails the Luhn check: only its name marks it.
    const std::string number = "4000001234567890", cut = "400000******7890";

    struct Named {
        const char* name;
        std::string value;
        std::string shown;
    };
    const std::vector<Named> secrets = {
        {"PinBlock", pinBlock, stars(16)},      {"sPinBlock", pinBlock, stars(16)},
        {"PIN BLOCK", pinBlock, stars(16)},     {"pin_block", pinBlock, stars(16)},
        {"PrDataPinBlock", pinBlock, stars(16)}, {"PIN", "1234", stars(4)},
        {"CVV2", "456", stars(3)},              {"Cvv2", "456", stars(3)},
        {"cvc", "456", stars(3)},               {"CVC2", "4567", stars(4)},
        {"CVD", "456", stars(3)},               {"BerTagdCVV2", "456", stars(3)},
        {"Track2", track2, stars(37)},          {"sTrack2", track2, stars(37)},
        {"Track 2", track2, stars(37)},         {"Track2Data", track2, stars(37)},
        {"PAN", number, cut},                   {"CardNumber", number, cut},
        {"cardNo", number, cut},
    };
    // Options and fields whose names merely hold a card-data word.
    const char* const others[] = {"RecvTrackTimeout", "TrackingId", "CvvRequired", "PinPadId", "spin",
                                  "m_sTrack2ChipName", "PinBlockLen", "pan2"};
    const char* const separators[] = {"=", " = ", ":", ": ", " :"};

    // NAME=value and NAME: value, with blanks or none; the value ends where
    // the text goes on, a ":" or "/" after it stays.
    for (const Named& n : secrets)
        for (const char* sep : separators)
            row("name and separator", std::string("x ") + n.name + sep + n.value + " y",
                std::string("x ") + n.name + sep + n.shown + " y");
    for (const char* name : others)
        for (const char* sep : separators)
            row("name and separator", std::string("x ") + name + sep + "30 y", std::string("x ") + name + sep + "30 y");
    row("name and separator", "PinBlock: " + pinBlock + " CVV2: 456", "PinBlock: " + stars(16) + " CVV2: ***");
    row("name and separator", "CVV2=456:RC=00", "CVV2=***:RC=00");
    row("name and separator", "CVV2: 456, PAN: " + number + ";", "CVV2: ***, PAN: " + cut + ";");
    row("name and separator", "time 10:20:30 rc:00 [open]:Enter", "time 10:20:30 rc:00 [open]:Enter");

    // A value glued to the next name by "/": each masked on its own.
    row("glued by slash", "CVC = 550/sPinBlock = c6f1a2b3c4d5e6f7", "CVC = ***/sPinBlock = " + stars(16));
    row("glued by slash", "PAN=" + number + "/CVV2=456", "PAN=" + cut + "/CVV2=***");
    row("glued by slash", "rc=00/amount=100/date=12/25", "rc=00/amount=100/date=12/25");
    row("glued by slash", "CVV2: 456~0xDA^^PinBlock:" + pinBlock + "~0xDA^^Track2=" + track2 + "^x",
        "CVV2: ***~0xDA^^PinBlock:" + stars(16) + "~0xDA^^Track2=" + stars(39));
    // As a pin pad shows it (capitals), and after a status text's level.
    row("glued by slash", "StatusMessage=04CVC = 550/SPINBLOCK = C6F1A2B3C4D5E6F7",
        "StatusMessage=04CVC = ***/SPINBLOCK = " + stars(16));
    row("glued by slash", "SPIN=12 SPAN=34 SCVV=56 STRACKINGID=78", "SPIN=12 SPAN=34 SCVV=56 STRACKINGID=78");

    // XML elements, with attributes or none.
    for (const Named& n : secrets) {
        std::string tag = n.name;
        if (tag.find(' ') != std::string::npos)
            continue;
        row("xml element", "<R><" + tag + ">" + n.value + "</" + tag + "></R>",
            "<R><" + tag + ">" + n.shown + "</" + tag + "></R>");
        row("xml element", "<" + tag + " fmt=\"a\">" + n.value + "</" + tag + ">",
            "<" + tag + " fmt=\"a\">" + n.shown + "</" + tag + ">");
    }
    row("xml element", "<PinBlock>" + pinBlock + "</PinBlock><Cvv2>456</Cvv2>",
        "<PinBlock>" + stars(16) + "</PinBlock><Cvv2>***</Cvv2>");
    row("xml element", "<Pan>4111 1111 1111 1112</Pan>", "<Pan>4111 11** **** 1112</Pan>");
    for (const char* name : others)
        row("xml element", std::string("<") + name + ">123456</" + name + ">",
            std::string("<") + name + ">123456</" + name + ">");
    row("xml element", "<PinBlock/><a>b</a> x->y <Pin", "<PinBlock/><a>b</a> x->y <Pin");

    // JSON members inside a line: string, number, object and array values
    // of the member's data (an object or array holding one is masked in all
    // it holds); a value of another shape stays.
    struct Member {
        const char* name;
        std::string value;
    };
    const Member members[] = {{"pinBlock", pinBlock}, {"cvc", "456"}, {"track2", track2}, {"PinBlock", pinBlock},
                              {"cvv2", "456"},        {"PIN BLOCK", pinBlock}, {"pinBlockObj", pinBlock},
                              {"encPinBlock", pinBlock}, {"securityCode", "4567"}};
    for (const Member& m : members) {
        const std::string key = std::string("\"") + m.name + "\"";
        const std::string v = m.value, hidden = stars(m.value.size());
        row("json member", "got {" + key + ":\"" + v + "\"} ok", "got {" + key + ":\"" + hidden + "\"} ok");
        if (v.find_first_not_of("0123456789") == std::string::npos)
            row("json member", "got {" + key + " : " + v + ",\"n\":1}", "got {" + key + " : " + hidden + ",\"n\":1}");
        row("json member", "got {" + key + ":{\"v\":\"" + v + "\",\"k\":[1]}}",
            "got {" + key + ":{\"v\":\"" + hidden + "\",\"k\":[*]}}");
        row("json member", "got {" + key + ":[\"" + v + "\",78]}", "got {" + key + ":[\"" + hidden + "\",**]}");
        // Controls: values that have not the shape of the member's data.
        row("json member", "got {" + key + " : 1,\"n\":1}", "got {" + key + " : 1,\"n\":1}");
        row("json member", "got {" + key + ":{\"v\":\"on\",\"k\":[1]}}", "got {" + key + ":{\"v\":\"on\",\"k\":[1]}}");
    }
    row("json member", "{\"pinBlock\":\"" + pinBlock + "\",\"cvc\":\"456\"}", "{\"pinBlock\":\"" + stars(16) + "\",\"cvc\":\"***\"}");
    row("json member", "{\"pan\":\"" + number + "\"}", "{\"pan\":\"" + cut + "\"}");
    // A JSON text inside a JSON string, its quotes escaped.
    row("json member", "{\"note\":\"{\\\"pinBlock\\\":\\\"" + pinBlock + "\\\",\\\"cvc\\\": 456}\"}",
        "{\"note\":\"{\\\"pinBlock\\\":\\\"" + stars(16) + "\\\",\\\"cvc\\\": ***}\"}");
    row("json member", "{\"trackingId\":\"123456\",\"cvvRequired\":1,\"pinPad\":[12,34]}",
        "{\"trackingId\":\"123456\",\"cvvRequired\":1,\"pinPad\":[12,34]}");

    // Hex byte cells under a name, and a PIN block after its name and a blank.
    const std::string cells = "7C 1E 4A 90 D3 B8 F2 65";
    for (const char* name : {"PIN BLOCK", "PinBlock", "PIN"})
        for (const char* sep : {" = ", ":", ": "})
            row("hex cells", std::string(name) + sep + cells + " ok", std::string(name) + sep + starCells(cells) + " ok");
    for (const char* name : {"PIN", "PinBlock", "PIN BLOCK", "sPinBlock"}) {
        row("name and blank", std::string(name) + " 5A3C9E71B2D4F086 ok", std::string(name) + " " + stars(16) + " ok");
        row("name and blank", std::string(name) + "  " + cells, std::string(name) + "  " + starCells(cells));
    }
    row("name and blank", "PIN 1234 Token 5A3C9E71B2D4F086 PIN 5A3C9E71B2D4F0861 PIN ok CVV2 123 pinblock",
        "PIN 1234 Token 5A3C9E71B2D4F086 PIN 5A3C9E71B2D4F0861 PIN ok CVV2 *** pinblock");
    row("hex cells", "MAC = 7C 1E 4A 90 D3 B8 F2 65", "MAC = 7C 1E 4A 90 D3 B8 F2 65");
    row("hex cells", "StatusMessage=04PIN BLOCK = " + cells, "StatusMessage=04PIN BLOCK = " + starCells(cells));

    // A card number and a track 2 as byte cells under their EMV tags.
    row("emv tag cells", "57 13 55 55 55 55 55 55 44 44 D2 51 22 01 00 00 07 31 90 46 8F",
        "57 13 55 55 55 ** ** ** 44 44 D* ** ** ** ** ** ** ** ** ** *F");
    row("emv tag cells", "9F 02 06 00 00 00 01 00 00 5A 08 40 00 00 12 34 56 78 99 5F 24 03 29 12 31",
        "9F 02 06 00 00 00 01 00 00 5A 08 40 00 00 ** ** ** 78 99 5F 24 03 29 12 31");
    row("emv tag cells", "5A 08 40 00 00 12 34 56 78 90", "5A 08 40 00 00 ** ** ** 78 90");
    row("emv tag cells", "StatusMessage=0457 13 55 55 55 55 55 55 44 44 D2 51 22 01 00 00 07 31 90 46 8F",
        "StatusMessage=0457 13 55 55 55 ** ** ** 44 44 D* ** ** ** ** ** ** ** ** ** *F");
    row("emv tag cells", "[ASTATUS=#045A 08 40 00 00 12 34 56 78 99]", "[ASTATUS=#045A 08 40 00 00 ** ** ** 78 99]");
    row("emv tag cells", "tags 5a 08 37 82 82 24 63 10 00 5f", "tags 5a 08 37 82 82 ** ** *0 00 5f");
    row("emv tag cells", "5A 02 12 34 57 03 01 02 03 9F 26 08 A1 B2 C3 D4 E5 F6 07 08 57 13 AB",
        "5A 02 12 34 57 03 01 02 03 9F 26 08 A1 B2 C3 D4 E5 F6 07 08 57 13 AB");
    row("emv tag cells", "31 32 33 34 35 36 37 38 39 30 31 32 33 34 35 36", "31 32 33 34 35 36 37 38 39 30 31 32 33 34 35 36");

    // Track 2 equivalent (9F 6B), track 1 (56) and the PIN data (99) as
    // byte cells; tags 5A, 57, 9F6B and 56 with their length and value
    // written as one hex word.
    const std::string packed = "4000001234567899D29122010000073190468F";
    const std::string packedShown = "400000******7899D********************F";
    const std::string track1 = "B4000001234567899^DOE/JOHN^29122010000073190468";
    row("emv tag cells", "9F 6B 13 40 00 00 12 34 56 78 99 D2 91 22 01 00 00 07 31 90 46 8F",
        "9F 6B 13 40 00 00 ** ** ** 78 99 D* ** ** ** ** ** ** ** ** ** *F");
    const std::string track1Length = cellsOf(std::string(1, static_cast<char>(track1.size())));
    row("emv tag cells", "56 " + track1Length + " " + cellsOf(track1) + " 9F 02",
        "56 " + track1Length + " " + starCells(cellsOf(track1)) + " 9F 02");
    row("emv tag cells", "99 08 " + cells + " 9F 02 06", "99 08 " + starCells(cells) + " 9F 02 06");
    row("emv tag cells", "DF 01 99 08 " + cells, "DF 01 99 08 " + starCells(cells));
    row("emv tag word", "5A084000001234567899", "5A08400000******7899");
    row("emv tag word", "tlv 9F02060000000100005A084000001234567899 ok", "tlv 9F02060000000100005A08400000******7899 ok");
    row("emv tag word", "5713" + packed, "5713" + packedShown);
    row("emv tag word", "9F6B13" + packed + " end", "9F6B13" + packedShown + " end");
    row("emv tag word", "56" + track1Length + cellsOf(track1, ""), "56" + track1Length + stars(2 * track1.size()));
    row("emv tag word", "key 5A084000001234567890ABCDEF0123456789ABCDEF", "key 5A08400000******7890ABCDEF0123456789ABCDEF");
    // Controls: a declared length or a value that the tag's data has not.
    row("emv tag word", "5A1940000012345678990000", "5A1940000012345678990000");
    row("emv tag word", "57134000001234567890", "57134000001234567890");
    row("emv tag cells", "99 20 01 02", "99 20 01 02");
    row("emv tag cells", "56 13 41 42 43 44", "56 13 41 42 43 44");

    // Packed track 2 of a number that fails the Luhn check.
    row("packed track", "t2 " + number + "D29122010000073190468F", "t2 " + cut + "D********************F");
    row("packed track", "0123456789012D3456789012345 " + number + "D2913", "0123456789012D3456789012345 " + number + "D2913");
    // A track 1 that the text cuts off in its name.
    row("track 1 cut off", "%B4000001234567899^DOE/JO", "%B400000******7899^******");
    row("track 1 cut off", "%B" + number + "^", "%B" + cut + "^");
    row("track 1 cut off", "123456789012^x", "123456789012^x");
    row("track 1 cut off", "B123456789012^ABCDEFGHIJKLMNOPQRSTUVWXYZA", "B123456789012^ABCDEFGHIJKLMNOPQRSTUVWXYZA");
    // Accounts of twenty digits in groups; numbers beside them still cut.
    row("account in groups", "acc 4081 7810 0999 1002 4312 ok", "acc 4081 7810 0999 1002 4312 ok");
    row("account in groups", "acc 4081-7810-0999-1002-4312", "acc 4081-7810-0999-1002-4312");
    // Five groups whose twenty digits fail the Luhn check but whose first or
    // last sixteen pass it: a card number beside a group (an expiry, an RRN);
    // a group glued to letters is no group.
    row("account in groups", "card 4000 0012 3456 7899 2912 ok", "card 4000 00** **** 7899 2912 ok");
    row("account in groups", "RRN 1234 4000 0012 3456 7899", "RRN 1234 4000 00** **** 7899");
    row("account in groups", "id 0305e82c3301 4111 1111 1111 1111", "id 0305e82c3301 4111 11** **** 1111");
    row("account in groups", "acc 4081 7810 0999 1000 4312", "acc 4081 78** **** 1000 4312");
    row("account in groups", "4111 1111 1111 1111 2912abc", "4111 11** **** 1111 2912abc");

    // Names read by their words: a card-data word last, or followed only by
    // words of a holder or an encoding, with any head; under every separator.
    const std::vector<Named> byWords = {
        {"EncPinBlock", pinBlock, stars(16)},      {"EncryptedPinBlock", pinBlock, stars(16)},
        {"PinBlockHex", pinBlock, stars(16)},      {"pinBlockObj", pinBlock, stars(16)},
        {"CardCVV2", "456", stars(3)},             {"cvv2Code", "456", stars(3)},
        {"SecurityCode", "4567", stars(4)},        {"SECURITY CODE", "456", stars(3)},
        {"track_2", track2, stars(37)},            {"cvv_2", "456", stars(3)},
        {"PinData", "1234", stars(4)},             {"card.number", number, cut},
        {"MaskedCardPan", number, cut},            {"Track2Equivalent.Data", track2, stars(37)},
        {"IsReadTrack1", track2, stars(37)},
    };
    for (const Named& n : byWords)
        for (const char* sep : separators)
            row("name by words", std::string("x ") + n.name + sep + n.value + " y",
                std::string("x ") + n.name + sep + n.shown + " y");
    // A card-data word followed by another word names a setting; a value
    // without the shape of the name's data stays.
    const char* const settings[] = {"RecvTrackTimeout=30", "PinBlockLen=16",     "CvvRequired=1",
                                    "CvvTimeout=123",      "IsReadTrack1=1",     "TrackCount: 2",
                                    "PinPadSerial=4000001234567890", "CardCvv2=on", "Pan=12",
                                    "pinBlock=0", "Track2=30", "SecurityCode: 12345"};
    for (const char* setting : settings)
        for (const char* sep : {"", " ", ";"})
            row("name by words", std::string("x ") + setting + sep + "y", std::string("x ") + setting + sep + "y");
    row("name by words", "sPinBlock 1B7309186906432D ok", "sPinBlock " + stars(16) + " ok");
    row("name by words", "<EncPinBlock>" + pinBlock + "</EncPinBlock><PinBlockLen>16</PinBlockLen>",
        "<EncPinBlock>" + stars(16) + "</EncPinBlock><PinBlockLen>16</PinBlockLen>");

    // The PIN data of an ISO 8583 message, field 52, as dumps write it.
    for (const char* field : {"F52=", "F052=", "[052]", "[052]=", "[52]: ", "DE 52:", "DE 52: ", "DE052=", "Field 52 = "}) {
        row("field 52", std::string("x ") + field + pinBlock + " y", std::string("x ") + field + stars(16) + " y");
        row("field 52", std::string("x ") + field + cells + " y", std::string("x ") + field + starCells(cells) + " y");
    }
    row("field 52", "F2=4000001234567899 F35=" + track2 + " F52=" + pinBlock,
        "F2=400000******7899 F35=400000******7899=********************" + std::string(" F52=") + stars(16));
    for (const char* control : {"F52=1", "Line[052]=LINE THREE", "[052]=>ok", "DE 52: 0", "F53=" "7C1E4A90D3B8F265",
                                "sum52=7C1E4A90D3B8F265"})
        row("field 52", std::string("x ") + control + " y", std::string("x ") + control + " y");
    row("account in groups", "card 4111 1111 1111 1111 ok", "card 4111 11** **** 1111 ok");
    row("account in groups", "4111 1111 1111 1111 12/25 4000 0012 3456 7899", "4111 11** **** 1111 12/25 4000 00** **** 7899");
    // Keys and nonces of 32 hex characters hold no card number.
    row("hex key", "key=0123ABCD4111111111111111EF0123456789 ok", "key=0123ABCD4111111111111111EF0123456789 ok");
    row("hex key", "nonce A0B1C2D3 4111111111111111FF", "nonce A0B1C2D3 411111******1111FF");
    return rows;
}

} // namespace cardmaskforms
