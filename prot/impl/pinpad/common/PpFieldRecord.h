// One field of the tagged field lists that the Unipos and Castles pin pads
// exchange: its id and value bytes, with the codec of its record (id byte,
// value length as two bytes low byte first, value bytes). Each family adds
// its copy rules and its trace lines.
#pragma once

#include <cstdint>
#include <utility>

#include "framework/base/GBaseObj.h"
#include "framework/base/GCharBuffer.h"
#include "framework/base/string_new.h"
#include "framework/logger/ILogger.h"

namespace prot::impl::pinpad::common {

class PpFieldRecord {
public:
    using String = basalt::base::string_new<char>;
    using BufRef = basalt::base::GRefPtr<basalt::base::GCharBuffer>;

    // Longest value a record can state.
    static constexpr int MAX_VALUE_LEN = 65535;
    static constexpr int RECORD_HEADER_LEN = 3;

    virtual ~PpFieldRecord();

    int32_t getId() const { return id; }
    int getLength() const { return value.isNull() ? 0 : value->getSize(); }
    const unsigned char* getBytes() const { return value.isNull() ? nullptr : value->getData(); }

    // The field's record; an empty buffer (and the scope marked failed) for
    // a value longer than 65535 bytes.
    BufRef createUniFldBuffer(basalt::logger::ILogger* logger = nullptr) const;
    // Appends the record to the buffer; false (nothing appended) for a value
    // longer than 65535 bytes.
    bool appendUniFldRecord(basalt::base::GCharBuffer& out) const;

    // The value as a zero-terminated text read as a whole decimal number
    // (blanks at the ends allowed); -1 when it is none or does not fit.
    int32_t getValueInt() const { return valueInt(getBytes(), getLength()); }
    // The value as a zero-terminated text (up to a first zero byte).
    String getValueStr() const { return valueText(getBytes(), getLength()); }

    // The same readings of value bytes wherever they stand.
    static int32_t valueInt(const unsigned char* bytes, int length);
    static String valueText(const unsigned char* bytes, int length);

    int32_t id;
    BufRef value;

protected:
    PpFieldRecord(int32_t fldId, BufRef fldValue) : id(fldId), value(std::move(fldValue)) {}
    PpFieldRecord(const PpFieldRecord&) = default;
    PpFieldRecord& operator=(const PpFieldRecord&) = default;

    // A value buffer holding a copy of the bytes (empty for a null pointer
    // or a length of 0 or less).
    static BufRef newValue(const void* bytes, int length);
    // Reads one record from the start of the buffer into this field and
    // answers its id; -1 (the field unchanged) for a buffer shorter than the
    // record header or than the length it states. With restOnMax a stated
    // length of 0xFFFF takes the rest of the buffer.
    int32_t parseRecord(const basalt::base::GCharBuffer* buffer, basalt::logger::ILogger* logger, bool restOnMax);
};

} // namespace prot::impl::pinpad::common
