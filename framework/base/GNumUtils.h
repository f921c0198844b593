#pragma once

#include <cstdint>

namespace basalt::utils {

// Pseudo-random number in 0 .. upper - 1 (0 for an upper bound of 0 or less).
// The second bound only selects one draw (upper - second < 16383) or two.
int getRandom(int upper, int second = 0);

// Sleeps getRandom(upper, second) milliseconds.
void sleepRandom(int upper, int second = 0);

// Absolute values; the most negative value is returned unchanged.
int absValue(int value);
int64_t absValue64(int64_t value);

// 16-bit sum of the bytes, modulo 65536. The count is taken modulo 65536;
// a negative count or a null pointer sums nothing.
uint16_t byteSum16(const void* data, int count);

// CRC-16 (poly 0x8005, init 0, MSB first, no reflection, no final XOR),
// returned with its two bytes swapped: stored little-endian it puts the CRC's
// high byte first. A null pointer or a length of 0 or less gives 0.
uint16_t crc16MsbFirst(const void* data, int length);

} // namespace basalt::utils
