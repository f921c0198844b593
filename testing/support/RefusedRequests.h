// The request lines (protocol 15) that no pin-pad family may send on: lines
// that name no operation of any driver, and amounts that cannot go out.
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
    std::string line;  // protocol 15
    std::string code;  // the answer line's code
};

inline std::string refusedBinaryBytes() {
    std::string bytes;
    for (int b = 1; b <= 255; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

// Lines that name no operation of any driver, and amounts that cannot go
// out: every one is answered 985 before the pin pad. An amount that is no
// number is refused by the request line itself, with the family's code for
// a request that does not parse (parseCode).
inline std::vector<RefusedRow> refusedRows(const std::string& parseCode) {
    std::vector<RefusedRow> rows;
    for (const std::string& line :
         {std::string(""), std::string(64 * 1024, 'A'), refusedBinaryBytes(), std::string("1\t1\t10000\t25"),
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
          // receipt and register numbers past 32 bits
          std::string("1 1 10000 2147483648"), std::string("1 1 10000 4294967296"),
          std::string("1 1 10000 99999999999999999999"), std::string("99999999999 1 10000 25"),
          std::string("4294967297 1 10000 25"),
          // pieces longer than their field
          std::string("1 1 10000 25 ABCD=") + std::string(495, 'X'),
          std::string("1 2 10000 25 ") + std::string(497, '7'),
          std::string("1 2 10000 25 n ") + std::string(64, '7'),
          std::string("1 73 10000 25 e") + std::string(64 * 1024, '1')})
        rows.push_back({line, "985"});
    for (const char* amount : {"-10000", "1e5", "0x10", "+10000", "100.50"})
        rows.push_back({std::string("1 1 ") + amount + " 25", parseCode});
    return rows;
}

} // namespace pvtest
