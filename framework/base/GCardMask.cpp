// The card mask: the first walk, the decoded view and the rules in their
// order over a text, and the entries callers use.
#include "framework/base/GCardMask.h"
#include "framework/base/cardmask/MaskRules.h"
#include "framework/base/cardmask/DecodedView.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace basalt::base {

using namespace cardmask;

void starCardField(char* data, size_t length, size_t head, size_t tail, char mask) {
    if (data == nullptr || length <= head || length - head <= tail)
        return;
    for (size_t i = head; i < length - tail; ++i)
        data[i] = mask;
}

std::string maskCardField(std::string_view field, size_t head, size_t tail) {
    std::string copy(field);
    starCardField(copy.data(), copy.size(), head, tail);
    return copy;
}

namespace {

// Whether a "=" of the text opens a quoted-printable "=3D".
bool holdsQuotedSign(const char* data, size_t length) {
    for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '=', data + length - p))) != nullptr; ++p)
        if (p + 2 < data + length && p[1] == '3' && (p[2] | 0x20) == 'd')
            return true;
    return false;
}

// The passes over a text as it stands.
void maskTextAsItStands(char* data, size_t length, const LineMap& map, const LineSurvey& survey) {
    GroupedNumbers grouped;
    bool starred = maskNumbersAndTracks(data, length, &grouped, map);
    if (!grouped.cuts.empty()) {
        // Numbers in groups are cut after the rest.
        for (const GroupedCut& cut : grouped.cuts) {
            // Digits have the hex values below 10; a cut of hex takes the letters too.
            const unsigned below = cut.hex ? 16 : 10;
            for (size_t p = cut.from; p <= cut.to; ++p)
                if (kHexValues.of[static_cast<unsigned char>(data[p])] < below)
                    data[p] = '*';
        }
        // A group cut that way reads as a cut card number: track data after
        // it is starred as behind any such number.
        maskNumbersAndTracks(data, length, nullptr, map);
        starred = true;
    }
    maskNamedValues(data, length, map.words != 0 && (!starred || starsStayInMap(data, length, map)) ? &map : nullptr);
    if (survey.tagLengthValue)
        maskTagLengthValues(data, length);
    if (survey.encodedWord)
        maskEncodedWords(data, length, map);
}

void maskText(char* data, size_t length, bool mapped, bool decode = true) {
    if (data == nullptr)
        return;
    // A text of words without digits ("[open]:Enter!") leaves the mask here:
    // every card number, track, code and nearly every PIN block has a digit,
    // and what has none is a word of sixteen hex or Base64 characters.
    LineMap map;
    const LineSurvey survey(data, length, map, mapped);
    if (!survey.digit && !survey.longWord)
        return;
    if (!decode || !(survey.percent || (survey.quotedSign && holdsQuotedSign(data, length)))) {
        maskTextAsItStands(data, length, map, survey);
        return;
    }
    // The text with its escapes and references undone, read off the clear
    // text and masked after it; what the mask changes there is starred here.
    // Its buffers live as long as the call: an object a thread keeps with a
    // destructor would hold the library loaded until that thread ends.
    cardmask::DecodedView view;
    const bool decoded = view.decode(data, length);
    // Only the parts around what decoding changed read differently in the
    // view: each is masked as a text of its own.
    if (decoded)
        view.decodedParts(96);
    maskTextAsItStands(data, length, map, survey);
    if (decoded) {
        std::string masked;
        for (const auto& [from, to] : view.decodedParts()) {
            masked.assign(view.text(), from, to - from);
            maskText(masked.data(), masked.size(), mapped, false);
            view.writeBack(data, from, masked);
        }
    }
}

} // namespace

void maskCardDataInPlace(char* data, size_t length) {
    maskText(data, length, true);
}

void maskCardDataInPlaceUnmapped(char* data, size_t length) {
    maskText(data, length, false);
}

void maskCardBytesInPlace(void* bytes, size_t length) {
    if (bytes == nullptr)
        return;
    unsigned char* data = static_cast<unsigned char*>(bytes);
    // Decided on the clear bytes, hidden after.
    std::vector<std::pair<size_t, size_t>> hidden;  // bytes [from, to]
    tagBytesToHide(data, length, hidden);
    if (hidden.empty()) {
        maskCardDataInPlace(static_cast<char*>(bytes), length);
        return;
    }
    // A hidden value that ends inside a number of the text ("99 08 1C 1C
    // 34 30 ...") leaves the rest of it no number: the text is masked on the
    // clear bytes too, and a byte either masking changed is starred.
    std::string clear(static_cast<const char*>(bytes), length);
    maskCardDataInPlace(clear.data(), length);
    for (const auto& [from, to] : hidden)
        std::memset(data + from, '*', to - from + 1);
    maskCardDataInPlace(static_cast<char*>(bytes), length);
    for (size_t k = 0; k < length; ++k)
        if (clear[k] == '*')
            data[k] = '*';
}

std::string maskCardData(std::string_view data) {
    std::string copy(data);
    maskCardDataInPlace(copy.data(), copy.size());
    return copy;
}

void maskCardDataInto(std::string& out, std::string_view data) {
    out.assign(data.data(), data.size());
    maskCardDataInPlace(out.data(), out.size());
}

CardDataName cardDataNameOf(std::string_view name) {
    return publicKind(kindOfName(name));
}

std::string maskNamedValue(std::string_view name, std::string_view value) {
    std::string copy(value);
    const NameKind kind = kindOfName(name);
    if (kind == NameKind::None)
        maskCardDataInPlace(copy.data(), copy.size());
    else
        maskValueAt(copy.data(), 0, copy.size(), kind);
    return copy;
}

std::string maskCardDataInJson(std::string_view json) {
    std::string copy(json);
    char* data = copy.data();
    const size_t length = copy.size();
    size_t i = 0;
    while (i < length) {
        if (data[i] != '"') {
            ++i;
            continue;
        }
        const size_t nameEnd = jsonStringEnd(data, length, i);
        size_t at = nameEnd + 1;
        while (at < length && isBlank(data[at]))
            ++at;
        if (at >= length || data[at] != ':') {
            // A string value, not a member name.
            i = nameEnd + 1;
            continue;
        }
        const NameKind kind = kindOfName(std::string_view(data + i + 1, nameEnd - i - 1));
        ++at;
        while (at < length && isBlank(data[at]))
            ++at;
        if (at < length && (data[at] == '[' || data[at] == '{')) {
            // The elements hold what the name says; the member names inside
            // are looked at as the scan goes on.
            if (kind != NameKind::None)
                maskJsonValueAt(data, length, at, kind);
            i = at + 1;
            continue;
        }
        if (kind != NameKind::None)
            i = maskJsonValueAt(data, length, at, kind);
        else
            i = at < length && data[at] == '"' ? jsonStringEnd(data, length, at) + 1 : at + 1;
    }
    maskCardDataInPlace(data, length);
    return copy;
}

} // namespace basalt::base
