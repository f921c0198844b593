// What the tests of the Ingenico driver's valid flows share: the BER items
// and numbers the scripted pin pad sends, and the start of the opening
// request of an operation.
#pragma once

#include <cstdint>
#include <string>

#include "prot/impl/pinpad/ingenico/IngTables.h"
#include "testing/ingenico_sim/IngenicoSim.h"
#include "vantor_answers_fixture.h"

namespace validflowsing {

inline std::string tagBytes(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string item(const std::string& tag, const std::string& value) {
    return tagBytes(tag) + static_cast<char>(value.size()) + value;
}

inline std::string le(uint32_t v, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

// Packed BCD of an amount in minor units, in six bytes.
inline std::string bcd(uint64_t v) {
    std::string out(6, '\0');
    for (size_t i = 6; i > 0; --i) {
        const unsigned lo = static_cast<unsigned>(v % 10);
        v /= 10;
        const unsigned hi = static_cast<unsigned>(v % 10);
        v /= 10;
        out[i - 1] = static_cast<char>((hi << 4) | lo);
    }
    return out;
}

// The start of the opening request of an operation: its four-digit code as
// class and number.
inline std::string openingOf(int32_t oper) {
    const int32_t code = prot::impl::pinpad::ingenico::findIpp320OperRow(oper)->nCode;
    return std::to_string(code / 1000) + "\x1b" + std::to_string(code % 1000) + "\x1b";
}

} // namespace validflowsing
