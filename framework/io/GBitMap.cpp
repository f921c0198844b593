/*
 * Maps bit numbers starting at 1 onto the bytes of a buffer, with byteIndex as the bounds check
 * that isSet and set share.
 */
#include "framework/io/GBitMap.h"

namespace basalt::io {

using basalt::base::GCharBuffer;

GBitMap::GBitMap(int32_t bytes) : m_buf(bytes > 0 ? bytes : 0, 0) {}

GBitMap::~GBitMap() = default;

const char* GBitMap::getClassName() const
{
    return CLASS_NAME;
}

bool GBitMap::setBytes(const GCharBuffer* buf)
{
    if (!buf)
        return false;
    return m_buf.assign(buf);
}

int32_t GBitMap::byteIndex(int32_t n) const
{
    if (n < 1)
        return -1;
    const int32_t idx = (n - 1) / 8;
    return idx < m_buf.getSize() ? idx : -1;
}

bool GBitMap::isSet(int32_t n) const
{
    const int32_t idx = byteIndex(n);
    if (idx < 0)
        return false;
    // For bit 11 the index is 10 / 8 = 1 and the mask 0x80 >> 2 = 0x20.
    const unsigned mask = 0x80u >> ((n - 1) % 8);
    return (m_buf.getData()[idx] & mask) != 0;
}

int32_t GBitMap::set(int32_t n)
{
    const int32_t idx = byteIndex(n);
    if (idx < 0)
        return -1;
    unsigned char* data = m_buf.getData();
    data[idx] = static_cast<unsigned char>(data[idx] | (0x80u >> ((n - 1) % 8)));
    // Setting bit 1 in a zero byte returns -128, so a negative result alone does not mean failure.
    return static_cast<int8_t>(data[idx]);
}

} // namespace basalt::io
