/*
 * Converts an IPv4 address between dotted text and four bytes, kept in the order they are written.
 */
#include "framework/io/tcpip/IpAddrV4.h"

#include <cstring>

namespace basalt::io::tcpip {

void IpAddrV4::clear()
{
    std::memset(m_b, 0, sizeof(m_b));
}

void IpAddrV4::set(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    m_b[0] = a;
    m_b[1] = b;
    m_b[2] = c;
    m_b[3] = d;
}

uint8_t IpAddrV4::get(int index) const
{
    if (index < 0 || index > 3)
        return 0;
    return m_b[index];
}

// The bytes are cleared first and filled as parts are read. "1.2" stores 1, 2, 0, 0 and answers
// false, while text after a fourth dot is ignored.
bool IpAddrV4::parse(const char* text)
{
    clear();
    if (!text)
        return false;
    const char* p = text;
    int stored = 0;
    bool more = true;
    while (stored < 4 && more) {
        const char* dot = std::strchr(p, '.');
        const char* end = dot ? dot : p + std::strlen(p);
        // Leading decimal digits of the part; 0 when there are none.
        unsigned value = 0;
        for (const char* q = p; q < end && *q >= '0' && *q <= '9'; ++q) {
            value = value * 10 + static_cast<unsigned>(*q - '0');
            // Tested after each digit, so value cannot overflow on long input: for "2567" it stops
            // at 25 * 10 + 6 = 256.
            if (value > 255) {
                clear();
                return false;
            }
        }
        m_b[stored++] = static_cast<uint8_t>(value);
        more = dot != nullptr;
        if (dot)
            p = dot + 1;
    }
    return stored == 4;
}

IpAddrV4::String IpAddrV4::toString() const
{
    return String::format("%d.%d.%d.%d", m_b[0], m_b[1], m_b[2], m_b[3]);
}

} // namespace basalt::io::tcpip
