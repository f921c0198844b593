/*
 * Moves a read cursor over bytes that it neither copies nor frees, so the data must outlive the
 * buffer and its copies. Copying takes the pointer, length and position, after which the cursors
 * move independently. The moving methods clamp the position to 0 .. lastIndex(), and the reading
 * methods rely on this when they index the data after checking just for null and empty.
 */
#include "framework/base/GParseBuffer.h"

namespace basalt::base {

GParseBuffer::GParseBuffer() = default;

GParseBuffer::GParseBuffer(const void* data, int length)
    : m_data(static_cast<const unsigned char*>(data)), m_length(length < 0 ? 0 : length) {}

GParseBuffer::GParseBuffer(const GParseBuffer* other) {
    if (other != nullptr) {
        m_data = other->m_data;
        m_length = other->m_length;
        m_position = other->m_position;
    }
}

GParseBuffer::GParseBuffer(const GParseBuffer& other)
    : GBaseObj(), m_data(other.m_data), m_length(other.m_length), m_position(other.m_position) {}

GParseBuffer::~GParseBuffer() = default;

GParseBuffer& GParseBuffer::operator=(const GParseBuffer& other) {
    if (this != &other) {
        m_data = other.m_data;
        m_length = other.m_length;
        m_position = other.m_position;
    }
    return *this;
}

bool GParseBuffer::setData(const void* data, int length) {
    m_data = static_cast<const unsigned char*>(data);
    m_length = length < 0 ? 0 : length;
    // The old position is kept, not rewound, and pulled in if the new data is shorter: position 9
    // with a new length of 4 becomes 3.
    if (m_position > lastIndex()) {
        m_position = lastIndex();
    }
    return m_data != nullptr && m_length > 0;
}

int GParseBuffer::nextByteTo(unsigned char* destination, bool restart) {
    if (destination == nullptr) {
        return -1;
    }
    const int b = nextByte(restart);
    if (b < 0) {
        return -1;
    }
    *destination = static_cast<unsigned char>(b);
    return 0;
}

int GParseBuffer::prevByte() {
    if (m_data == nullptr || m_length == 0) {
        return -1;
    }
    // At position 0 the cursor stays and the first byte is returned again, so a backward loop
    // cannot wait for -1 to stop.
    if (m_position > 0) {
        --m_position;
    }
    return m_data[m_position];
}

int GParseBuffer::currentByte() const {
    if (m_data == nullptr || m_length == 0) {
        return -1;
    }
    return m_data[m_position];
}

const unsigned char* GParseBuffer::getCurrent() const {
    if (m_data == nullptr || m_length == 0) {
        return m_data;
    }
    return m_data + m_position;
}

int GParseBuffer::remaining() const {
    // With 5 bytes, position 0 gives 5 and position 3 gives 2, but position 4 gives 0.
    if (m_length == 0 || m_position >= m_length - 1) {
        return 0;
    }
    return m_length - m_position;
}

int GParseBuffer::moveBack(int n) {
    // -1 is a command, not a distance: it jumps to the start. Other negative values move forward,
    // so -3 from position 2 leads to 5 if the data reaches that far.
    if (n == -1) {
        m_position = 0;
    } else {
        const long long p = static_cast<long long>(m_position) - n;
        m_position = static_cast<int32_t>(p < 0 ? 0 : (p > lastIndex() ? lastIndex() : p));
    }
    return m_position;
}

int GParseBuffer::advance(int n) {
    if (n == -1) {
        m_position = lastIndex();
    } else {
        // Summed in long long so that a large n is clamped instead of overflowing an int.
        const long long p = static_cast<long long>(m_position) + n;
        m_position = static_cast<int32_t>(p < 0 ? 0 : (p > lastIndex() ? lastIndex() : p));
    }
    return m_position;
}

void GParseBuffer::setPosition(int index) {
    m_position = index < 0 ? 0 : (index > lastIndex() ? lastIndex() : index);
}

GRefPtr<GCharBuffer> GParseBuffer::read(int n, bool restart) {
    if (restart) {
        m_position = 0;
    }
    if (m_data == nullptr || m_length == 0) {
        return GRefPtr<GCharBuffer>(new GCharBuffer());
    }
    const int available = m_length - m_position;
    // The count ends up between 1 and what is left, so advance(count) can never meet its special
    // value -1. With 10 bytes, position 8 and n = 5, two bytes are copied and the cursor stops at
    // 9.
    int count = n < 1 ? 1 : n;
    if (count > available) {
        count = available;
    }
    GRefPtr<GCharBuffer> out(new GCharBuffer(m_data + m_position, count, 0));
    advance(count);
    return out;
}

} // namespace basalt::base
