/*
 * Cuts fields out of a byte buffer: delimited numbers and quoted strings into m_lastField,
 * length-prefixed binary fields into new buffers, and tagged fields into a record. The text
 * readers are reached through readByType, return a status code and leave the text for
 * getLastField; the binary and tagged readers return their result directly. All of them move one
 * shared cursor, and each read locks m_lock by itself. A read and the getLastField after it are
 * therefore two separate holds, and threads sharing a parser must keep other reads from coming
 * between them.
 */
#include "framework/base/GParser.h"

#include <cstdio>
#include <cstdlib>

namespace basalt::utils {

using basalt::base::GCharBuffer;
using basalt::base::GParseBuffer;
using basalt::base::GRefPtr;
using basalt::base::GSynchAutoLock;

namespace {
constexpr int kQuote = 34;
constexpr const char* kDefaultDelimiters = " ";
} // namespace

// The map points into rows, so the table must outlive it. Rows without a tag are skipped, a null
// table gives an empty map, and of two rows with the same tag emplace keeps the first.
GTagMap makeTagMap(const GTagDescr* rows, int count) {
    GTagMap map;
    for (int i = 0; rows != nullptr && i < count; ++i) {
        if (rows[i].tag != nullptr) {
            map.emplace(rows[i].tag, &rows[i]);
        }
    }
    return map;
}

GParser::GParser(const void* data, int length)
    : m_lock(nullptr), m_buffer(new GParseBuffer(data, length)), m_delimiters(kDefaultDelimiters) {}

GParser::GParser(const void* data, int length, const char* delimiters)
    : m_lock(nullptr), m_buffer(new GParseBuffer(data, length)), m_delimiters(delimiters) {}

// The parser gets its own cursor, which starts at the source's current position and does not move
// the source.
GParser::GParser(const GParseBuffer& source)
    : m_lock(nullptr), m_buffer(new GParseBuffer(&source)), m_delimiters(kDefaultDelimiters) {}

GParser::GParser(const GParseBuffer& source, const String& delimiters)
    : m_lock(nullptr), m_buffer(new GParseBuffer(&source)), m_delimiters(delimiters) {}

GParser::~GParser() = default;

GParser::Reader GParser::readerFor(int type) {
    struct Row {
        int key;
        Reader reader;
    };
    static const Row table[] = {
        {0, &GParser::readUnsupported},  {1, &GParser::readNumber},       {2, &GParser::readUnsupported},
        {4, &GParser::readUnsupported},  {5, &GParser::readUnsupported},  {6, &GParser::readUnsupported},
        {7, &GParser::readUnsupported},  {8, &GParser::readUnsupported},  {9, &GParser::readUnsupported},
        {10, &GParser::readUnsupported}, {11, &GParser::readUnsupported}, {12, &GParser::readQuoted},
    };
    // Types missing from the table fall back to row 0 and so to enNotSupported. Types 10 and 11
    // answer the same here, as their fields are read by readBinary.
    for (const Row& row : table) {
        if (row.key == type) {
            return row.reader;
        }
    }
    return table[0].reader;
}

int GParser::readByType(int type, bool restart) {
    return (this->*readerFor(type))(restart);
}

GParser::String GParser::getLastField() {
    GSynchAutoLock guard(&m_lock);
    return m_lastField;
}

bool GParser::isDelimiter(int character) const {
    // The range test comes before the cast: -1, the end of the data, would otherwise become the
    // char 0xFF and could match a delimiter.
    return character >= 0 && character <= 255 &&
           m_delimiters.find(static_cast<char>(character)) != String::npos;
}

int GParser::checkBuffer() const {
    if (m_buffer->getData() == nullptr) {
        return enNoData;
    }
    if (m_buffer->getLength() == 0) {
        return enEmptyBuffer;
    }
    return enOk;
}

int GParser::startField() {
    // Cleared before the checks, so a read that fails on missing data does not leave the previous
    // field behind.
    m_lastField.clear();
    return checkBuffer();
}

int GParser::fieldByte(bool& first, bool restart) {
    // Restart counts for the first byte of a field alone; passed on at every call, it would return
    // byte 0 without end.
    const int b = m_buffer->nextByte(first && restart);
    first = false;
    return b;
}

int GParser::readUnsupported(bool /*restart*/) {
    GSynchAutoLock guard(&m_lock);
    m_lastField.clear();
    return enNotSupported;
}

// Skips leading delimiters, then collects digits up to a delimiter or the end. On " 12 7" with a
// space as delimiter, a restarted call yields "12" and stops on the second space; the next call
// without restart yields "7". A bad character ends the read with the digits before it still in
// m_lastField: "12x" leaves "12".
int GParser::readNumber(bool restart) {
    GSynchAutoLock guard(&m_lock);
    const int state = startField();
    if (state != enOk) {
        return state;
    }
    bool first = true;
    for (;;) {
        const int b = fieldByte(first, restart);
        if (b < 0) {
            return m_lastField.empty() ? enEmptyField : enOk;
        }
        if (isDelimiter(b)) {
            if (!m_lastField.empty()) {
                return enOk;
            }
            continue;
        }
        if (b >= '0' && b <= '9') {
            m_lastField.push_back(static_cast<char>(b));
            continue;
        }
        return enBadCharNumber;
    }
}

int GParser::readQuoted(bool restart) {
    GSynchAutoLock guard(&m_lock);
    const int state = startField();
    if (state != enOk) {
        return state;
    }
    bool first = true;
    // Up to the opening quote.
    for (;;) {
        const int b = fieldByte(first, restart);
        if (b < 0) {
            return enNoOpeningQuote;
        }
        if (b == kQuote) {
            break;
        }
        if (!isDelimiter(b)) {
            return enBadCharQuote;
        }
    }
    for (;;) {
        int b = m_buffer->nextByte(false);
        if (b < 0) {
            return enNoClosingQuote;
        }
        if (b != kQuote) {
            m_lastField.push_back(static_cast<char>(b));
            continue;
        }
        // A quote is either the closing one or the first of a doubled pair, and the byte after it
        // decides. The input "a""b" gives a"b, while "" followed by the end gives enEmptyField.
        // Anything else after a closing quote, other than a delimiter, is an error.
        b = m_buffer->nextByte(false);
        if (b == kQuote) {
            m_lastField.push_back(static_cast<char>(kQuote));
            continue;
        }
        if (b < 0 || isDelimiter(b)) {
            return m_lastField.empty() ? enEmptyField : enOk;
        }
        return enBadCharQuote;
    }
}

// Reads a field whose length prefix starts at the cursor itself, not one byte after it as nextByte
// would. On failure it returns a null reference and leaves the cursor in place. Kind 10 returns
// the field as hex digit text, kind 11 as raw bytes with the two length bytes included.
GRefPtr<GCharBuffer> GParser::readBinary(int kind) {
    GSynchAutoLock guard(&m_lock);
    if ((kind != 10 && kind != 11) || checkBuffer() != enOk) {
        return GRefPtr<GCharBuffer>();
    }
    GParseBuffer& buf = *m_buffer;
    const int position = buf.getPosition();
    const int available = buf.getLength() - position;
    unsigned char* at = const_cast<unsigned char*>(buf.getData()) + position;
    if (kind == 10) {
        const int digits = CharBufferHelper(at, 1).getBcd(false);
        // The prefix counts digits, two to a byte, with an odd one taking a whole byte: 5 digits
        // make 1 + 3 = 4 bytes.
        const int fieldLength = 1 + (digits + 1) / 2;
        if (fieldLength > available) {
            return GRefPtr<GCharBuffer>();
        }
        const String text = CharBufferHelper(at, fieldLength).toHexDigitsTrimmed();
        buf.advance(fieldLength);
        return GRefPtr<GCharBuffer>(new GCharBuffer(text.data(), static_cast<int>(text.size()), 0));
    }
    // A valid position guarantees one byte, enough for the prefix of kind 10, but this prefix
    // takes two.
    if (available < 2) {
        return GRefPtr<GCharBuffer>();
    }
    const int fieldLength = CharBufferHelper(at, 2).getBcd(false) + 2;
    if (fieldLength > available) {
        return GRefPtr<GCharBuffer>();
    }
    GRefPtr<GCharBuffer> field(new GCharBuffer(at, fieldLength, 0));
    buf.advance(fieldLength);
    return field;
}

// Looks up the first byte as a tag, then the first two, so a one-byte tag in the map hides longer
// tags that begin with it. The keys are upper-case hex, as the map's tags must be. When -1 is
// returned, neither the cursor nor the record has changed.
int GParser::readTagged(const GTagMap& tagMap, GTagRecord& out) {
    GSynchAutoLock guard(&m_lock);
    if (checkBuffer() != enOk) {
        return -1;
    }
    GParseBuffer& buf = *m_buffer;
    const int position = buf.getPosition();
    const int available = buf.getLength() - position;
    unsigned char* at = const_cast<unsigned char*>(buf.getData()) + position;
    char key[8];
    for (int tagBytes = 1; tagBytes <= 2; ++tagBytes) {
        if (available < tagBytes) {
            break;
        }
        if (tagBytes == 1) {
            std::snprintf(key, sizeof key, "%02X", at[0]);
        } else {
            std::snprintf(key, sizeof key, "%02X%02X", at[0], at[1]);
        }
        const auto found = tagMap.find(key);
        if (found == tagMap.end() || found->second == nullptr) {
            continue;
        }
        // Tag, one length byte, the value: all must lie in the data.
        if (available < tagBytes + 1) {
            return -1;
        }
        // The length is a single plain byte, 0 to 255. With a two-byte tag and a length of 3, the
        // field takes 2 + 1 + 3 = 6 bytes.
        const int length = at[tagBytes];
        if (available < tagBytes + 1 + length) {
            return -1;
        }
        const GTagDescr& descr = *found->second;
        out.id = descr.id;
        out.tag = descr.tag;
        out.name = descr.name;
        out.length = length;
        out.value = length > 0 ? CharBufferHelper(at + tagBytes + 1, length).toBcdString() : String();
        buf.advance(tagBytes + 1 + length);
        return descr.id;
    }
    return -1;
}

} // namespace basalt::utils

namespace basalt::base {

// atof must not be given null, so null counts as 0.0. Text that does not start with a number also
// gives 0.0, and trailing text is ignored.
GMoney::GMoney(const char* text) : m_amount(text != nullptr ? std::atof(text) : 0.0) {}

GMoney::~GMoney() = default;

GCharBufferGrowing::GCharBufferGrowing() : GCharBuffer(256, 0) {}

GCharBufferGrowing::~GCharBufferGrowing() = default;

int GCharBufferGrowing::append(unsigned char b) {
    if (m_count >= getSize()) {
        // Grows to the next multiple of 256 above the count before the byte is written: a full
        // buffer of 256 becomes (256 / 256 + 1) * 256 = 512.
        resize((m_count / 256 + 1) * 256);
    }
    getData()[m_count] = b;
    return ++m_count;
}

} // namespace basalt::base
