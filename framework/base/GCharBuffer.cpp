/*
 * Holds a run of bytes that can be replaced, resized and edited, kept either in an area inside the
 * object or on the heap, with four zero bytes behind the content. An edit that needs another block
 * takes it from newStorage, copies the bytes over and then calls setStorage, which frees the old
 * heap block, so pointers handed out earlier may go stale. The read position shared by readByte,
 * read and skip, and the bit counter of rotateLeftBits, are left alone by these edits.
 */
#include "framework/base/GCharBuffer.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace basalt::base {

namespace {

// Content plus four bytes: the three (here four) after the content stay zero.
constexpr size_t kTail = 4;

} // namespace

// The first written bytes are left unset for the caller to copy in. With size 10 and written 4,
// bytes 4 to 9 get the fill and 10 to 13 become zero.
unsigned char* GCharBuffer::newStorage(int size, unsigned char fill, int written)
{
    const size_t n = static_cast<size_t>(size);
    const size_t w = written < 0 ? 0 : (static_cast<size_t>(written) < n ? static_cast<size_t>(written) : n);
    // While the content sits in m_inline that area is not handed out again, even for a small size:
    // the caller still has to copy from it.
    unsigned char* p = size <= INLINE_BYTES && !isInline() ? m_inline : new unsigned char[n + kTail];
    std::memset(p + w, fill, n - w);
    std::memset(p + n, 0, kTail);
    return p;
}


GCharBuffer::GCharBuffer(const GCharBuffer* other)
    : GBaseObj()
{
    if (other)
        replace(other->m_data, other->m_size, other->m_fill);
    else
        replace(nullptr, 0, 0);
}

GCharBuffer::GCharBuffer(const GCharBuffer& other)
    : GBaseObj()
{
    replace(other.m_data, other.m_size, other.m_fill);
}



// Takes over content, size and fill byte, but not the read position or bit counter.
GCharBuffer& GCharBuffer::operator=(const GCharBuffer& other)
{
    if (this != &other)
        replace(other.m_data, other.m_size, other.m_fill);
    return *this;
}

// Call it last: it frees the heap block that the caller may still have been copying from.
void GCharBuffer::setStorage(unsigned char* storage, int size)
{
    if (!isInline())
        delete[] m_data;
    m_data = storage;
    m_size = size;
}

// New storage is taken before the old is freed: a failed allocation leaves
// the previous content in place.
void GCharBuffer::replace(const void* data, int size, unsigned char fill)
{
    if (size < 0)
        size = 0;
    // Written in place when the size stays (values of fixed length are set
    // over and over) or fits the object's own area (the bytes may be its
    // own): nothing allocated.
    if (m_data != nullptr && (size == m_size || (isInline() && size <= INLINE_BYTES))) {
        const size_t n = static_cast<size_t>(size);
        if (data && size > 0)
            std::memmove(m_data, data, n);
        else
            std::memset(m_data, fill, n);
        std::memset(m_data + n, 0, kTail);
        m_fill = fill;
        m_size = size;
        return;
    }
    // With data, nothing is filled as the copy covers it all; without data, the whole content
    // becomes the fill byte.
    unsigned char* p = newStorage(size, fill, data ? size : 0);
    if (data && size > 0)
        std::memmove(p, data, static_cast<size_t>(size));
    m_fill = fill;
    setStorage(p, size);
}

void GCharBuffer::fill()
{
    std::memset(m_data, m_fill, static_cast<size_t>(m_size));
    std::memset(m_data + m_size, 0, kTail);
}

bool GCharBuffer::assign(const void* data, int size, unsigned char fill)
{
    replace(data, size, fill);
    return true;
}

// A null source empties the buffer and answers false.
bool GCharBuffer::assign(const GCharBuffer* other)
{
    if (!other) {
        replace(nullptr, 0, 0);
        return false;
    }
    if (other != this)
        replace(other->m_data, other->m_size, other->m_fill);
    return true;
}

unsigned char* GCharBuffer::resizeApart(int newSize)
{
    if (newSize < 0)
        newSize = 0;
    if (isInline() && newSize <= INLINE_BYTES) {
        if (newSize > m_size)
            std::memset(m_data + m_size, m_fill, static_cast<size_t>(newSize - m_size));
        std::memset(m_data + newSize, 0, kTail);
        m_size = newSize;
        return m_data;
    }
    // From here the block changes even when shrinking; a heap buffer cut to INLINE_BYTES or fewer
    // moves back into the object.
    const int kept = newSize < m_size ? newSize : m_size;
    unsigned char* p = newStorage(newSize, m_fill, kept);
    std::memcpy(p, m_data, static_cast<size_t>(kept));
    setStorage(p, newSize);
    return m_data;
}

unsigned char* GCharBuffer::append(const void* data, int count)
{
    return insert(m_size, data, count);
}

unsigned char* GCharBuffer::append(const GCharBuffer* other)
{
    if (!other)
        return m_data;
    if (other == this) {
        const GCharBuffer copy(*this);
        return insert(m_size, copy.m_data, copy.m_size);
    }
    return insert(m_size, other->m_data, other->m_size);
}

// A position equal to m_size appends. Refused arguments return the unchanged content pointer, so
// the result does not show whether anything went in.
unsigned char* GCharBuffer::insert(int position, const void* data, int count)
{
    if (!data || count <= 0 || position < 0 || position > m_size)
        return m_data;
    // Keeps newSize plus the tail within int: at m_size 10 the largest count is 2147483633.
    if (count > INT32_MAX - m_size - static_cast<int>(kTail))
        throw std::bad_alloc();
    const int newSize = m_size + count;
    const auto* src = static_cast<const unsigned char*>(data);
    // A source inside m_inline must take the other path, since moving the bytes up could overwrite
    // it before it is copied.
    if (isInline() && newSize <= INLINE_BYTES && (src + count <= m_inline || src >= m_inline + sizeof m_inline)) {
        // In place: the bytes behind the position move up, the new ones go in.
        std::memmove(m_data + position + count, m_data + position, static_cast<size_t>(m_size - position));
        std::memcpy(m_data + position, src, static_cast<size_t>(count));
        std::memset(m_data + newSize, 0, kTail);
        m_size = newSize;
        return m_data;
    }
    unsigned char* p = newStorage(newSize, m_fill, newSize);
    std::memcpy(p, m_data, static_cast<size_t>(position));
    std::memcpy(p + position, data, static_cast<size_t>(count));
    std::memcpy(p + position + count, m_data + position, static_cast<size_t>(m_size - position));
    setStorage(p, newSize);
    return m_data;
}

// Overwrites without growing: at size 10, position 8 and count 5 only 2 bytes are written, and 2
// is returned.
int GCharBuffer::copyIn(int position, const void* data, int count)
{
    if (!data || count <= 0 || position < 0 || position >= m_size)
        return 0;
    const int n = count < m_size - position ? count : m_size - position;
    std::memmove(m_data + position, data, static_cast<size_t>(n));
    return n;
}

int GCharBuffer::find(unsigned char b, int direction, int position) const
{
    if (position < 0 || position >= m_size)
        return -1;
    if (direction == 1) {
        for (int i = position; i < m_size; ++i)
            if (m_data[i] == b)
                return i;
        return -1;
    }
    // Any direction but 1 searches backwards, and position then counts from the end: size 10 and
    // position 2 start at index 7. The answer is still an index from the start.
    for (int i = m_size - position - 1; i >= 0; --i)
        if (m_data[i] == b)
            return i;
    return -1;
}

int GCharBuffer::compare(const void* data, int count) const
{
    if (!data || count <= 0)
        return m_size == 0 ? 1 : -1;
    if (count > m_size)
        return 1;
    // Only the first count bytes are compared, so 0 means the content begins with data: "ABCD"
    // against "AB" gives 0.
    const int r = std::memcmp(m_data, data, static_cast<size_t>(count));
    return r == 0 ? 0 : (r < 0 ? -1 : 1);
}

int GCharBuffer::compare(const GCharBuffer* other) const
{
    if (!other)
        return -1;
    return compare(other->m_data, other->m_size);
}

int GCharBuffer::readByte(bool restart)
{
    if (restart)
        m_readPos = 0;
    if (m_readPos < 0 || m_readPos >= m_size)
        return -1;
    // The byte is returned signed, 0x80 as -128 and 0xFF as -1; the overload with out keeps the
    // value apart from the end status.
    return static_cast<signed char>(m_data[m_readPos++]);
}

int GCharBuffer::readByte(unsigned char* out, bool restart)
{
    if (restart)
        m_readPos = 0;
    if (m_readPos < 0 || m_readPos >= m_size)
        return -1;
    // A null out leaves the position where it is, so the call just tells whether a byte is left.
    if (out) {
        *out = m_data[m_readPos];
        ++m_readPos;
    }
    return 0;
}

GRefPtr<GCharBuffer> GCharBuffer::read(int count, bool restart)
{
    if (restart)
        m_readPos = 0;
    const int left = remaining();
    if (left <= 0 || count <= 0 || m_readPos < 0)
        return GRefPtr<GCharBuffer>(new GCharBuffer());
    const int n = count < left ? count : left;
    GRefPtr<GCharBuffer> out(new GCharBuffer(m_data + m_readPos, n, 0));
    // Advanced after the allocation, so a throw there leaves the position unmoved.
    m_readPos += n;
    return out;
}

int GCharBuffer::skip(int count)
{
    if (count <= 0 || m_readPos < 0 || m_readPos >= m_size)
        return 0;
    const int n = count < m_size - m_readPos ? count : m_size - m_readPos;
    m_readPos += n;
    return n;
}

int GCharBuffer::remaining() const
{
    // The position can lie beyond the end after the content shrinks; that counts as nothing left.
    const int r = m_size - m_readPos;
    return r > 0 ? r : 0;
}

// Treats the buffer as one bit string, first byte highest. fillBit enters only at the first step;
// later steps bring in the bit the step before pushed out. For the single byte 0x81, fillBit 0 and
// two steps: 0x02 with 1 out, then 0x05 with 0 out, and 0 is returned.
int GCharBuffer::rotateLeftBits(int steps, int fillBit)
{
    if (steps <= 0)
        return -1;
    const int64_t limit = static_cast<int64_t>(m_size) * 8;
    unsigned carry = fillBit == 1 ? 1u : 0u;
    int out = -1;
    for (int s = 0; s < steps; ++s) {
        // The counter runs on across calls; steps done before this stop stay applied.
        if (m_bitCounter > limit)
            return -1;
        out = m_size > 0 ? (m_data[0] >> 7) : 0;
        for (int i = m_size - 1; i >= 0; --i) {
            const unsigned top = m_data[i] >> 7;
            m_data[i] = static_cast<unsigned char>((m_data[i] << 1) | carry);
            carry = top;
        }
        if (m_bitCounter < INT32_MAX)
            ++m_bitCounter;
    }
    return out;
}

} // namespace basalt::base
