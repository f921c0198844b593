// Card numbers written in a card's grouping: groups of four with a last
// group of one to four digits (4-4-4-1 to 4-4-4-4-3), or 4-6-4 and 4-6-5,
// split by one separator kind throughout.
#pragma once

#include "framework/base/cardmask/CardDigits.h"

#include <cstddef>
#include <vector>

namespace basalt::base::cardmask {

// The digits of a grouped card number a log may not show: from its seventh
// digit to the fifth from its end (inclusive).
struct DigitCut {
    size_t from, to;
};

// Whether data[p] may open a group separator (the first walk's class).
inline bool isGroupSeparatorChar(char c) {
    return c == ' ' || c == '-' || c == '_' || c == '.' || c == '/' || c == '\t';
}

// The length of the group separator at data[p] between two digits: one
// blank, dash, underscore, dot, slash or tab, or two blanks; 0 for none.
inline size_t groupSeparatorAt(const char* data, size_t p, size_t length) {
    if (p == 0 || p + 1 >= length || !isDigit(data[p - 1]) || !isGroupSeparatorChar(data[p]))
        return 0;
    if (isDigit(data[p + 1]))
        return 1;
    return data[p] == ' ' && data[p + 1] == ' ' && p + 2 < length && isDigit(data[p + 2]) ? 2 : 0;
}

// The card numbers in the run of groups that the separator at `sep` follows:
// each part of consecutive groups of a card's grouping that passes the Luhn
// check and reads as no date and time. Groups that dashes join are one
// number (a GUID holds none); a group glued to a hex letter is a piece of a
// hex word; the first group of a run glued to another word by a sign
// ("127.0.0.1:5000") opens no number; an IBAN's groups hold none. The cuts go
// to `cuts`; the end of the run.
size_t findGroupedNumbers(const char* data, size_t length, size_t sep, std::vector<DigitCut>& cuts);

// Whether the digits at data[i, end) stand in an IBAN written as one word
// ("NL98WEST17336420448499").
bool inIbanWord(const char* data, size_t i, size_t end, size_t length);

} // namespace basalt::base::cardmask
