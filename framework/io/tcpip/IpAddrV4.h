// IPv4 address value: four unsigned bytes a.b.c.d.
#pragma once

#include <cstdint>

#include "framework/base/string_new.h"

namespace basalt::io::tcpip {

class IpAddrV4 {
public:
    using String = basalt::base::string_new<char>;

    IpAddrV4() = default;
    IpAddrV4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { set(a, b, c, d); }
    explicit IpAddrV4(const char* text) { parse(text); }

    // 0.0.0.0
    void clear();
    void set(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
    // Byte 0..3; 0 for any other index.
    uint8_t get(int index) const;
    // Reads up to four dot-separated decimal parts; true when four were
    // stored. A part above 255 is refused: false, and the value stays 0.0.0.0.
    bool parse(const char* text);
    // "%d.%d.%d.%d"
    String toString() const;

private:
    uint8_t m_b[4] = {0, 0, 0, 0};
};

} // namespace basalt::io::tcpip
