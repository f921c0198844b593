// One Unipos field: its id and value bytes, with the codec of its record
// (id byte, value length as two bytes low byte first, value bytes) and its
// trace lines.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/base/GCharBuffer.h"
#include "framework/base/string_new.h"
#include "framework/logger/ILogger.h"

namespace prot::impl::pinpad::unipos {

class KPrUniFld {
public:
    using String = basalt::base::string_new<char>;

    // Longest value a record can state (0xFFFF in received data means "the
    // rest of the body" instead).
    static constexpr int MAX_VALUE_LEN = 65535;
    static constexpr int RECORD_HEADER_LEN = 3;

    // Id -1 (no field) and an empty value.
    KPrUniFld();
    // Copies the bytes (none for a null pointer or a length of 0 or less).
    KPrUniFld(int32_t id, const char* bytes, int length);
    // Copies hold their own bytes: two fields never share a value.
    KPrUniFld(const KPrUniFld& other);
    KPrUniFld& operator=(const KPrUniFld& other);
    KPrUniFld(KPrUniFld&& other) noexcept;
    KPrUniFld& operator=(KPrUniFld&& other) noexcept;
    virtual ~KPrUniFld();

    int32_t getId() const { return id; }
    int getLength() const { return value.isNull() ? 0 : value->getSize(); }
    const unsigned char* getBytes() const { return value.isNull() ? nullptr : value->getData(); }

    // The field's record; an empty buffer (and the scope marked failed) for
    // a value longer than 65535 bytes.
    basalt::base::GRefPtr<basalt::base::GCharBuffer> createUniFldBuffer(basalt::logger::ILogger* logger = nullptr) const;
    // Appends the record to the buffer; false (nothing appended) for a value
    // longer than 65535 bytes.
    bool appendUniFldRecord(basalt::base::GCharBuffer& out) const;
    // Reads one record from the start of the buffer into this field and
    // answers its id. A length of 0xFFFF takes the rest of the buffer. -1
    // (the field unchanged) for a buffer shorter than the record header or
    // than the length it states.
    int32_t parseUniFldFromBuffer(const basalt::base::GCharBuffer* buffer, basalt::logger::ILogger* logger = nullptr);
    // Releases the buffer and answers -1.
    int32_t parseUniFldFromRef(basalt::base::GRefPtr<basalt::base::GCharBuffer>& buffer);

    // The value as a zero-terminated text read as a whole decimal number
    // (blanks at the ends allowed); -1 when it is none or does not fit.
    int32_t getValueInt() const;
    // The value as a zero-terminated text.
    String getValueStr() const;

    // The field's trace lines at info level; card data never in clear.
    void traceItemDop(basalt::logger::ILogger* logger) const;

    int32_t id;
    basalt::base::GRefPtr<basalt::base::GCharBuffer> value;
};

} // namespace prot::impl::pinpad::unipos
