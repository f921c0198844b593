// printf-style formatting that behaves as the Windows C runtime where the two
// differ: "%0<n>s" and "%0*s" pad with '0', "%C" prints the byte it is given.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace pv {

// Appends the formatted text to 'out', at most 'maxLen' characters in all.
// Returns the full length the text would have (as vsnprintf does), or -1 when
// the format cannot be used ("%n" is refused, as the Windows runtime does by
// default) or a conversion fails.
long vformatCompat(std::string& out, size_t maxLen, const char* fmt, va_list ap);
long formatCompat(std::string& out, size_t maxLen, const char* fmt, ...);

// The whole text the C library's vsnprintf makes of fmt and ap; empty for a
// null format or a failed conversion.
std::string vformatText(const char* fmt, va_list ap);

}  // namespace pv
