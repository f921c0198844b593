/*
 * Makes starred copies of Unipos messages and values for the log; the caller's data is never
 * changed. A frame is reduced to its body, the body is walked record by record to star the hidden
 * fields, and the framework's card mask then runs over the result. Starring overwrites bytes in
 * place, so lengths and positions stay the same, and the frame function relies on this when it
 * copies the body back.
 */
#include "prot/impl/pinpad/unipos/UniFldMask.h"

#include <cstring>

#include "framework/base/GCardMask.h"
#include "prot/impl/pinpad/unipos/UniposTables.h"

namespace prot::impl::pinpad::unipos {

// A field added here is starred by maskUniBody, and so in whole frames too.
bool isUniHiddenFld(int32_t id) {
    return id == enUniFldId10Pan || id == enUniFldId70DataCryptogram || id == enUniFldId86DopTrData;
}

std::string maskUniBody(const void* body, int length) {
    if (body == nullptr || length <= 0)
        return std::string();
    std::string copy(static_cast<const char*>(body), static_cast<size_t>(length));
    const size_t end = copy.size();
    size_t pos = 0;
    while (pos < end) {
        const int32_t id = static_cast<unsigned char>(copy[pos]);
        // A record needs an id byte and two length bytes. A shorter tail ends the walk and gets
        // only the card mask below.
        if (end - pos < 3)
            break;
        // The low byte comes first: 0A 03 00 31 32 33 is field 10 with length 3, and its last
        // three bytes become "***".
        const size_t n = static_cast<unsigned char>(copy[pos + 1]) | (static_cast<unsigned char>(copy[pos + 2]) << 8);
        pos += 3;
        const size_t take = (n == 0xFFFF || n > end - pos) ? end - pos : n;
        if (isUniHiddenFld(id))
            std::memset(copy.data() + pos, '*', take);
        pos += take;
    }
    basalt::base::maskCardDataInPlace(copy.data(), copy.size());
    return copy;
}

std::string maskUniFrame(const void* frame, int length) {
    if (frame == nullptr || length <= 0)
        return std::string();
    std::string copy(static_cast<const char*>(frame), static_cast<size_t>(length));
    // Too short to hold a length, so there is no body to walk.
    if (copy.size() < 3) {
        basalt::base::maskCardDataInPlace(copy.data(), copy.size());
        return copy;
    }
    // The stated length is cut to what follows the header: 20 stated in a 10-byte frame gives 7.
    size_t n = static_cast<unsigned char>(copy[1]) | (static_cast<unsigned char>(copy[2]) << 8);
    if (n > copy.size() - 3)
        n = copy.size() - 3;
    const std::string body = maskUniBody(copy.data() + 3, static_cast<int>(n));
    std::memcpy(copy.data() + 3, body.data(), body.size());
    basalt::base::maskCardDataInPlace(copy.data(), copy.size());
    return copy;
}

std::string maskUniPan(std::string_view pan) {
    std::string copy = basalt::base::maskCardData(pan);
    // Six and four characters are kept, so a text of ten or fewer would have nothing left to star.
    if (copy.size() > 10 && copy == pan) {
        // Not recognised as a card number: still keep only the ends.
        basalt::base::starCardField(copy.data(), copy.size(), 6, 4);
    }
    return copy;
}

std::string maskUniText(std::string_view text) {
    return basalt::base::maskCardData(text);
}

std::string maskUniHexText(std::string_view hex) {
    std::string shown = basalt::base::maskCardData(hex);
    // An odd digit count, or a non-hex character further down, cannot be turned into bytes; the
    // text masked as it stands is then the answer.
    if (hex.size() % 2 != 0)
        return shown;
    std::string bytes(hex.size() / 2, '\0');
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int hi = digit(hex[2 * i]);
        const int lo = digit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return shown;
        bytes[i] = static_cast<char>((hi << 4) | lo);
    }
    const std::string masked = basalt::base::maskCardData(bytes);
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < masked.size(); ++i) {
        // Only bytes the mask changed are written back, two digits each, so digits already starred
        // in the text stay starred. "34" for a masked '4' becomes "2A". Comparing by index needs a
        // mask that keeps the length.
        if (masked[i] != bytes[i]) {
            shown[2 * i] = kHex[(static_cast<unsigned char>(masked[i]) >> 4) & 0xF];
            shown[2 * i + 1] = kHex[static_cast<unsigned char>(masked[i]) & 0xF];
        }
    }
    return shown;
}

} // namespace prot::impl::pinpad::unipos
