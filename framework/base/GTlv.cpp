/*
 * Reads blocks of BER-TLV items (tag, length, value) into a list and writes such a list back as
 * bytes. Both readers first let adopt copy the input into the list's own block, and the items they
 * make refer to places in that copy. parse stops at a malformed item, while parseEx carries on
 * behind it and can match a two-byte tag against a caller's map. Items copied or moved elsewhere
 * get their own value storage, and encoding appends item after item in list order.
 */
#include "framework/base/GTlv.h"

#include <cstring>

namespace basalt::utils {

using basalt::base::GCharBuffer;
using basalt::base::GParseBuffer;
using basalt::base::GRefPtr;

namespace {

const char kHexUpper[] = "0123456789ABCDEF";

// A character that is no hex digit counts as 0, so encodeTo turns the tag text "9G" into the byte
// 0x90.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

uint32_t tagNumber(const unsigned char* bytes, int count) {
    uint32_t number = 0;
    for (int i = 0; i < count; ++i) {
        number = number << 8 | bytes[i];
    }
    return number;
}

// Writes the high half of each byte first, so 0x5A becomes "5A". readFallback searches the tag map
// with this text, so the map's keys must be upper case too.
GTlvItNew::String tagText(const unsigned char* bytes, int count) {
    GTlvItNew::String text(static_cast<size_t>(count) * 2, '0');
    for (int i = 0; i < count; ++i) {
        text[2 * i] = kHexUpper[bytes[i] >> 4];
        text[2 * i + 1] = kHexUpper[bytes[i] & 0x0F];
    }
    return text;
}

// Reading does not depend on these rows: parse accepts tags that are not listed, and neither
// reader compares a value's size with the length column.
const GTagDescr kBerTagTable[] = {
    {1, "14", "BerTagCondCode", 'b', 2},
    {2, "4F", "BerTagdApplicationID", 'b', 1},
    {3, "50", "BerTagdApplicationLabel", 'b', 37},
    {4, "57", "BerTagdTrack2", 'b', 37},
    {5, "5A", "BerTagdPAN", 'b', 20},
    {6, "82", "BerTagAppInterchProf", 'b', 4},
    {7, "84", "enBerTag84", 'b', 1},
    {8, "89", "BerTagdAuthCode", 'b', 12},
    {9, "8A", "BerTagdResponseCode", 'b', 12},
    {10, "95", "BerTagdTVR", 'b', 6},
    {11, "9A", "BerTagdTransDate", 'b', 6},
    {12, "9B", "BerTagTranStatusInf", 'b', 4},
    {13, "9C", "enBerTag9C", 'b', 1},
    {14, "1F00", "BerTagdNDef1", 'b', 2},
    {15, "1F03", "BerTagdRRN", 'b', 12},
    {16, "1F06", "BerTagdTrxIDCRM", 'b', 2},
    {17, "1F07", "BerTagdOriginalAmount", 'b', 12},
    {18, "1F08", "BerTagdResponceTime", 'b', 4},
    {19, "1F09", "BerTagdResponceDate", 'b', 4},
    {20, "1F0A", "BerTagdTrxID", 'b', 4},
    {21, "1F0B", "BerTagBatchId", 'b', 1},
    {22, "1F0D", "BerTag1F0D", 'b', 1},
    {23, "1F0F", "BerTagEmvData", 'b', 1},
    {24, "1F1C", "BerTag1F1C", 'b', 12},
    {25, "1F1D", "BerTagdDateTimeHost", 'b', 14},
    {26, "1F1E", "BerTagTmsId", 'b', 12},
    {27, "1F1F", "BerTagdCommodityCode", 'b', 77},
    {28, "1F26", "BerTagdCardType", 'b', 999},
    {29, "1F29", "BerTagIdOper", 'b', 1},
    {30, "1F38", "BerTagdMerchantID", 'b', 15},
    {31, "1F41", "BerTagdCRMID", 'b', 16},
    {32, "1F47", "BerTagMerchantNew", 'b', 15},
    {33, "1F4E", "BerTagdPaymentDetails2", 'b', 37},
    {34, "1F4F", "BerTagdProviderCode", 'b', 18},
    {35, "1F5D", "BerTagdCVV2", 'b', 5},
    {36, "1F60", "BerTagProcFlag0", 'b', 1},
    {37, "1F61", "BerTagProcFlag1", 'b', 1},
    {38, "1F63", "BerTagFlOnOfflone", 'b', 1},
    {39, "1F68", "BerTagCFlag", 'b', 1},
    {40, "1F69", "BerTagDFlag", 'b', 1},
    {41, "1F6C", "BerTagAmountTotal", 'b', 1},
    {42, "1F6E", "BerTag1F6E", 'b', 1},
    {43, "1F70", "BerTagdTrack1", 'b', 79},
    {44, "5F20", "BerTag5F20", 'b', 1},
    {45, "5F22", "BerTagdReceiptNumber", 'b', 6},
    {46, "5F24", "BerTagdCardExpiryDate", 'b', 4},
    {47, "5F26", "BerTagRavikClTransId", 'b', 14},
    {48, "5F2A", "BerTagdCurr", 'b', 2},
    {49, "5F34", "BerTag5F34", 'b', 1},
    {50, "5F36", "BerTagdCurrencyExponent", 'b', 1},
    {51, "9F02", "BerTagAmount", 'b', 6},
    {52, "9F03", "BerTag9F03", 'b', 1},
    {53, "9F06", "BerTag9F06", 'b', 1},
    {54, "9F07", "BerTagAppUsageControl", 'b', 4},
    {55, "9F0D", "BerTagIssActCodeDef", 'b', 10},
    {56, "9F0E", "BerTagIssActCodeDen", 'b', 10},
    {57, "9F0F", "BerTagIssActCodeOnl", 'b', 10},
    {58, "9F10", "BerTagIssuerAppData", 'b', 32},
    {59, "9F1A", "BerTag9F1A", 'b', 1},
    {60, "9F1C", "BerTagdTerminalID", 'b', 8},
    {61, "9F21", "BerTagdTransactionTime", 'b', 6},
    {62, "9F22", "BerTagCerAuthPubKeyIdx", 'b', 6},
    {63, "9F26", "enBerTag9F26", 'b', 1},
    {64, "9F27", "BerTagCryptogInfData", 'b', 6},
    {65, "9F33", "BerTagdTC", 'b', 10},
    {66, "9F34", "BerTagCHoldVerMetRes", 'b', 3},
    {67, "9F35", "BerTag9F35", 'b', 1},
    {68, "9F36", "BerTag9F36", 'b', 1},
    {69, "9F37", "BerTag9F37", 'b', 1},
    {70, "9F39", "BerTag9F39", 'b', 1},
    {71, "9F40", "BerTagAddTC", 'b', 1},
    {72, "9F4C", "BerTag9F4C", 'b', 1},
    {73, "9F6E", "BerTagFormFactor", 'b', 1},
    {74, "DF03", "BerTagDF03", 'b', 1},
    {75, "DF04", "BerTagDF04", 'b', 1},
    {76, "DF05", "BerTagDF05", 'b', 1},
    {78, "1F801E", "BerTagRavik1F801E", 'b', 32},
    {79, "1F8104", "BerTag1F8105", 'b', 2},
    {80, "1F812A", "BerTagAmComission", 'b', 11},
    {81, "1F812B", "BerTagAmDiscount", 'b', 11},
    {82, "1F812C", "BerTagSTORERC", 'b', 3},
    {83, "1F815F", "BerTag1F815F", 'b', 1},
    {84, "1F8170", "BerTagCDValue", 'b', 11},
    {84, "1F8171", "BerTag1F8171", 'b', 1},
    {86, "1F8172", "BerTag1F8172", 'b', 1},
    {87, "1F8173", "BerTag1F8173", 'b', 1},
    {88, "1F8174", "BerTag1F8174", 'b', 1},
    {89, "1F8175", "BerTag1F8175", 'b', 1},
    {90, "1F8176", "BerTag1F8176", 'b', 1},
    {91, "1F8177", "BerTagCDValue", 'b', 1},
    {92, "1F830F", "BerTag1F830F", 'b', 4},
    {93, "1F831C", "BerTagMfId", 'b', 4},
    {94, "1F8417", "BerTagQrId", 'b', 12},
    {95, "1F8418", "BerTagQrData", 'b', 170},
    {96, "1F8419", "BerTagQrTransId", 'b', 12},
};

// The low five bits of A1 are 0x01, so readItem takes it as a one-byte tag and the second A1 as a
// length, which it refuses with enBadLength. Only readFallback, given a map with this tag, reads
// both bytes as one tag.
const GTagDescr kBerTagTableExt[] = {
    {77, "A1A1", "BerTagCryptogram", 'b', 2},
};

} // namespace

const GTagDescr* getBerTagTable() { return kBerTagTable; }
int getBerTagTableCount() { return static_cast<int>(sizeof kBerTagTable / sizeof kBerTagTable[0]); }
const GTagDescr* getBerTagTableExt() { return kBerTagTableExt; }
int getBerTagTableExtCount() { return static_cast<int>(sizeof kBerTagTableExt / sizeof kBerTagTableExt[0]); }

// ---- GTlvItNew

GTlvItNew::GTlvItNew(const String& tag, const void* value, int length) : m_tag(tag) {
    setBytes(value, length);
}

GTlvItNew::GTlvItNew(String&& tag, const void* value, int length) : m_tag(std::move(tag)) {
    setBytes(value, length);
}

// Stores the pointer without copying bytes. A null value, as passed for a zero-length item, makes
// m_data point at the inline array with size 0.
GTlvItNew::GTlvItNew(uint32_t tagNumber, int tagLength, const unsigned char* value, int length)
    : m_tagNumber(tagNumber),
      m_tagLength(tagLength),
      m_data(value != nullptr ? value : m_inline),
      m_size(value != nullptr && length > 0 ? length : 0) {}

// A value held by the source's buffer is copied from there; the new item starts without a buffer.
// A tag text not yet made can still be made from the copied number.
GTlvItNew::GTlvItNew(const GTlvItNew& other)
    : m_tag(other.m_tag), m_tagNumber(other.m_tagNumber), m_tagLength(other.m_tagLength) {
    setBytes(other.getValueData(), other.getValueSize());
}

// Being noexcept lets std::vector move items when it grows. A value that lay in the list's block
// then gets its own storage, so a pointer taken earlier from getValueData may no longer be the
// item's.
GTlvItNew::GTlvItNew(GTlvItNew&& other) noexcept
    : m_tag(std::move(other.m_tag)), m_tagNumber(other.m_tagNumber), m_tagLength(other.m_tagLength) {
    takeValue(other);
}

GTlvItNew& GTlvItNew::operator=(const GTlvItNew& other) {
    if (this != &other) {
        // Copying comes first, so if an allocation throws, this item still has its old tag and
        // value.
        GTlvItNew copy(other);
        *this = std::move(copy);
    }
    return *this;
}

GTlvItNew& GTlvItNew::operator=(GTlvItNew&& other) noexcept {
    if (this != &other) {
        // The old storage must go first, because takeValue overwrites m_heap and m_buffer without
        // freeing them. On self-assignment this would destroy the value itself.
        freeBytes();
        m_tag = std::move(other.m_tag);
        m_tagNumber = other.m_tagNumber;
        m_tagLength = other.m_tagLength;
        takeValue(other);
    }
    return *this;
}

GTlvItNew::~GTlvItNew() {
    freeBytes();
}

// Expects this item to own nothing, as in a constructor or after freeBytes. A heap value just
// changes owner, but an inline value must be copied, since it lies inside the other item. The
// source ends up empty.
void GTlvItNew::takeValue(GTlvItNew& other) noexcept {
    m_buffer = other.m_buffer;
    other.m_buffer = nullptr;
    if (other.m_heap != nullptr) {
        m_heap = other.m_heap;
        m_data = m_heap;
        m_size = other.m_size;
        other.m_heap = nullptr;
    } else if (other.m_data == other.m_inline) {
        m_size = other.m_size;
        std::memcpy(m_inline, other.m_inline, static_cast<size_t>(m_size));
        m_data = m_inline;
    } else {
        // A value in the list's copy of the parsed bytes: the moved item may
        // leave the list, so it takes a copy of its own.
        m_size = 0;
        m_data = m_inline;
        // setBytes allocates before it changes m_data or m_size, so a failure leaves nothing half
        // done. An exception leaving this noexcept function would end the program.
        try {
            setBytes(other.m_data, other.m_size);
        } catch (...) {
            // Out of memory: keep pointing at the bytes.
            m_data = other.m_data;
            m_size = other.m_size;
        }
    }
    other.m_data = other.m_inline;
    other.m_size = 0;
}

// Gives the item its own copy: 32 bytes still fit into m_inline, 33 are allocated. A negative
// length counts as 0, and a null value with a positive length yields that many zero bytes. m_heap
// must be null on entry, as it is overwritten without being freed.
void GTlvItNew::setBytes(const void* value, int length) {
    const int32_t size = length < 0 ? 0 : length;
    unsigned char* to = m_inline;
    if (size > kInline) {
        m_heap = new unsigned char[static_cast<size_t>(size)];
        to = m_heap;
    }
    m_size = size;
    m_data = to;
    if (m_size > 0) {
        if (value != nullptr) {
            std::memcpy(to, value, static_cast<size_t>(m_size));
        } else {
            std::memset(to, 0, static_cast<size_t>(m_size));
        }
    }
}

// Leaves a valid empty item, so a second call does nothing. A value in the list's block is only
// let go, not freed.
void GTlvItNew::freeBytes() {
    delete[] m_heap;
    m_heap = nullptr;
    // Out of line: an inline buffer end would make the item's end too large
    // to inline into the list's clear, which every parse runs.
    if (m_buffer != nullptr)
        m_buffer->deleteThis();
    m_buffer = nullptr;
    m_data = m_inline;
    m_size = 0;
}

// Keeps the text in the mutable m_tag, so the first call writes to the item although it is const.
// For number 0x9F02 and length 2 the shifts are 8 and 0, which gives the bytes 9F and 02.
const GTlvItNew::String& GTlvItNew::getTag() const {
    if (m_tagLength > 0 && m_tag.empty()) {
        unsigned char bytes[4];
        for (int i = 0; i < m_tagLength; ++i) {
            bytes[i] = static_cast<unsigned char>(m_tagNumber >> (8 * (m_tagLength - 1 - i)));
        }
        m_tag = tagText(bytes, m_tagLength);
    }
    return m_tag;
}

// Once the buffer exists, getValueData and getValueSize read it instead of m_data, so what it
// holds is what encodeTo writes. The item owns it: the reference ends when the owning item is
// assigned to or destroyed.
const GCharBuffer& GTlvItNew::getValue() const {
    if (m_buffer == nullptr) {
        m_buffer = new GCharBuffer(m_data, m_size, 0);
    }
    return *m_buffer;
}

GCharBuffer& GTlvItNew::getValue() {
    return const_cast<GCharBuffer&>(static_cast<const GTlvItNew*>(this)->getValue());
}

const unsigned char* GTlvItNew::getValueData() const {
    if (m_buffer != nullptr) {
        return m_buffer->getData();
    }
    return m_data;
}

int GTlvItNew::getValueSize() const {
    return m_buffer != nullptr ? m_buffer->getSize() : m_size;
}

void GTlvItNew::encodeTo(std::vector<unsigned char>& out) const {
    if (m_tagLength > 0) {
        for (int i = m_tagLength - 1; i >= 0; --i) {
            out.push_back(static_cast<unsigned char>(m_tagNumber >> (8 * i)));
        }
    } else {
        // Two hex digits a tag byte; an odd last digit is dropped.
        for (size_t i = 0; i + 1 < m_tag.size(); i += 2) {
            out.push_back(static_cast<unsigned char>(hexValue(m_tag[i]) << 4 | hexValue(m_tag[i + 1])));
        }
    }
    const unsigned int length = static_cast<unsigned int>(getValueSize());
    // Picks the shortest form: 127 is the single byte 7F, 200 becomes 81 C8 and 300 becomes 82 01
    // 2C. A long form starts with 0x80 plus the number of length bytes.
    if (length <= 0x7F) {
        out.push_back(static_cast<unsigned char>(length));
    } else if (length <= 0xFF) {
        out.push_back(0x81);
        out.push_back(static_cast<unsigned char>(length));
    } else if (length <= 0xFFFF) {
        out.push_back(0x82);
        out.push_back(static_cast<unsigned char>(length >> 8));
        out.push_back(static_cast<unsigned char>(length));
    } else if (length <= 0xFFFFFF) {
        out.push_back(0x83);
        out.push_back(static_cast<unsigned char>(length >> 16));
        out.push_back(static_cast<unsigned char>(length >> 8));
        out.push_back(static_cast<unsigned char>(length));
    } else {
        out.push_back(0x84);
        out.push_back(static_cast<unsigned char>(length >> 24));
        out.push_back(static_cast<unsigned char>(length >> 16));
        out.push_back(static_cast<unsigned char>(length >> 8));
        out.push_back(static_cast<unsigned char>(length));
    }
    const unsigned char* value = getValueData();
    if (length > 0) {
        out.insert(out.end(), value, value + length);
    }
}

GRefPtr<GCharBuffer> GTlvItNew::encode() const {
    std::vector<unsigned char> bytes;
    bytes.reserve(static_cast<size_t>(getValueSize()) + (m_tagLength > 0 ? m_tagLength : m_tag.size() / 2) + 5);
    encodeTo(bytes);
    return GRefPtr<GCharBuffer>(new GCharBuffer(bytes.data(), static_cast<int>(bytes.size()), 0));
}

// ---- GTlv

GTlv::GTlv() = default;

GTlv::GTlv(const GTagMap* tagMap) : m_tagMap(tagMap) {}

GTlv::~GTlv() = default;

// Copies the value and leaves m_block alone, so added and read items can share a list. A later
// parse or parseEx removes both kinds.
int GTlv::add(const String& tag, const void* value, int length) {
    m_items.emplace_back(tag, value, length);
    return 0;
}

GRefPtr<GCharBuffer> GTlv::encode() const {
    std::vector<unsigned char> bytes;
    for (const GTlvItNew& item : m_items) {
        item.encodeTo(bytes);
    }
    return GRefPtr<GCharBuffer>(new GCharBuffer(bytes.data(), static_cast<int>(bytes.size()), 0));
}

// Reads one item from the byte after the position (from byte 0 while first
// is set). 0 item added, 1 end of data, 6 tag too long, 7 bad length.
int GTlv::readItem(GParseBuffer& buf, bool& first) {
    // The state is local, so each call starts at a tag. After an item is added the position rests
    // on that item's last byte, and the next call begins with the byte behind it.
    enum State { TagStart, TagMore, Length, LongLength, Value, ValueZero };
    State state = TagStart;
    unsigned char tag[3];
    int tagLength = 0;
    int lengthBytes = 0;
    int lengthRead = 0;
    int valueLength = 0;
    for (;;) {
        const int b = buf.nextByte(first);
        first = false;
        if (b < 0) {
            return enEndOfData;
        }
        switch (state) {
        case TagStart:
            if (b == 0x00 || b == 0xFF) {
                break;
            }
            tag[0] = static_cast<unsigned char>(b);
            tagLength = 1;
            // Low five bits all set announce more tag bytes: 0x9F & 0x1F is 0x1F, so 9F 02 is one
            // tag, while 0x82 gives 0x02 and stands alone.
            state = (b & 0x1F) == 0x1F ? TagMore : Length;
            break;
        case TagMore:
            // Reached when the third byte still has its high bit set: 1F 81 04 passes, 1F 81 84
            // does not. The check also keeps writes inside tag[3].
            if (tagLength == 3) {
                return enTagTooLong;
            }
            tag[tagLength++] = static_cast<unsigned char>(b);
            state = (b & 0x80) != 0 ? TagMore : Length;
            break;
        case Length:
            // The item is added here because the Value state would already consume the first byte
            // of the next item.
            if (b == 0x00) {
                m_items.emplace_back(tagNumber(tag, tagLength), tagLength, nullptr, 0);
                return enOk;
            }
            if (b < 0x80) {
                valueLength = b;
                state = Value;
            } else if (b == 0x81 || b == 0x82) {
                lengthBytes = b - 0x80;
                state = LongLength;
            } else {
                return enBadLength;
            }
            break;
        case LongLength:
            valueLength = valueLength * 256 + b;
            if (++lengthRead == lengthBytes) {
                state = valueLength == 0 ? ValueZero : Value;
            }
            break;
        case Value: {
            // b is the first value byte, at the position; the value must lie in the data.
            const int available = buf.getLength() - buf.getPosition();
            if (valueLength > available) {
                buf.advance(-1);
                return enEndOfData;
            }
            m_items.emplace_back(tagNumber(tag, tagLength), tagLength, buf.getCurrent(), valueLength);
            // Stops on the value's last byte: a 4-byte value starting at position 3 moves the
            // position by 3 to 6.
            buf.advance(valueLength - 1);
            return enOk;
        }
        // A long form that spells out 0 is refused, while the short form 00 makes an empty item.
        case ValueZero:
            return enBadLength;
        }
    }
}

void GTlv::adopt(const void* data, int length) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // True when the caller passes bytes of the current block, for example an item's value to be
    // parsed in turn. std::vector::assign may not read from the vector it fills, so these bytes
    // are copied aside before anything is cleared.
    const bool inBlock = !m_block.empty() && bytes >= m_block.data() && bytes < m_block.data() + m_block.size();
    if (inBlock) {
        // The bytes lie in the copy the items point into (a nested block).
        std::vector<unsigned char> copy(bytes, bytes + length);
        m_items.clear();
        m_block.swap(copy);
    } else {
        m_items.clear();
        m_block.assign(bytes, bytes + length);
    }
}

// The same reading as readItem, as one walk over the bytes: padding bytes 0x00
// and 0xFF before a tag are skipped, a tag has at most three bytes, lengths
// take the short form or 0x81/0x82, and an item whose value does not fit ends
// the data.
int GTlv::parse(const void* data, int length) {
    if (data == nullptr) {
        m_items.clear();
        return enNoData;
    }
    if (length < 2) {
        m_items.clear();
        return enTooShort;
    }
    try {
        adopt(data, length);
        const unsigned char* const b = m_block.data();
        const int n = length;
        int i = 0;
        for (;;) {
            while (i < n && (b[i] == 0x00 || b[i] == 0xFF)) {
                ++i;
            }
            if (i >= n) {
                break;
            }
            uint32_t tag = b[i];
            int tagLength = 1;
            if ((b[i++] & 0x1F) == 0x1F) {
                for (;;) {
                    // Data cut off inside a tag, a length or a value is no error of its own: the
                    // items before it stay and the result is 0, or 1 when there are none.
                    if (i >= n) {
                        return m_items.empty() ? enEndOfData : enOk;
                    }
                    if (tagLength == 3) {
                        return enTagTooLong;
                    }
                    tag = tag << 8 | b[i];
                    ++tagLength;
                    if ((b[i++] & 0x80) == 0) {
                        break;
                    }
                }
            }
            if (i >= n) {
                break;
            }
            const int first = b[i++];
            int valueLength;
            if (first == 0x00) {
                m_items.emplace_back(tag, tagLength, nullptr, 0);
                continue;
            }
            if (first < 0x80) {
                valueLength = first;
            } else if (first == 0x81 || first == 0x82) {
                // Both length bytes must be there before they are read: after 82 with one byte
                // left, i + 2 > n ends the walk.
                if (i + (first - 0x80) > n) {
                    break;
                }
                valueLength = b[i++];
                if (first == 0x82) {
                    valueLength = valueLength * 256 + b[i++];
                }
                if (valueLength == 0) {
                    // A long form of length 0 is refused once a byte follows it.
                    if (i >= n) {
                        break;
                    }
                    return enBadLength;
                }
            } else {
                return enBadLength;
            }
            if (i >= n || valueLength > n - i) {
                break;
            }
            m_items.emplace_back(tag, tagLength, b + i, valueLength);
            i += valueLength;
        }
        return m_items.empty() ? enEndOfData : enOk;
    } catch (...) {
        // A failed allocation, in adopt or while the list grows, becomes a result code here; items
        // added before it stay.
        return enException;
    }
}

// Reads an item of a two-byte tag from the tag map at start; true when one was added.
bool GTlv::readFallback(GParseBuffer& buf, int start) {
    const int length = buf.getLength();
    if (m_tagMap == nullptr || start < 0 || start + 3 > length) {
        return false;
    }
    const unsigned char* at = buf.getData() + start;
    // Takes two bytes as the tag whatever their bits say. For A1 A1 02 11 22 at start 0 the key is
    // "A1A1", the length 2, the value begins at offset 3 and the position moves to 0 + 2 + 2 = 4.
    const auto found = m_tagMap->find(tagText(at, 2));
    if (found == m_tagMap->end()) {
        return false;
    }
    // A plain count from 0 to 255; long forms are not recognised here, so 0x81 means 129 bytes.
    const int valueLength = at[2];
    if (start + 3 + valueLength > length) {
        return false;
    }
    m_items.emplace_back(found->first, at + 3, valueLength);
    // The position goes to the item's last byte.
    buf.setPosition(start + 2 + valueLength);
    return true;
}

int GTlv::parseEx(const void* data, int length) {
    if (data == nullptr) {
        m_items.clear();
        return enNoData;
    }
    if (length < 2) {
        m_items.clear();
        return enTooShort;
    }
    try {
        adopt(data, length);
        GParseBuffer buf(m_block.data(), length);
        bool first = true;
        int start = 0;
        for (;;) {
            const int result = readItem(buf, first);
            if (result == enEndOfData) {
                break;
            }
            // A refused item leaves the position on the byte that was refused. Without a match in
            // the map, reading resumes right behind that byte, so the rest of the item may be read
            // as a new tag.
            if (result != enOk && m_tagMap != nullptr) {
                readFallback(buf, start);
            }
            // Grows in every round, which ends the loop: a failed read consumes at least one byte,
            // and a fallback match ends at start + 2 or later.
            start = buf.getPosition() + 1;
            if (start >= length) {
                break;
            }
        }
        // Malformed items that were passed over do not show in the result: 0 means the list is not
        // empty.
        return m_items.empty() ? enEndOfData : enOk;
    } catch (...) {
        return enException;
    }
}

} // namespace basalt::utils
