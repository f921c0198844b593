// The request class that reads the request lines of each cash-register
// protocol id, and the name the session logs for the id.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "prot/impl/ecr/EcrDataRequest.h"

namespace prot::impl::ecr::simple {

// Request classes of the protocol table; None: the id has no request object.
enum class EcrRequestKind { None, Simple, Full, Request15, Request16, Request17 };

struct EcrProtocolRow {
    int32_t nProtId;
    const char* sLogText;  // "nProtId=..." as the session logs it
    EcrRequestKind kind;
};

// The row of the protocol id; null for an id outside the table.
const EcrProtocolRow* findEcrProtocol(int32_t protId);

// Logged for an id outside the table.
inline constexpr const char ECR_PROTOCOL_NOTDEF_TEXT[] = "nProtId=PROT_ECR_ID_NOTDEF";

// A new request object of the protocol id, the simple and full ones with the
// cash-register number; null for the ids without one (3, 4, 13, 14); an id
// outside the table gets the simple request.
basalt::base::GRefPtr<EcrDataRequest> createEcrRequestOfProtocol(int32_t protId, int32_t ecrId);

} // namespace prot::impl::ecr::simple
