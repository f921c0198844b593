// One Unipos field: its id and value bytes, with the codec of its record
// (id byte, value length as two bytes low byte first, value bytes; 0xFFFF in
// received data means "the rest of the body") and its trace lines.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/base/GCharBuffer.h"
#include "framework/base/string_new.h"
#include "framework/logger/ILogger.h"
#include "prot/impl/pinpad/common/PpFieldRecord.h"

namespace prot::impl::pinpad::unipos {

// The trace lines at info level of a field of the id and value bytes; card
// data never in clear.
void traceUniFld(basalt::logger::ILogger* logger, int32_t id, const unsigned char* bytes, int length);

// A Unipos field: the shared record codec; copies hold their own bytes.
class KPrUniFld : public prot::impl::pinpad::common::PpFieldRecord {
public:
    // Id -1 (no field) and an empty value.
    KPrUniFld();
    // Copies the bytes (none for a null pointer or a length of 0 or less).
    KPrUniFld(int32_t id, const char* bytes, int length);
    // Copies hold their own bytes: two fields never share a value.
    KPrUniFld(const KPrUniFld& other);
    KPrUniFld& operator=(const KPrUniFld& other);
    KPrUniFld(KPrUniFld&& other) noexcept;
    KPrUniFld& operator=(KPrUniFld&& other) noexcept;
    ~KPrUniFld() override;

    // Reads one record from the start of the buffer into this field and
    // answers its id. A length of 0xFFFF takes the rest of the buffer. -1
    // (the field unchanged) for a buffer shorter than the record header or
    // than the length it states.
    int32_t parseUniFldFromBuffer(const basalt::base::GCharBuffer* buffer, basalt::logger::ILogger* logger = nullptr) {
        return parseRecord(buffer, logger, true);
    }
    // Releases the buffer and answers -1.
    int32_t parseUniFldFromRef(basalt::base::GRefPtr<basalt::base::GCharBuffer>& buffer);

    // The field's trace lines at info level; card data never in clear.
    void traceItemDop(basalt::logger::ILogger* logger) const { traceUniFld(logger, id, getBytes(), getLength()); }
};



} // namespace prot::impl::pinpad::unipos
