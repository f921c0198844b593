#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/base/GCharBuffer.h"

namespace basalt::base {

// Read cursor over bytes owned by somebody else. The position is the index
// of the byte read last (0 at the start), so the first read of a buffer is
// made with restart. The position never leaves the data.
class GParseBuffer : public GBaseObj {
public:
    static constexpr const char CLASS_NAME[] = "GParseBuffer";
    const char* getClassName() const override { return CLASS_NAME; }

    GParseBuffer();
    GParseBuffer(const void* data, int length);
    explicit GParseBuffer(const GParseBuffer* other);
    GParseBuffer(const GParseBuffer& other);
    ~GParseBuffer() override;

    GParseBuffer& operator=(const GParseBuffer& other);

    // True when the pointer is not null and the length above 0.
    bool setData(const void* data, int length);

    const unsigned char* getData() const { return m_data; }
    int getLength() const { return m_length; }
    int getSize() const { return m_length; }
    int getPosition() const { return m_position; }

    // The next byte (0-255), or -1 at the end or for empty data.
    int nextByte(bool restart = false) {
        if (m_data == nullptr || m_length == 0) {
            return -1;
        }
        if (restart) {
            m_position = 0;
            return m_data[0];
        }
        if (m_position >= m_length - 1) {
            return -1;
        }
        return m_data[++m_position];
    }
    int nextByteTo(unsigned char* destination, bool restart = false);
    int prevByte();
    int currentByte() const;
    const unsigned char* getCurrent() const;
    // Bytes from the position to the end; 0 on the last byte.
    int remaining() const;
    int moveBack(int n);
    int advance(int n);
    void setPosition(int index);
    GRefPtr<GCharBuffer> read(int n, bool restart = false);

private:
    int lastIndex() const { return m_length > 0 ? m_length - 1 : 0; }

    const unsigned char* m_data = nullptr;
    int32_t m_length = 0;
    int32_t m_position = 0;
};

} // namespace basalt::base
