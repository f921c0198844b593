#pragma once

#include "framework/base/GBaseObj.h"
#include "framework/base/GCharBuffer.h"
#include "framework/base/GMutex.h"
#include "framework/base/GParseBuffer.h"
#include "framework/base/GTagDescr.h"
#include "framework/base/string_new.h"

namespace basalt::utils {

// Reads delimited fields of a given type from its own cursor over the bytes.
// A sequence of fields: readByType once per field (restart on the first
// only) and getLastField after each result 0.
class GParser {
public:
    using String = basalt::base::string_new<char>;

    // Field types
    enum { enTypeNumber = 1, enTypeQuoted = 12 };
    // Reader results
    enum {
        enOk = 0,
        enNotSupported = -1,
        enNoData = -4,
        enEmptyBuffer = -5,
        enEmptyField = -6,
        enNoOpeningQuote = -7,
        enNoClosingQuote = -8,
        enBadCharQuote = -9,
        enBadCharNumber = -10,
    };

    GParser(const void* data, int length);
    GParser(const void* data, int length, const char* delimiters);
    explicit GParser(const basalt::base::GParseBuffer& source);
    GParser(const basalt::base::GParseBuffer& source, const String& delimiters);
    virtual ~GParser();

    GParser(const GParser&) = delete;
    GParser& operator=(const GParser&) = delete;

    int readByType(int type, bool restart = false);
    String getLastField();
    bool isDelimiter(int character) const;

    // Kind 10: BCD digit count and digits, as trimmed hex digits; kind 11:
    // two BCD length bytes and that many bytes, copied with the prefix.
    // Empty for other kinds and for fields that do not fit the data.
    basalt::base::GRefPtr<basalt::base::GCharBuffer> readBinary(int kind);
    // One tag-length-value item through the tag map; its id, or -1.
    int readTagged(const GTagMap& tagMap, GTagRecord& out);

    basalt::base::GParseBuffer* getBuffer() { return m_buffer.get(); }

private:
    using Reader = int (GParser::*)(bool restart);
    static Reader readerFor(int type);

    int readUnsupported(bool restart);
    int readNumber(bool restart);
    int readQuoted(bool restart);
    int checkBuffer() const;
    // Clears the last field and checks the buffer.
    int startField();
    // The next byte of a field; the first one of a read restarts the buffer
    // when asked.
    int fieldByte(bool& first, bool restart);

    basalt::base::GMutex m_lock;
    basalt::base::GRefPtr<basalt::base::GParseBuffer> m_buffer;
    String m_delimiters;
    String m_lastField;
};

} // namespace basalt::utils

namespace basalt::base {

// An amount parsed from decimal text.
class GMoney : public GBaseObj {
public:
    static constexpr const char CLASS_NAME[] = "GMoney";
    const char* getClassName() const override { return CLASS_NAME; }

    explicit GMoney(const char* text);
    ~GMoney() override;

    double getAmount() const { return m_amount; }

private:
    double m_amount = 0.0;
};

// Byte buffer that grows in 256-byte steps as bytes are appended one by one.
class GCharBufferGrowing : public GCharBuffer {
public:
    static constexpr const char CLASS_NAME[] = "GCharBufferGrowing";
    const char* getClassName() const override { return CLASS_NAME; }

    GCharBufferGrowing();
    ~GCharBufferGrowing() override;

    // Stores the byte behind the used ones; the new count of bytes used.
    int append(unsigned char b);
    int getCount() const { return m_count; }
    int getCapacity() const { return getSize(); }

private:
    int32_t m_count = 0;
};

} // namespace basalt::base
