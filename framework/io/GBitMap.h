// Fixed-length map of bits numbered from 1; bit 1 is the most significant
// bit of the first byte (the layout of an ISO 8583 bit map).
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/base/GCharBuffer.h"

namespace basalt::io {

class GBitMap : public basalt::base::GBaseObj {
public:
    static constexpr const char CLASS_NAME[] = "GBitMap";

    // A map of that many bytes, all 0 (a negative count gives an empty map).
    explicit GBitMap(int32_t bytes);
    ~GBitMap() override;
    // A copy would share the bytes of the original.
    GBitMap(const GBitMap&) = delete;
    GBitMap& operator=(const GBitMap&) = delete;

    const char* getClassName() const override;

    // Takes the bytes, size and fill byte of the buffer; false for null.
    bool setBytes(const basalt::base::GCharBuffer* buf);
    // False when bit n lies outside the map.
    bool isSet(int32_t n) const;
    // Sets bit n; the new value of its byte as a signed 8-bit number, or -1
    // when bit n lies outside the map.
    int32_t set(int32_t n);

    // The map's bytes, read-only.
    const basalt::base::GCharBuffer& getBytes() const { return m_buf; }
    const unsigned char* getData() const { return m_buf.getData(); }
    int32_t getSize() const { return m_buf.getSize(); }

private:
    // Index of the byte of bit n, or -1 outside the map.
    int32_t byteIndex(int32_t n) const;

    basalt::base::GCharBuffer m_buf;
};

} // namespace basalt::io
