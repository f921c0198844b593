/*
 * Encodes a field's id and value into a record and decodes a record back into the field, then
 * offers two text readings of the value bytes. appendUniFldRecord holds the encoding and
 * createUniFldBuffer wraps it with a fresh buffer and failure tracing. parseRecord is the reverse
 * path and replaces value and id together once its length checks have passed. The integer and text
 * readings share textOf, so both stop at the same zero byte.
 */
#include "prot/impl/pinpad/common/PpFieldRecord.h"

#include <cstring>
#include <string>
#include <string_view>

#include "framework/base/StrictNumber.h"
#include "framework/logger/LogHelper.h"
#include "framework/logger/LogManager.h"

namespace prot::impl::pinpad::common {

using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::logger::ILogger;
using basalt::logger::LogHelper;

namespace {

// The logger given, or the library's.
struct LoggerRef {
    // When no logger is given, shared holds the reference that keeps the library's logger alive
    // behind the raw pointer. A LoggerRef must therefore outlive the LogHelper built on it, which
    // is why it is declared first below.
    explicit LoggerRef(ILogger* given) : logger(given) {
        if (logger == nullptr) {
            shared = basalt::logger::getLogger();
            logger = shared.get();
        }
    }
    ILogger* logger;
    GRefPtr<basalt::logger::ALogger> shared;
};

} // namespace

PpFieldRecord::~PpFieldRecord() = default;

// The result is never a null reference: missing bytes give an empty buffer, so a parsed field with
// no value has a buffer of size 0.
PpFieldRecord::BufRef PpFieldRecord::newValue(const void* bytes, int length) {
    if (bytes == nullptr || length <= 0)
        return BufRef(new GCharBuffer());
    return BufRef(new GCharBuffer(bytes, length));
}

bool PpFieldRecord::appendUniFldRecord(GCharBuffer& out) const {
    const int n = getLength();
    // The length is tested before the first append, so a refused value leaves out exactly as the
    // caller passed it.
    if (n > MAX_VALUE_LEN)
        return false;
    // The id is cut to its low byte and the length is split low byte first: id 5 with 300 value
    // bytes (0x012C) gives 05 2C 01.
    const unsigned char head[RECORD_HEADER_LEN] = {static_cast<unsigned char>(id & 0xFF),
                                                   static_cast<unsigned char>(n & 0xFF),
                                                   static_cast<unsigned char>((n >> 8) & 0xFF)};
    out.append(head, RECORD_HEADER_LEN);
    if (n > 0)
        out.append(getBytes(), n);
    return true;
}

// The logger is resolved only on the failure paths, so a successful encoding traces nothing here.
PpFieldRecord::BufRef PpFieldRecord::createUniFldBuffer(ILogger* logger) const {
    BufRef out(new GCharBuffer());
    try {
        if (!appendUniFldRecord(*out)) {
            LoggerRef log(logger);
            LogHelper lh(log.logger, "KUItem::createUniFldBuffer", false, true);
            lh.trace(6, "Error, field %d: value of %d bytes does not fit a record!", id, getLength());
            lh.setError(-1);
            out->resize(0);
        }
    } catch (...) {
        LoggerRef log(logger);
        LogHelper lh(log.logger, "KUItem::createUniFldBuffer", false, true);
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
    }
    return out;
}

// Bytes after the record are ignored: 05 02 00 41 42 43 gives id 5 with the value 41 42, and the
// 43 stays unread. A caller walking a list can advance by RECORD_HEADER_LEN plus getLength().
int32_t PpFieldRecord::parseRecord(const GCharBuffer* buffer, ILogger* logger, bool restOnMax) {
    LoggerRef log(logger);
    LogHelper lh(log.logger, "KUItem::parseUniFldFromBuffer");
    try {
        if (buffer == nullptr || buffer->getSize() < RECORD_HEADER_LEN) {
            lh.trace(6, "Error, no record header!");
            lh.setError(-1);
            return -1;
        }
        const unsigned char* data = buffer->getData();
        const int available = buffer->getSize() - RECORD_HEADER_LEN;
        lh.dumpLevel(2, "PARSE BUFLEN:", data + 1, 2, 0);
        const int stated = data[1] | (data[2] << 8);
        lh.trace(2, "nFldValLength==%d", stated);
        int n = stated;
        // The length FF FF is taken here as "all that follows", so the check against the bytes
        // present is skipped. The value may then be shorter or longer than 65535 bytes, and a
        // longer one is refused by appendUniFldRecord.
        if (restOnMax && stated == MAX_VALUE_LEN) {
            n = available;
        } else if (stated > available) {
            lh.trace(6, "Error, stated length %d, %d bytes present!", stated, available);
            lh.setError(-2);
            return -1;
        }
        // The new buffer is built before either member changes, so an exception while copying
        // leaves the old id and value in place.
        value = newValue(data + RECORD_HEADER_LEN, n);
        id = data[0];
        return id;
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
        return -1;
    }
}

namespace {

// The value up to a first zero byte, never past it.
std::string_view textOf(const unsigned char* bytes, int length) {
    if (bytes == nullptr || length <= 0)
        return std::string_view();
    const char* p = reinterpret_cast<const char*>(bytes);
    // strnlen keeps the search inside the value when it holds no zero byte. The bytes 31 32 00 39
    // with length 4 read as "12".
    return std::string_view(p, strnlen(p, static_cast<size_t>(length)));
}

} // namespace

int32_t PpFieldRecord::valueInt(const unsigned char* bytes, int length) {
    return basalt::base::readStrictCount(textOf(bytes, length)).value_or(-1);
}

PpFieldRecord::String PpFieldRecord::valueText(const unsigned char* bytes, int length) {
    const std::string_view text = textOf(bytes, length);
    return String(text.data(), text.size());
}

} // namespace prot::impl::pinpad::common
