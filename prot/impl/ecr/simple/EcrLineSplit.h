// Splitting of a request line at single blanks, for the line readers.
#pragma once

#include <cstddef>
#include <vector>

#include "framework/base/string_new.h"

namespace prot::impl::ecr::simple {

struct StEcrLinePiece {
    basalt::base::string_new<char> sText;
    size_t nOffset;  // where the piece starts in the line
};

// The pieces between single blanks; two blanks in a row give an empty piece.
// Pieces hold no blanks, so trimming them of blanks changes nothing.
inline std::vector<StEcrLinePiece> splitEcrLine(const basalt::base::string_new<char>& line) {
    std::vector<StEcrLinePiece> pieces;
    size_t start = 0;
    for (;;) {
        const size_t blank = line.find(' ', start);
        const size_t end = blank == basalt::base::string_new<char>::npos ? line.size() : blank;
        pieces.push_back({basalt::base::string_new<char>(line, start, end - start), start});
        if (blank == basalt::base::string_new<char>::npos) {
            break;
        }
        start = blank + 1;
    }
    return pieces;
}

} // namespace prot::impl::ecr::simple
