// A hand-written ISO 8583 codec of the library's wire form, the peer that the
// codec's tests and benchmark compare with: the 4-character type id, the
// 8-byte primary bit map, then the announced fields by ascending number;
// a fixed field is its bytes, a variable one 2 or 3 ASCII digits of its
// length (3 when its maximum passes 99) and then the bytes. No heap objects.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace pvtest::iso8583 {

struct FieldForm {
    int16_t size;   // bytes of a fixed field; the maximum of a variable one
    int8_t digits;  // length digits: 0 for a fixed field, 2 or 3
};

// The wire form of fields 0 to 64.
inline constexpr FieldForm kForms[65] = {
    {4, 0},  {8, 0},   {19, 2},  {6, 0},  {12, 0},  {13, 0},  {0, 0},  {10, 0},  {0, 0},   {0, 0},   // 0-9
    {0, 0},  {6, 0},   {12, 0},  {4, 0},  {6, 0},   {6, 0},   {0, 0},  {0, 0},   {0, 0},   {0, 0},   // 10-19
    {0, 0},  {0, 0},   {3, 0},   {0, 0},  {3, 0},   {2, 0},   {0, 0},  {0, 0},   {0, 0},   {9, 0},   // 20-29
    {13, 0}, {0, 0},   {0, 0},   {0, 0},  {0, 0},   {37, 2},  {0, 0},  {12, 0},  {6, 0},   {3, 0},   // 30-39
    {0, 0},  {8, 0},   {15, 0},  {0, 0},  {99, 2},  {0, 0},   {999, 3}, {0, 0},  {999, 3}, {3, 0},   // 40-49
    {0, 0},  {0, 0},   {8, 0},   {16, 2}, {120, 3}, {255, 3}, {0, 0},  {0, 0},   {0, 0},   {0, 0},   // 50-59
    {0, 0},  {0, 0},   {999, 3}, {0, 0},  {8, 0},                                                    // 60-64
};

// Field values by number (an empty view: not in the message; field 1 is made
// by the encoder).
struct Fields {
    std::string_view v[65];
};

// Writes the message into out; its size, or -1 when it does not fit or a
// value does not suit its field.
inline int32_t encode(const Fields& in, unsigned char* out, int32_t room) {
    unsigned char map[8] = {};
    for (int n = 2; n <= 64; ++n)
        if (!in.v[n].empty())
            map[(n - 1) / 8] |= static_cast<unsigned char>(0x80u >> ((n - 1) % 8));
    int32_t pos = 0;
    auto put = [&](const void* p, int32_t n) {
        if (pos + n > room)
            return false;
        std::memcpy(out + pos, p, static_cast<size_t>(n));
        pos += n;
        return true;
    };
    if (in.v[0].size() != 4 || !put(in.v[0].data(), 4) || !put(map, 8))
        return -1;
    for (int n = 2; n <= 64; ++n) {
        const std::string_view value = in.v[n];
        if (value.empty())
            continue;
        const FieldForm form = kForms[n];
        const int32_t len = static_cast<int32_t>(value.size());
        if (form.digits == 0 ? len != form.size : len > form.size)
            return -1;
        char head[3];
        for (int i = form.digits - 1, rest = len; i >= 0; --i, rest /= 10)
            head[i] = static_cast<char>('0' + rest % 10);
        if (!put(head, form.digits) || !put(value.data(), len))
            return -1;
    }
    return pos;
}

// Reads a message: views into data for every field in it (field 1 the bit
// map). False for a message that ends early or a bad length.
inline bool decode(const unsigned char* data, int32_t size, Fields& out) {
    out = Fields();
    if (size < 12)
        return false;
    const char* p = reinterpret_cast<const char*>(data);
    out.v[0] = std::string_view(p, 4);
    out.v[1] = std::string_view(p + 4, 8);
    int32_t pos = 12;
    for (int n = 2; n <= 64; ++n) {
        if ((data[4 + (n - 1) / 8] & (0x80u >> ((n - 1) % 8))) == 0)
            continue;
        const FieldForm form = kForms[n];
        int32_t len = form.size;
        if (form.digits > 0) {
            if (pos + form.digits > size)
                return false;
            len = 0;
            for (int i = 0; i < form.digits; ++i) {
                const char c = p[pos + i];
                if (c < '0' || c > '9')
                    return false;
                len = len * 10 + (c - '0');
            }
            if (len > form.size)
                return false;
            pos += form.digits;
        }
        if (pos + len > size)
            return false;
        out.v[n] = std::string_view(p + pos, static_cast<size_t>(len));
        pos += len;
    }
    return pos == size;
}

} // namespace pvtest::iso8583
