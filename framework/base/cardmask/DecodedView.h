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
    const std::vector<std::pair<size_t, size_t>>& decodedParts(size_t reach);
    // The parts found last.
    const std::vector<std::pair<size_t, size_t>>& decodedParts() const { return parts_; }

    // Stars in data every letter and digit of the source of each byte of the
    // view from `at` on that `masked` (those bytes of the view after the
    // mask) changed.
    void writeBack(char* data, size_t at, std::string_view masked) const;

private:
    // A decoded byte that differs from its source: its place in the view
    // and its source [from, to).
    struct Change {
        uint32_t at, from, to;
    };

    // One pass over `in`: the decoded bytes to `out` (left empty when nothing
    // changed), those that differ from their source to `changes`; whether
    // anything changed. With `near`, only escapes that read a byte listed
    // there are undone.
    static bool decodeOnce(std::string_view in, std::string& out, std::vector<Change>& changes,
                           const std::vector<Change>* near);
    // Where view byte k starts in the source (k = the view's size: the
    // source's end); every byte between two changes stands for one.
    static size_t sourceOf(const std::vector<Change>& changes, size_t k);
    // The view byte that starts at source byte p; SIZE_MAX inside a change.
    static size_t inverseOf(const std::vector<Change>& changes, size_t p);

    std::string text_;
    std::vector<Change> changes_;  // in order
    // The second round's text and changes, both rounds' changes, the parts:
    // kept with the view, so a view used again allocates nothing.
    std::string again_;
    std::vector<Change> changed_, both_;
    std::vector<std::pair<size_t, size_t>> parts_;
};

} // namespace basalt::base::cardmask
