/*
 * Small numeric helpers: random numbers and sleeps, absolute values, a byte sum and a CRC. The
 * random functions share one lazily created generator and its mutex; the others keep no state. The
 * CRC reads tables that are computed at compile time, so they need no set-up call.
 */
#include "framework/base/GNumUtils.h"

#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <thread>

namespace basalt::utils {

namespace {

// Process-wide generator, seeded once from the clock; 15 bits per draw.
class RandomSource {
public:
    RandomSource()
        : m_engine(static_cast<std::mt19937::result_type>(std::time(nullptr)))
    {
        m_engine.discard(1);
    }

    int draw()
    {
        return static_cast<int>(m_engine() & 0x7FFF);
    }

    // draw does not lock by itself; its caller holds this mutex around the draws.
    std::mutex& mutex() { return m_mutex; }

private:
    std::mutex m_mutex;
    std::mt19937 m_engine;
};

RandomSource& randomSource()
{
    static RandomSource source;
    return source;
}

// CRC-16, polynomial 0x8005, MSB first. kCrc.t[k][b] is b * x^(16 + 8k) mod P,
// so eight bytes fold into the register with eight look-ups.
constexpr uint16_t kPoly = 0x8005;

struct CrcTables {
    uint16_t t[8][256];
};

constexpr CrcTables makeCrcTables()
{
    CrcTables c{};
    for (unsigned b = 0; b < 256; ++b) {
        // The byte enters at the top of the 16-bit register. Bits pushed past bit 15 stay in reg,
        // but the test ignores them and the cast drops them: b = 1 starts as 0x0100, is 0x8000
        // after seven shifts, and the eighth gives 0x18005, stored as 0x8005.
        unsigned reg = b << 8;
        for (int i = 0; i < 8; ++i)
            reg = (reg & 0x8000u) ? ((reg << 1) ^ kPoly) : (reg << 1);
        c.t[0][b] = static_cast<uint16_t>(reg);
    }
    for (int k = 1; k < 8; ++k)
        for (unsigned b = 0; b < 256; ++b) {
            const unsigned prev = c.t[k - 1][b];
            c.t[k][b] = static_cast<uint16_t>(((prev << 8) & 0xFFFFu) ^ c.t[0][prev >> 8]);
        }
    return c;
}

constexpr CrcTables kCrc = makeCrcTables();

static_assert(kCrc.t[0][1] == kPoly, "CRC table");

} // namespace

int getRandom(int upper, int second)
{
    RandomSource& src = randomSource();
    int64_t value;
    {
        std::lock_guard<std::mutex> lock(src.mutex());
        value = src.draw();
        // Widened before subtracting, since upper - second can overflow an int. With second 0, an
        // upper of 16382 takes one draw (at most 32767) and 16383 takes the product of two.
        if (static_cast<int64_t>(upper) - second >= 16383)
            value *= src.draw();
    }
    // Tested before the modulo, which would divide by zero for an upper of 0.
    if (upper <= 0)
        return 0;
    return static_cast<int>(value % upper);
}

void sleepRandom(int upper, int second)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(getRandom(upper, second)));
}

int absValue(int value)
{
    // Negating INT_MIN overflows, which is undefined behaviour.
    if (value == INT_MIN)
        return value;
    return value < 0 ? -value : value;
}

int64_t absValue64(int64_t value)
{
    if (value == INT64_MIN)
        return value;
    return value < 0 ? -value : value;
}

uint16_t byteSum16(const void* data, int count)
{
    if (!data || count < 0)
        return 0;
    const unsigned n = static_cast<unsigned>(count) & 0xFFFFu;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    unsigned sum = 0;
    for (unsigned i = 0; i < n; ++i)
        sum += p[i];
    return static_cast<uint16_t>(sum);
}

uint16_t crc16MsbFirst(const void* data, int length)
{
    if (!data || length <= 0)
        return 0;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    size_t n = static_cast<size_t>(length);
    unsigned reg = 0;
    while (n >= 8) {
        // The register's two bytes are folded into p[0] and p[1]. p[0] has seven bytes after it in
        // the block, hence table 7, down to table 0 for p[7].
        reg = kCrc.t[7][p[0] ^ (reg >> 8)] ^ kCrc.t[6][p[1] ^ (reg & 0xFFu)] ^ kCrc.t[5][p[2]] ^
              kCrc.t[4][p[3]] ^ kCrc.t[3][p[4]] ^ kCrc.t[2][p[5]] ^ kCrc.t[1][p[6]] ^ kCrc.t[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n-- > 0)
        reg = ((reg << 8) & 0xFFFFu) ^ kCrc.t[0][(reg >> 8) ^ *p++];
    // Swaps the two bytes: a register of 0x1234 is returned as 0x3412.
    return static_cast<uint16_t>(((reg & 0xFFu) << 8) | (reg >> 8));
}

} // namespace basalt::utils
