// Two tables of the Ingenico driver kept beside its housekeeping commands:
// the nominal time-outs of the driver and the pin pad's own error codes with
// the library codes they stand for.
#pragma once

#include <cstdint>

namespace prot::impl::pinpad::ingenico {

struct IngTmOutRow {
    int32_t nId;
    const char* pszName;
    int32_t nMs;
};

struct IngPpErrRow {
    int32_t nPpCode;
    int32_t nLibCode;
    const char* pszText;
};

inline constexpr int32_t ING_TMOUT_ROWS = 11;
inline constexpr int32_t ING_PP_ERR_ROWS = 24;
// Library code of a pin-pad error code without a row.
inline constexpr int32_t ING_PP_ERR_UNKNOWN = 981;

// The time-out row with the id, or null.
const IngTmOutRow* findIngTmOutRow(int32_t id);
// The library code of a pin-pad error code; 981 when the table has no row.
int32_t getPpErrLibCode(int32_t ppCode);

} // namespace prot::impl::pinpad::ingenico
