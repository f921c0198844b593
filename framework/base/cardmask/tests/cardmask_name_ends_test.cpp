// Names read where they end inside a line: the mask passes over a name by
// its last letters, so every card-data word must still be read at the end
// of one, in each case and spelling.
#include "framework/base/GCardMask.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using basalt::base::maskCardData;

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The letters of a name apart by a separator ("c.v.v", "P_A_N").
std::string spelled(const std::string& s, char sep) {
    std::string r;
    for (char c : s) {
        if (!r.empty())
            r += sep;
        r += c;
    }
    return r;
}

struct NamedValue {
    const char* name;
    const char* value;  // of a shape only its name makes card data
};

TEST(CardMaskNameEnds, EveryCardDataWordEndsANameInALine) {
    const char* const number = "1234567890123";
    const char* const block = "7C1E4A90D3B8F265";
    const char* const track = "1234567890123=2912";
    const NamedValue rows[] = {
        {"Pan", number},          {"MaskedPan", number},    {"CardNum", number},      {"CardNo", number},
        {"PanNo", number},        {"Card_No", number},      {"Pan No", number},       {"Card2No", number},
        {"CardNumber", number},   {"MaskedNumber", number}, {"Card Number", number},  {"Pin", "1234"},
        {"Cvv", "123"},           {"Cvc", "123"},           {"Cvd", "123"},           {"Cvv2Code", "123"},
        {"SecurityCode", "123"},  {"Security Code", "123"}, {"PinBlock", block},      {"Pin Block", block},
        {"PinBlk", block},        {"Epb", block},           {"EncPinBlock", block},   {"PinBlockData", block},
        {"PinBlockValue", block}, {"PinBlockVal", block},   {"PinBlockHex", block},   {"PinBlockObj", block},
        {"PinBlockStr", block},   {"PinBlockEnc", block},   {"Trk", track},           {"Track", track},
        {"pan", number},          {"cardno", number},       {"panno", number},        {"cardnumber", number},
        {"cvv", "123"},           {"securitycode", "123"},  {"pinblock", block},      {"pinblk", block},
        {"trk", track},           {"track", track},
    };
    for (const NamedValue& r : rows) {
        for (const std::string& form : {std::string(r.name), upper(r.name)}) {
            for (const char* sign : {"=", ": ", " = "}) {
                const std::string line = "rc=0 " + form + sign + r.value + " end";
                EXPECT_EQ(maskCardData(line).find(r.value), std::string::npos) << line;
            }
        }
    }
    // A short name spelled letter by letter is read as one word.
    const NamedValue letters[] = {{"pan", number}, {"cvv", "123"}, {"cvc", "123"}, {"cvd", "123"}, {"epb", block}};
    for (const NamedValue& r : letters)
        for (const char sep : {'.', '_', '-'}) {
            const std::string line = "rc=0 " + upper(spelled(r.name, sep)) + "=" + r.value + " end";
            EXPECT_EQ(maskCardData(line).find(r.value), std::string::npos) << line;
        }
}

TEST(CardMaskNameEnds, WordsThatEndNoCardDataNameLeaveTheirValues) {
    for (const char* line : {"BatchNo=1234567890123", "ReceiptNo: 1234567890123", "STAN=1234567890123",
                             "RRN: 1234567890123", "TrxDate=1234567890123", "AuthCode: 123"})
        EXPECT_EQ(maskCardData(line), line);
}

}  // namespace
