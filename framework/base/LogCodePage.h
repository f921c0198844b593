// The log's code page, cp1251. A text a peer writes in another encoding
// (UTF-8) is re-coded before it is logged, and the one byte cp1251 leaves
// undefined never reaches a log file, so that a converter (iconv -f CP1251)
// reads every log whole.
#pragma once

#include <cstddef>
#include <string>

namespace basalt::base {

// UTF-8 text in cp1251: a character cp1251 cannot hold, and a byte that is no
// well-formed UTF-8, becomes '?'.
std::string utf8ToCp1251(const char* text, size_t length);

// The byte cp1251 leaves undefined (0x98: a raw peer byte, the middle of a
// UTF-8 letter) made '?' in place.
void keepCp1251InPlace(char* text, size_t length);

}  // namespace basalt::base
