// A generator of card data in the forms logs meet it: a card number, a
// track 1, a track 2, a PIN block and a verification code, in every encoding
// a text carries card data in by its shape (plain, in groups, BCD cells under
// a tag, the hex or Base64 of its text, URL escapes, CDATA, an element's text
// on a line of its own) and in every notation that names what has no shape
// (names and their abbreviations, EMV tags and ISO 8583 fields as dumps
// write them); beside it ordinary numbers that must stay as they are. The
// oracle reads a masked text in every view a reader of the log could take of
// it (the text, its cells joined, its escapes, hex and Base64 runs decoded)
// and reports what of the card data is left.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace pvtest::cardforms {

inline constexpr char kPan[] = "4000001234567899";
inline constexpr char kPan19[] = "6011000990139424009";
inline constexpr char kDiscretionary[] = "29121015827364519283";
inline constexpr char kHolder[] = "SMITH/JOHN";
inline constexpr char kPinBlock[] = "7C1E4A90D3B8F265";
inline constexpr char kCvv[] = "385";
// A number that fails the Luhn check: card data only by its name.
inline constexpr char kNamedNumber[] = "4000001234567890";

inline std::string track2(const std::string& pan) { return pan + "=" + kDiscretionary; }
inline std::string packedTrack2(const std::string& pan) { return pan + "D" + kDiscretionary + "F"; }
inline std::string track1(const std::string& pan) {
    return "%B" + pan + "^" + kHolder + "^" + kDiscretionary + "?";
}

inline std::string hexOf(const std::string& bytes, const char* apart = "") {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += apart;
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// BCD digits as byte cells ("40 00 00 12 ..."), a pad "F" to a whole byte.
inline std::string bcdCells(std::string digits) {
    if (digits.size() % 2 != 0)
        digits += 'F';
    std::string out;
    for (size_t k = 0; k < digits.size(); k += 2) {
        if (!out.empty())
            out += ' ';
        out += digits.substr(k, 2);
    }
    return out;
}

inline std::string base64Of(const std::string& bytes) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t k = 0;
    for (; k + 2 < bytes.size(); k += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[k]) << 16 | static_cast<unsigned char>(bytes[k + 1]) << 8 |
                           static_cast<unsigned char>(bytes[k + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out += table[(v >> s) & 63];
    }
    if (k < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[k]) << 16;
        if (k + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[k + 1]) << 8;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += k + 1 < bytes.size() ? table[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// URL escapes of everything but letters and digits.
inline std::string urlOf(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            out += static_cast<char>(c);
        else
            out += "%" + hexOf(std::string(1, static_cast<char>(c)));
    }
    return out;
}

// The rule of the mask that finds a form by its shape or name: the decoded
// view (escapes and references), a card number as a run of digits, one in
// groups, track data, a tag's value in cells or a hex word, the hex or
// Base64 of a text, a value under a card-data name.
enum class Rule { Decoded, Number, Grouped, Track, TagValue, EncodedWord, Named };

struct Form {
    std::string what;
    std::string text;
    Rule rule;
};

// A text written as the contents of a JSON string: quotes and backslashes
// escaped.
inline std::string jsonEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// Every sign and blank of a text as an XML character reference ("&#61;").
inline std::string xmlRefsOf(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            out += static_cast<char>(c);
        else
            out += "&#" + std::to_string(c) + ";";
    }
    return out;
}

// Groups of a number of four digits, one separator between each two.
inline std::string groupsOf(const std::string& number, const std::string& apart) {
    std::string out;
    for (size_t k = 0; k < number.size(); k += 4)
        out += (k == 0 ? "" : apart) + number.substr(k, 4);
    return out;
}

// The forms card data is found in by its shape, no name needed.
inline std::vector<Form> shapeForms() {
    std::vector<Form> out;
    auto add = [&](const std::string& what, const std::string& text, Rule rule) { out.push_back({what, text, rule}); };
    const std::string pans[] = {kPan, kPan19};
    for (const std::string& pan : pans) {
        const std::string datas[] = {pan, track2(pan), ";" + track2(pan) + "?", packedTrack2(pan), track1(pan)};
        for (const std::string& d : datas) {
            const Rule plain = d == pan ? Rule::Number : Rule::Track;
            add("text", "Answer data " + d + " end", plain);
            add("hex of the text", "Data=" + hexOf(d) + " end", Rule::EncodedWord);
            add("hex cells of the text", "RX: " + hexOf(d, " ") + " end", Rule::EncodedWord);
            add("Base64 of the text", "Data=" + base64Of(d) + " end", Rule::EncodedWord);
            add("URL-encoded", "GET /relay?x=" + urlOf(d) + "&y=1", Rule::Decoded);
            add("CDATA", "<Data><![CDATA[" + d + "]]></Data>", plain);
            add("pretty-printed element", "<Answer>\r\n  <Data>\r\n    " + d + "\r\n  </Data>\r\n</Answer>", plain);
            add("JSON string", "{\"data\":\"" + d + "\"}", plain);
        }
        std::string grouped;
        for (size_t k = 0; k < pan.size(); k += 4)
            grouped += (k == 0 ? "" : " ") + pan.substr(k, 4);
        add("in groups", "Card " + grouped + " ok", Rule::Grouped);
        add("in groups after an amount", "Amount=8040216 " + grouped, Rule::Grouped);
        add("BCD cells", "cells " + bcdCells(pan) + " end", Rule::TagValue);
        const std::string len = hexOf(std::string(1, static_cast<char>((pan.size() + 1) / 2)));
        add("tag 5A cells", "5A " + len + " " + bcdCells(pan), Rule::TagValue);
        std::string bcd = pan.size() % 2 != 0 ? pan + "F" : pan;
        add("tag 5A word", "tags 5A" + len + bcd + " ok", Rule::TagValue);
        const std::string t2 = (pan + "D" + kDiscretionary).substr(0, 37);  // a track 2 has 37 characters at most
        const std::string t2len = hexOf(std::string(1, static_cast<char>((t2.size() + 1) / 2)));
        add("tag 57 cells", "57 " + t2len + " " + bcdCells(t2), Rule::TagValue);
        add("tag 9F6B cells", "9F 6B " + t2len + " " + bcdCells(t2), Rule::TagValue);
        add("tag 9F6B word before cells", "9F6B " + t2len + " " + bcdCells(t2), Rule::TagValue);
        add("tag 57 after another element",
            "9F02 06 00 00 00 01 00 00 57 " + t2len + " " + bcdCells(t2), Rule::TagValue);
    }
    return out;
}

// The notations that name what has no shape of its own: a PIN block, a
// verification code, a number that fails the Luhn check (and its tracks).
inline std::vector<Form> namedForms() {
    std::vector<Form> out;
    auto add = [&](const std::string& what, const std::string& text) { out.push_back({what, text, Rule::Named}); };
    const std::string pb = kPinBlock, fn = kNamedNumber;
    struct Named {
        std::vector<const char*> names;
        std::string value;
    };
    const Named named[] = {
        {{"PinBlock", "EPB", "PinBlk", "PINBLK", "PinData", "PinBlockEnc", "PIN BLOCK", "sPinBlock"}, pb},
        {{"Cvv2", "CVV", "CVC2", "cvc"}, kCvv},
        {{"CardNum", "PANNO", "PAN", "CardNumber", "cardNo"}, fn},
        {{"TRK2", "Track2"}, track2(fn)},
        {{"TRK1", "Track1"}, track1(fn)},
    };
    for (const Named& n : named) {
        for (const char* name : n.names) {
            const std::string nm = name, v = n.value;
            add(nm + "=", "Answer " + nm + "=" + v + " RC=00");
            add(nm + ":", "Answer " + nm + ": " + v + " RC=00");
            add(nm + " blank", "Answer " + nm + " " + v + " RC=00");
            if (nm.find(' ') == std::string::npos) {
                add("<" + nm + ">", "<" + nm + ">" + v + "</" + nm + ">");
                add("<" + nm + "> CDATA", "<" + nm + "><![CDATA[" + v + "]]></" + nm + ">");
                add("<" + nm + "> pretty", "<" + nm + ">\r\n    " + v + "\r\n</" + nm + ">");
            }
            add("\"" + nm + "\"", "{\"" + nm + "\":\"" + v + "\"}");
        }
    }
    const std::string pbCells = hexOf(std::string("\x7C\x1E\x4A\x90\xD3\xB8\xF2\x65", 8), " ");
    const std::string pinNotations[] = {
        "99 08 " + pbCells,
        "9F02 06 00 00 00 01 00 00 99 08 " + pbCells,
        "9908" + pb,
        "tag=99 len=08 val=" + pb,
        "[99] " + pb,
        "Tag 99: " + pb,
        "F52=" + pb,
        "[052]" + pb,
        "DE 52: " + pb,
        "Field 52 = " + pb,
        "<field id=\"52\" value=\"" + pb + "\"/>",
        "Field 052 (LLVAR): " + pb,
    };
    for (const std::string& t : pinNotations)
        add("PIN data: " + t.substr(0, 12), "ISO " + t + " end");
    const std::string numberNotations[] = {
        "Tag 5A: " + fn,
        "5A 08 " + bcdCells(fn),
        "F2=" + fn,
        "[002]" + fn,
        "DE 2: " + fn,
        "Field 2 = " + fn,
        "<field id=\"2\" value=\"" + fn + "\"/>",
        "Field 002 (LLVAR): " + fn,
        "F35=" + track2(fn),
        "DE 35: " + track2(fn),
        "[035]" + track2(fn),
        "F45=" + track1(fn),
        "Tag 57: " + packedTrack2(fn),
    };
    for (const std::string& t : numberNotations)
        add("number field: " + t.substr(0, 12), "ISO " + t + " end");
    return out;
}

// Card data behind the encodings a text carries it in (JSON escapes, once
// and twice, XML character references, percent-encoding, quoted-printable)
// and in the notations and groupings pin pads and hosts write it in.
inline std::vector<Form> encodedForms() {
    std::vector<Form> out;
    auto add = [&](const std::string& what, const std::string& text, Rule rule) { out.push_back({what, text, rule}); };
    const std::string pan = kPan, pb = kPinBlock, t2 = track2(pan);
    const std::string fieldXml = "<field id=\"52\" value=\"" + pb + "\"/>";
    add("XML in a JSON string", "{\"iso\":\"" + jsonEscaped(fieldXml) + "\"}", Rule::Decoded);
    add("JSON escaped twice",
        "{\"log\":\"" + jsonEscaped(jsonEscaped("{\"pinBlock\":\"" + pb + "\"}")) + "\"}", Rule::Decoded);
    add("name after an escaped line end",
        "{\"log\":\"rc=00\\npinBlock=" + pb + "\\ncvv2=" + kCvv + "\"}", Rule::Decoded);
    add("JSON escape of the sign", "{\"t\":\"PinBlock\\u003D" + pb + " Cvv2\\u003d" + kCvv + "\"}", Rule::Decoded);
    add("JSON escape of a track's sign", "{\"t\":\"" + pan + "\\u003D" + kDiscretionary + "\"}", Rule::Decoded);
    add("XML character references", "<Data>PinBlock&#61;" + pb + " " + xmlRefsOf(t2) + "</Data>", Rule::Decoded);
    add("XML hex character reference",
        "<Data>Cvv2&#x3D;" + std::string(kCvv) + " " + pan + "&#x3d;" + kDiscretionary + "</Data>", Rule::Decoded);
    add("percent-encoding of every character", "GET /pay?pinBlock%3D" + pb + "%26track2%3D" + urlOf(t2), Rule::Decoded);
    add("percent-encoding of digits", "q=%34%30%30%30%30%30%31%32%33%34%35%36%37%38%39%39&x=1", Rule::Decoded);
    add("plus between groups", "card=" + groupsOf(pan, "+") + "&x=1", Rule::Decoded);
    add("quoted-printable", "PinBlock=3D" + pb + " Track2=3D" + pan + "=3D" + kDiscretionary, Rule::Decoded);
    for (const char* apart : {"_", ".", "/", "\t", "  "})
        add(std::string("groups apart by \"") + apart + "\"", "Card " + groupsOf(pan, apart) + " ok", Rule::Grouped);
    add("expiry before groups", "exp 3103 " + groupsOf(pan, " "), Rule::Grouped);
    add("shorter number before groups", "inv 4711 " + groupsOf(pan, " ") + " ok", Rule::Grouped);
    add("after an address and port", "host 127.0.0.1:5000 " + groupsOf(pan, " "), Rule::Grouped);
    add("after another element's closing tag", "<TID>20450001</TID> " + pan, Rule::Number);
    add("track 2 apart by |", "T2 " + pan + "|" + kDiscretionary + " end", Rule::Track);
    add("track 2 apart by ^", "T2 " + pan + "^" + kDiscretionary + " end", Rule::Track);
    const std::string t2d = (pan + "D" + kDiscretionary).substr(0, 37);
    const std::string t2len = hexOf(std::string(1, static_cast<char>((t2d.size() + 1) / 2)));
    add("track 2 in hex cells after an unlisted tag", "DF 81 55 " + t2len + " " + bcdCells(t2d), Rule::TagValue);
    const std::string t2hex = t2d.size() % 2 ? t2d + "F" : t2d;
    add("track 2 in a hex run after an unlisted tag", "data DF8155" + t2len + t2hex + " end", Rule::TagValue);
    add("track 2 glued in a hex run", "data 9F0206000000010000DF8155" + t2len + t2hex + " end", Rule::TagValue);
    const std::string discLen = hexOf(std::string(1, static_cast<char>(sizeof kDiscretionary / 2)));
    add("tag 9F20 cells", "9F 20 " + discLen + " " + bcdCells(kDiscretionary), Rule::TagValue);
    add("tag 9F20 word", "tags 9F20" + discLen + kDiscretionary + " ok", Rule::TagValue);
    const std::string discText = hexOf(std::string(1, static_cast<char>(sizeof kDiscretionary - 1)));
    add("tag 9F1F cells", "9F 1F " + discText + " " + hexOf(kDiscretionary, " "), Rule::TagValue);
    add("tag 9F1F word", "tags 9F1F" + discText + hexOf(kDiscretionary) + " ok", Rule::TagValue);
    add("Base64 track under track_2", "track_2=" + base64Of(track2(kNamedNumber)) + " end", Rule::EncodedWord);
    add("Base64 track under Track2Str",
        "{\"Track2Str\":\"" + base64Of(track2(kNamedNumber)) + "\"}", Rule::EncodedWord);
    add("field 52 as 052:", "052: " + pb, Rule::Named);
    add("field 52 as F52 len= val=", "F52 len=16 val=" + pb, Rule::Named);
    add("tag 99 as T L V", "T99 L08 V" + pb + " T9F02 L06 V000000010000", Rule::Named);
    return out;
}

inline std::vector<Form> cardForms() {
    std::vector<Form> all = shapeForms();
    for (Form& f : namedForms())
        all.push_back(std::move(f));
    for (Form& f : encodedForms())
        all.push_back(std::move(f));
    return all;
}

inline bool luhn(const std::string& digits) {
    int sum = 0;
    bool twice = false;
    for (size_t i = digits.size(); i-- > 0;) {
        int d = digits[i] - '0';
        if (twice && (d *= 2) > 9)
            d -= 9;
        sum += d;
        twice = !twice;
    }
    return sum % 10 == 0;
}

// A number with the digit after it that makes it pass the Luhn check.
inline std::string luhnPassing(const std::string& head) {
    for (char c = '0'; c <= '9'; ++c)
        if (luhn(head + c))
            return head + c;
    return head;
}

// A date and time "yyyyMMddhhmmss" that passes the Luhn check.
inline std::string luhnStamp() {
    for (int s = 10; s < 60; ++s) {
        const std::string t = "202403071020" + std::to_string(s);
        if (luhn(t))
            return t;
    }
    return "20240307102030";
}

// Texts of ordinary numbers, options and binary-looking data that hold no
// card data and must reach the log as they are.
inline std::vector<std::string> controlTexts() {
    const std::string mid = luhnPassing("12345678901234"), stamp = luhnStamp();
    return {
        "Amount=000000012345 Currency=643",
        "Amount=0000000012349",
        "Sum: 1234567 RUB",
        "RRN=123456789012 STAN=000123",
        "<RRN>123456789012</RRN>",
        "TID=10000001 MID=" + mid,
        "MerchantId: " + mid,
        "<MID>" + mid + "</MID>",
        "TerminalId " + luhnPassing("1000000100000"),
        "INN=7707083893 INN 500100732259",
        "Stamp=" + stamp + " at " + stamp,
        "ReceiptNo=" + luhnPassing("00000000012345"),
        "GUID 3F2504E0-4F89-11D3-9A0C-0305E82C3301",
        "MAC=7C1E4A90D3B8F26A key 0123456789ABCDEF0123456789ABCDEF",
        "MAC = 7C 1E 4A 90 D3 B8 F2 65",
        "IsReadTrack1=1 RecvTrackTimeout=30 PinBlockLen=16 CvvRequired=1 UseEPB=0",
        "PinPadId=12 TrackingId=4567 CardReadTimeout=60000 PinEntryTimeout 30",
        "F2=1 DE 52: 0 Field 2 = 1 [002]1 Tag 99: 0",
        "9F02 06 00 00 00 01 00 00 5F 2A 02 06 43 9A 03 24 03 07",
        "rows 99 00 12 34 99 05 01 02 03",
        "Session 00042: amount=1234567 kop, rc=000 <Status>OK</Status>",
        "RecvTrackTimeout=30 PinBlockLen=16 CvvRequired=1 TID=10000001;MID=123456789012345",
        "count 1234 5678 9012 3456 7890",
        // EMV amounts whose tag and length with the value pass the Luhn check.
        "9F02 06 00 00 00 57 06 65",
        "9F0206000037900091",
        "TLV 9F0206000000570665 9F03 06 00 00 00 37 90 09",
        // The same after a length prefix, a frame's header, a template whose
        // length is not that of its items.
        "00 09 9F 02 06 00 00 00 57 06 65",
        "02 00 09 9F 02 06 00 00 00 57 06 65",
        "77 0B 9F 02 06 00 00 00 57 06 65",
        "FRAME 00099F0206000000570665",
        // IBANs, written whole and in groups.
        "IBAN NL98WEST17336420448499",
        "IBAN DE32 5398 8983 7586 2281 22",
        "<Iban>NL98 WEST 1733 6420 4484 99</Iban>",
        // A merchant number that passes the Luhn check, under its names.
        "MerchantNo=" + luhnPassing("780000123456678") + " TerminalNo=" + luhnPassing("100000010000000"),
        // An address and port.
        "connect 127.0.0.1:5000 ok, 10.0.0.12:44300",
    };
}

// Random binary frames without card data.
inline std::vector<std::string> randomFrames(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> out;
    for (size_t k = 0; k < count; ++k) {
        std::string f(8 + rng() % 120, '\0');
        for (char& c : f)
            c = static_cast<char>(rng() & 0xFF);
        out.push_back(std::move(f));
    }
    return out;
}

// What of the card data a masked text must not show: every six-digit window
// of a number's hidden middle, every six characters of a track's data after
// the number and of its holder's name, of a PIN block, the verification code.
inline std::vector<std::string> forbiddenWindows() {
    std::vector<std::string> out;
    auto windows = [&](const std::string& s, size_t n) {
        for (size_t k = 0; k + n <= s.size(); ++k)
            out.push_back(s.substr(k, n));
    };
    for (const std::string& pan : {std::string(kPan), std::string(kPan19), std::string(kNamedNumber)})
        windows(pan.substr(6, pan.size() - 10), 6);
    windows(kDiscretionary, 6);
    windows(kHolder, 6);
    windows(kPinBlock, 6);
    std::string lower = kPinBlock;
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'F' ? c + 32 : c);
    windows(lower, 6);
    out.push_back(kCvv);
    return out;
}

inline int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))
        return (c | 0x20) - 'a' + 10;
    return -1;
}

// The views a reader may take of a text: as it stands, its blanks taken out
// (cells and groups joined), its URL escapes decoded, its runs of hex (a
// star for a hidden character) and of Base64 decoded at both alignments.
inline std::vector<std::string> viewsOf(const std::string& text) {
    std::vector<std::string> views = {text};
    std::string joined;
    for (char c : text)
        if (c != ' ')
            joined += c;
    views.push_back(joined);
    std::string url;
    for (size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '%' && k + 2 < text.size() && hexValue(text[k + 1]) >= 0 && hexValue(text[k + 2]) >= 0) {
            url += static_cast<char>(hexValue(text[k + 1]) * 16 + hexValue(text[k + 2]));
            k += 2;
        } else {
            url += text[k];
        }
    }
    views.push_back(url);
    for (const std::string& v : {joined, url}) {
        for (size_t k = 0; k < v.size();) {
            size_t e = k;
            while (e < v.size() && (hexValue(v[e]) >= 0 || v[e] == '*'))
                ++e;
            for (size_t shift = 0; shift < 2 && e - k >= 8; ++shift) {
                std::string bytes;
                for (size_t p = k + shift; p + 1 < e; p += 2)
                    bytes += v[p] == '*' || v[p + 1] == '*'
                                 ? '*'
                                 : static_cast<char>(hexValue(v[p]) * 16 + hexValue(v[p + 1]));
                views.push_back(bytes);
            }
            k = e > k ? e : k + 1;
        }
    }
    auto b64 = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return c == '*' ? 0 : -1;
    };
    for (size_t k = 0; k < text.size();) {
        size_t e = k;
        while (e < text.size() && b64(text[e]) >= 0)
            ++e;
        for (size_t shift = 0; shift < 4 && e - k >= 8; ++shift) {
            std::string bytes;
            unsigned bits = 0;
            int have = 0;
            for (size_t p = k + shift; p < e; ++p) {
                bits = bits << 6 | static_cast<unsigned>(b64(text[p]));
                if ((have += 6) >= 8)
                    bytes += static_cast<char>((bits >> (have -= 8)) & 0xFF);
            }
            views.push_back(bytes);
        }
        k = e > k ? e : k + 1;
    }
    return views;
}

// The first piece of card data a masked text shows, or "".
inline std::string cardDataLeft(const std::string& masked) {
    static const std::vector<std::string> forbidden = forbiddenWindows();
    for (const std::string& view : viewsOf(masked))
        for (const std::string& w : forbidden)
            if (view.find(w) != std::string::npos)
                return w;
    return "";
}

}  // namespace pvtest::cardforms
