/*
 * Gives protocol data objects a byte buffer and a status code, and looks up the properties store
 * and logger when they are built. Failed lookups are swallowed, so users of either must expect
 * null. Both parse hooks fail here, but just parseDop changes the status code.
 */
#include "prot/base/APrData.h"

#include <cstring>

#include "framework/logger/LogManager.h"

namespace prot::base {

using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::base::IGUnk;

const char* getPrDataRetName(int32_t code) {
    static const char* const names[] = {"Ok", "ErrExcept", "ErrSystem", "ErrCreateData", "ErrDataToParse",
                                        "ErrParseLen", "RetErrChildObj", "RetMax"};
    // Codes 0 to 7 index the table directly, so the names must stay in enum order; -1 and 8 both
    // end at "NotDef".
    if (code >= enPrDataRetOk && code <= enPrDataRetMax)
        return names[code];
    return "NotDef";
}

APrData::APrData() {
    try {
        m_pProps = basalt::utils::prop::getGlobalProperties();
        m_pLogger = basalt::logger::getLogger();
    } catch (...) {
        // A data object without store or logger still works: both stay empty.
    }
}

// The given logger is stored before the try block, so it survives a store lookup that throws.
APrData::APrData(const GRefPtr<basalt::logger::ALogger>& logger) : m_pLogger(logger) {
    try {
        m_pProps = basalt::utils::prop::getGlobalProperties();
        if (m_pLogger.isNull())
            m_pLogger = basalt::logger::getLogger();
    } catch (...) {
        // As above: the object works without them.
    }
}

APrData::~APrData() = default;

IGUnk* APrData::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<IGUnk*>(this);
    return IGUnk::getInterface(name);
}

bool APrData::parse(const char*, int, int) {
    return false;
}

bool APrData::parseDop(const char*, int, int) {
    m_nRetCode = -1;
    return false;
}

bool APrData::setRetCode(int32_t code) {
    m_nRetCode = code;
    return code == 0;
}

GRefPtr<GCharBuffer> APrData::getBufCopy() const {
    try {
        return GRefPtr<GCharBuffer>(new GCharBuffer(m_buffer.getData(), m_buffer.getSize(), m_buffer.getFillByte()));
    } catch (...) {
        // A failed copy shows up as a null reference, which callers have to test before use.
        return GRefPtr<GCharBuffer>();
    }
}

void APrData::setBuffer(const void* data, int length) {
    // Null data with length 10 is passed on as length 0; the buffer's fill byte is kept either
    // way.
    if (data == nullptr || length < 0)
        length = 0;
    m_buffer.assign(data, length, m_buffer.getFillByte());
}

} // namespace prot::base
