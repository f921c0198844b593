/*
 * Turns text into integers and gives no value unless the whole text is a number that fits. The
 * typed readers share one template, and the count reader trims blanks first and narrows the range
 * afterwards.
 */
#include "framework/base/StrictNumber.h"

#include <charconv>
#include <system_error>

namespace basalt::base {

namespace {

template <typename T>
std::optional<T> readWhole(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    // from_chars takes a '-' for signed types: it must be followed by a digit.
    const size_t first = text.front() == '-' ? 1 : 0;
    // The size test refuses a lone "-" before text[first] is read. For an unsigned type "-5"
    // passes here, but from_chars takes no minus sign there and reports an error.
    if (first >= text.size() || text[first] < '0' || text[first] > '9')
        return std::nullopt;
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    // from_chars stops at the first byte that is no digit, so "12a" leaves ptr at 'a' and is
    // refused; ec reports a value out of range.
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

std::optional<int32_t> readStrictInt(std::string_view text) {
    return readWhole<int32_t>(text);
}

std::optional<uint32_t> readStrictUInt(std::string_view text) {
    return readWhole<uint32_t>(text);
}

std::optional<int64_t> readStrictInt64(std::string_view text) {
    return readWhole<int64_t>(text);
}

std::optional<uint64_t> readStrictUInt64(std::string_view text) {
    return readWhole<uint64_t>(text);
}

std::optional<int32_t> readStrictCount(std::string_view text) {
    const std::optional<uint32_t> v = readWhole<uint32_t>(trimStrictBlanks(text));
    // Reading as unsigned refuses a sign, and this test refuses 2147483648, which fits uint32_t
    // but not int32_t.
    if (!v || *v > static_cast<uint32_t>(INT32_MAX))
        return std::nullopt;
    return static_cast<int32_t>(*v);
}

// The result is a view into the caller's bytes and lives no longer than they do; a text of blanks
// alone becomes empty.
std::string_view trimStrictBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace basalt::base
