// The request lines that no pin-pad family may send on: lines that name no
// operation of any driver, amounts that cannot go out, pieces that do not fit
// their field and lines that do not read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pvtest {

// A request a driver refuses before its pin pad: the operation code, the
// amount in minor units, and the reason given with the 985.
struct DriverRefusal {
    int32_t op;
    const char* amount;
    const char* text;
};

inline constexpr const char kRefusedNoOper[] = "Error format! Invalid operation for this device!";
inline constexpr const char kRefusedZeroAmount[] = "Error format! The amount is zero!";
inline constexpr const char kRefusedBigAmount[] = "Error format! The amount does not fit 12 digits!";
inline constexpr const char kRefusedBadAmount[] = "Error format! The amount is not a number!";

struct RefusedRow {
    std::string line;
    int32_t protocol = 15;
    // Whether the line reads: a refusal of the check of what was read, not
    // of the reader (a family's driver sees only lines that read).
    bool parses = true;
};

// The answer code of every refused row.
inline constexpr const char kRefusedCode[] = "985";

inline std::string refusedBinaryBytes() {
    std::string bytes;
    for (int b = 1; b <= 255; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

// Lines that name no operation of any driver, amounts that cannot go out,
// numbers and pieces that do not fit their field, and lines that do not
// read: every one is answered 985 before the pin pad, whatever the family.
inline std::vector<RefusedRow> refusedRows() {
    std::vector<RefusedRow> rows;
    for (const std::string& line :
         {std::string(64 * 1024, 'A'), refusedBinaryBytes(), std::string("1\t1\t10000\t25"),
          std::string("1"), std::string("abc"), std::string("1,1,10000,25"), std::string("1 -1 10000 25"),
          std::string("1 99 10000 25"), std::string("1 999 10000 25"), std::string("1 2147483648 10000 25"),
          std::string("1 4294967297 10000 25"), std::string("1 1abc 10000 25"), std::string("1 +1 10000 25"),
          std::string("1 0 10000 25"),
          // purchase, cancel, refund and cash-in without an amount they can carry
          std::string("1 1"), std::string("1 1 0 25"), std::string("1 1 000 25"), std::string("1 2 0 25"),
          std::string("1 3 0 26"), std::string("1 37 0 25"), std::string("1 1 1000000000000 25"),
          std::string("1 1 99999999999999999999 25"), std::string("1 3 184467440737095516160 26"),
          // every other operation that charges or pays out money
          std::string("1 7 0 25"), std::string("1 7"), std::string("1 9 0 25"), std::string("1 14 0 25"),
          std::string("1 14 99999999999999999999 25"), std::string("1 70 0 25"), std::string("1 71 0 26"),
          std::string("1 7 1000000000000 25"),
          std::string("1 1 ") + std::string(300, '0') + "10000 25",
          // an amount past twelve digits where the operation needs none
          std::string("1 24 1000000000000 1"),
          // receipt and register numbers past 32 bits, register numbers that
          // are no number
          std::string("1 1 10000 2147483648"), std::string("1 1 10000 4294967296"),
          std::string("1 1 10000 99999999999999999999"), std::string("99999999999 1 10000 25"),
          std::string("4294967297 1 10000 25"), std::string("-1 1 10000 25"), std::string("+25 1 10000 25"),
          // pieces longer than their field; a line cut inside a piece
          std::string("1 1 10000 25 ABCD=") + std::string(495, 'X'),
          std::string("1 2 10000 25 ") + std::string(497, '7'),
          std::string("1 2 10000 25 n ") + std::string(64, '7'),
          std::string("1 73 10000 25 e") + std::string(64 * 1024, '1'),
          std::string("1 73 10000 25 e5000 b") + std::string(600, '7'),
          std::string("1 1 10000 25 d") + std::string(33, '9'),
          // references, basket and order ids with bytes that are not printable
          std::string("1 2 10000 25 n 12345\x01\xFF" "6789"), std::string("1 2 10000 25 n 12345\x7F" "6789"),
          std::string("1 73 10000 25 e5000 b77\x01"), std::string("1 1 10000 25 d99\xC0")})
        rows.push_back({line});
    // Lines that do not read: no text, amounts and receipt numbers that are
    // no number.
    for (const std::string& line :
         {std::string(""), std::string("\r\n"), std::string("1 1 10000 x"), std::string("1 1 -10000 25"),
          std::string("1 1 1e5 25"), std::string("1 1 0x10 25"), std::string("1 1 +10000 25"),
          std::string("1 1 100.50 25"), std::string("1 1 +5 25"), std::string("1 1 5.00 25"),
          std::string("1 1 1e4 25"), std::string("1 1 10O00 25"), std::string("1 1 -100 25"),
          std::string("1 1 \xEF\xBC\x91\xEF\xBC\x90\xEF\xBC\x90 25")})
        rows.push_back({line, 15, false});
    // The currency of protocols 16 and 17: a piece that is no code of three
    // decimal digits.
    for (const int32_t protocol : {16, 17})
        for (const char* currency : {"abc", "0", "64", "-643", "64a", "6430"})
            rows.push_back({std::string("1 1 10000 25 ") + currency, protocol});
    rows.push_back({"+25 1 10000 25 643", 16});
    rows.push_back({"1 2 10000 25 643 12345\x01\xFF" "6789", 16});
    rows.push_back({"-1 1 10000 25 643", 17});
    return rows;
}

} // namespace pvtest
