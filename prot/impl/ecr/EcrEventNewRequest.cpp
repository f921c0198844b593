/*
 * Builds the request event, replacing a null line before the string member is constructed from it.
 */
#include "prot/impl/ecr/EcrEventNewRequest.h"

namespace prot::impl::ecr {

EcrEventNewRequest::EcrEventNewRequest(int32_t protId, const char* request)
    : m_nProtId(protId), m_sRequest(request ? request : "") {}

EcrEventNewRequest::~EcrEventNewRequest() = default;

} // namespace prot::impl::ecr
