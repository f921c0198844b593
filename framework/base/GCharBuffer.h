#pragma once

#include <cstdint>
#include <cstring>

#include "framework/base/GBaseObj.h"
#include "framework/base/ShortCopy.h"
#include "framework/base/string_new.h"

namespace basalt::base {

// Reference-counted byte buffer. Its content is always followed by zero
// bytes, so it reads as a C string; it remembers a fill byte for new bytes
// and keeps a read position. A small content (up to INLINE_BYTES) lives in
// the object itself, a larger one on the heap: an empty or short buffer
// costs no allocation. The content's address may change with every change
// of its size.
class GCharBuffer : public GBaseObj {
public:
    // Bytes of content kept in the object without an allocation.
    static constexpr int INLINE_BYTES = 44;

    GCharBuffer() { setInline(0, 0); }
    explicit GCharBuffer(const GCharBuffer* other);
    GCharBuffer(const GCharBuffer& other);
    GCharBuffer(int size, unsigned char fill) {
        if (size >= 0 && size <= INLINE_BYTES)
            setInlineFilled(size, fill);
        else
            replace(nullptr, size, fill);
    }
    // A copy of the bytes (size fill bytes for null data).
    GCharBuffer(const void* data, int size, unsigned char fill = 0) {
        if (data != nullptr && size >= 0 && size <= INLINE_BYTES)
            setInlineCopy(data, size, fill);
        else
            replace(data, size, fill);
    }
    ~GCharBuffer() override {
        if (!isInline())
            delete[] m_data;
    }

    GCharBuffer& operator=(const GCharBuffer& other);

    unsigned char* getData() { return m_data; }
    const unsigned char* getData() const { return m_data; }
    int getSize() const { return m_size; }

    unsigned char getFillByte() const { return m_fill; }
    unsigned char setFillByte(unsigned char fill) {
        const unsigned char old = m_fill;
        m_fill = fill;
        return old;
    }
    void fill();

    bool assign(const void* data, int size, unsigned char fill = 0);
    bool assign(const GCharBuffer* other);
    // Keeps the first bytes; new bytes are the fill byte.
    unsigned char* resize(int newSize) {
        if (isInline() && newSize >= 0 && newSize <= INLINE_BYTES) {
            if (newSize > m_size)
                std::memset(m_data + m_size, m_fill, static_cast<size_t>(newSize - m_size));
            std::memset(m_data + newSize, 0, 4);
            m_size = newSize;
            return m_data;
        }
        return resizeApart(newSize);
    }
    unsigned char* append(const void* data, int count);
    unsigned char* append(const GCharBuffer* other);
    // Places count bytes before the byte at the position (position == size appends).
    unsigned char* insert(int position, const void* data, int count);
    int copyIn(int position, const void* data, int count);

    // direction 1: forwards from position; otherwise backwards from size - position - 1.
    int find(unsigned char b, int direction, int position) const;
    int compare(const void* data, int count) const;
    int compare(const GCharBuffer* other) const;

    int readByte(bool restart = false);
    int readByte(unsigned char* out, bool restart = false);
    GRefPtr<GCharBuffer> read(int count, bool restart = false);
    // Moves the read position past up to count bytes (as many readByte calls
    // would); the number of bytes passed.
    int skip(int count);
    int remaining() const;

    int rotateLeftBits(int steps, int fillBit);

private:
    // resize for a content that does not stay in the object's own area.
    unsigned char* resizeApart(int newSize);
    void replace(const void* data, int size, unsigned char fill);
    void setStorage(unsigned char* storage, int size);
    // Room for size bytes and the zero tail, the bytes from written on set
    // to fill (the caller copies the first written bytes itself): the
    // object's own area when it fits and is not the area in use, otherwise
    // the heap.
    unsigned char* newStorage(int size, unsigned char fill, int written);
    bool isInline() const { return m_data == m_inline; }
    // A first content of size fill bytes in the object's own area.
    void setInline(int size, unsigned char fill) {
        m_data = m_inline;
        m_size = size;
        m_fill = fill;
        std::memset(m_inline, fill, static_cast<size_t>(size));
        std::memset(m_inline + size, 0, 4);
    }

    // The same with the whole area set to the fill byte (one store of a
    // known size in place of a fill of the content's size).
    void setInlineFilled(int size, unsigned char fill) {
        m_data = m_inline;
        m_size = size;
        m_fill = fill;
        std::memset(m_inline, fill, INLINE_BYTES);
        std::memset(m_inline + size, 0, 4);
    }

    // A first content copied into the object's own area.
    void setInlineCopy(const void* data, int size, unsigned char fill) {
        m_data = m_inline;
        m_size = size;
        m_fill = fill;
        copyShort(m_inline, data, static_cast<size_t>(size));
        std::memset(m_inline + size, 0, 4);
    }

    unsigned char m_fill = 0;
    unsigned char* m_data = nullptr;
    int32_t m_size = 0;
    int32_t m_readPos = 0;
    int32_t m_bitCounter = 0;
    // INLINE_BYTES of content and the four zero bytes behind it.
    unsigned char m_inline[INLINE_BYTES + 4];
};

} // namespace basalt::base

namespace basalt::utils {

// View over a byte area owned by somebody else: fixed-width fields, integers
// in both byte orders, packed BCD and hex texts. A null area selects two
// zero bytes of the view's own.
class CharBufferHelper {
public:
    using String = basalt::base::string_new<char>;

    CharBufferHelper();
    CharBufferHelper(void* data, int length);
    CharBufferHelper(const CharBufferHelper& other);
    CharBufferHelper& operator=(const CharBufferHelper& other);
    virtual ~CharBufferHelper();

    void attach(void* data, int length);
    int getLength() const { return m_length; }
    unsigned char* getData() { return m_data; }

    // Single bytes
    unsigned char getAt(int position) const;
    int setAt(unsigned char b, int position);

    // Fills and moves
    unsigned char* fillAll(unsigned char b);
    void fillFrom(int position, unsigned char b);
    void fillHead(int n, unsigned char b);
    void shiftLeft(int count, unsigned char b);
    void shiftRight(int count, unsigned char b);
    void alignLeft(unsigned char pad);
    void alignRight(unsigned char pad);
    void alignCenter(unsigned char pad);

    // Texts in fields
    unsigned char* setString(const char* text, unsigned char fill, int alignment);
    unsigned char* setStringTrimmed(const char* text, unsigned char fill, int alignment);
    unsigned char* setInt(int value, unsigned char fill, int alignment, int radix = 10);
    unsigned char* setDouble(double value, unsigned char fill, int alignment);
    String toString() const;
    int toInt() const;
    double toDouble() const;

    // Integers
    unsigned char* putIntBE(int value, unsigned char fill, int ignored = 0);
    unsigned char* putIntLE(int value, unsigned char fill, int ignored = 0);
    int getIntBE() const;
    int getIntLE() const;
    unsigned int getUIntLE() const;
    unsigned char* putBcd(int value, bool reversed);
    int getBcd(bool reversed) const;

    // Hex and digit texts
    String toHexString() const;
    String toHexStringSep(const char* separator) const;
    String toCArrayText() const;
    String toEscapedHex() const;
    String toHexNibbles() const;
    String toBcdString() const;
    String toDigitString(char replacement) const;
    String toHexDigitsTrimmed() const;
    String hexLines(const char* prefix, int bytesPerLine) const;
    String hexDump(const char* prefix, int width) const;

    // Fills the area from hex text; bytes written or -1.
    int fromHexString(const char* text, const char* separator);

private:
    unsigned char m_own[2] = {0, 0};
    unsigned char* m_data = nullptr;
    int32_t m_length = 0;
};

// 0-15 for a hex digit (either case), 0 for anything else.
int hexDigitValue(char c);

// Two hex digits per byte into out, at most *limit bytes; bytes written,
// -1 for odd length, -2 for a character that is neither letter nor digit.
int hexStringToBytes(const basalt::base::string_new<char>& text, unsigned char* out, int* limit);

} // namespace basalt::utils
