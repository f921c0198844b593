#pragma once

#include <cstdint>
#include <vector>

#include "framework/base/GBaseObj.h"
#include "framework/base/GCharBuffer.h"
#include "framework/base/GParseBuffer.h"
#include "framework/base/GTagDescr.h"
#include "framework/base/string_new.h"

namespace basalt::utils {

// One BER-TLV item: the tag as upper-case hex text ("9F02") and the value
// bytes. An item read by GTlv keeps its tag as a number (the text is made on
// first request) and its value as a place in the list's copy of the parsed
// bytes; an item copied or moved out of the list, or made from a tag text,
// holds its own value (short values inside the item). The value's GCharBuffer
// is made on first request and from then on holds the value.
// Final, so that emptying the list (every parse does) ends each item by a
// direct call that the compiler can inline.
class GTlvItNew final {
public:
    using String = basalt::base::string_new<char>;

    GTlvItNew(const String& tag, const void* value, int length);
    GTlvItNew(String&& tag, const void* value, int length);
    // Read item: tagLength (1 to 4) tag bytes as a big-endian number; the
    // value stays where it is, so it must outlive the item (the list's copy).
    GTlvItNew(uint32_t tagNumber, int tagLength, const unsigned char* value, int length);
    GTlvItNew(const GTlvItNew& other);
    GTlvItNew(GTlvItNew&& other) noexcept;
    GTlvItNew& operator=(const GTlvItNew& other);
    GTlvItNew& operator=(GTlvItNew&& other) noexcept;
    virtual ~GTlvItNew();

    const String& getTag() const;
    const basalt::base::GCharBuffer& getValue() const;
    basalt::base::GCharBuffer& getValue();
    const unsigned char* getValueData() const;
    int getValueSize() const;

    // Tag bytes, the shortest length form, the value. Lengths above 65535
    // take the BER forms 0x83 and 0x84, which parse refuses.
    basalt::base::GRefPtr<basalt::base::GCharBuffer> encode() const;
    // Appends the encoded item to out.
    void encodeTo(std::vector<unsigned char>& out) const;

private:
    static constexpr int kInline = 32;

    void setBytes(const void* value, int length);
    void freeBytes();
    // Takes other's value: its own storage, or a copy of a value it only points at.
    void takeValue(GTlvItNew& other) noexcept;

    mutable String m_tag;           // given, or made from m_tagNumber on request
    uint32_t m_tagNumber = 0;
    int32_t m_tagLength = 0;        // 0: the tag is the text given
    const unsigned char* m_data = m_inline;  // m_inline, m_heap or the list's copy
    unsigned char* m_heap = nullptr;
    int32_t m_size = 0;
    mutable basalt::base::GCharBuffer* m_buffer = nullptr;  // owned
    unsigned char m_inline[kInline];
};

// Ordered BER-TLV items: parses a byte block and encodes items back.
class GTlv : public basalt::base::GBaseObj {
public:
    using String = basalt::base::string_new<char>;
    using Items = std::vector<GTlvItNew>;

    static constexpr const char CLASS_NAME[] = "GTlv";
    const char* getClassName() const override { return CLASS_NAME; }

    // Results of parse and parseEx
    enum {
        enOk = 0,
        enEndOfData = 1,
        enException = 2,
        enNoData = 4,
        enTooShort = 5,
        enTagTooLong = 6,
        enBadLength = 7,
    };

    GTlv();
    // tagMap (not owned) is consulted by parseEx for items that do not parse.
    explicit GTlv(const GTagMap* tagMap);
    ~GTlv() override;

    virtual int parse(const void* data, int length);
    virtual int parseEx(const void* data, int length);

    int add(const String& tag, const void* value, int length);
    basalt::base::GRefPtr<basalt::base::GCharBuffer> encode() const;
    const Items& getItems() const { return m_items; }
    Items& getItems() { return m_items; }

private:
    int readItem(basalt::base::GParseBuffer& buf, bool& first);
    bool readFallback(basalt::base::GParseBuffer& buf, int start);
    // Empties the list and keeps a copy of the bytes to parse.
    void adopt(const void* data, int length);

    Items m_items;
    std::vector<unsigned char> m_block;  // the bytes parsed last; read items point into it
    std::vector<String> m_texts;
    const GTagMap* m_tagMap = nullptr;
};

// Tag descriptor tables of the pin-pad data: the main table (96 rows) and
// the table of tags that only parseEx reads (one row, "A1A1").
const GTagDescr* getBerTagTable();
int getBerTagTableCount();
const GTagDescr* getBerTagTableExt();
int getBerTagTableExtCount();

} // namespace basalt::utils
