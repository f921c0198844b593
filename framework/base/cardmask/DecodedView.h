// The text of a log line with the encodings it carries undone, and where
// each of its bytes came from, so that what a mask stars in it is starred
// in the line itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace basalt::base::cardmask {

// Whether the text holds what the view undoes: a backslash, a "%", a "&",
// a "+" or a quoted-printable "=3D".
bool holdsEncodings(const char* data, size_t length);

// The decoded text: JSON escapes ("\"", "\\", "\n", "\u003D"), read again
// once where undoing them leaves escapes; XML character and entity
// references ("&#61;", "&#x3D;", "&quot;"); URL escapes of any byte and a
// "+" between two digits; the quoted-printable "=3D". Each pass is one walk.
class DecodedView {
public:
    // Decodes [data, data + length); false when nothing in it is encoded.
    bool decode(const char* data, size_t length);

    std::string& text() { return text_; }
    const std::string& text() const { return text_; }

    // The parts of the view around what decoding changed, [from, to) each,
    // in order: `reach` bytes on either side (a card's data is shorter), out
    // to a blank or line end within as much again, those that meet joined.
    // The rest of the view is the text as it stands.
    std::vector<std::pair<size_t, size_t>> decodedParts(const char* data, size_t reach) const;

    // Stars in data every letter and digit of the source of each byte of the
    // view from `at` on that `masked` (those bytes of the view after the
    // mask) changed.
    void writeBack(char* data, size_t at, std::string_view masked) const;

private:
    // One pass over `in`: the decoded bytes to `out`, the place in `in` each
    // starts at to `at` (one more entry, the end); whether anything changed.
    static bool decodeOnce(std::string_view in, std::string& out, std::vector<uint32_t>& at);

    std::string text_;
    std::vector<uint32_t> from_;  // where decoded byte k starts in the source; from_[size] is its end
};

} // namespace basalt::base::cardmask
