// The bodies of the request, result, receipt and information exports. The
// exported functions forward here; each text handed out stays valid until
// the next call of the same function.
#pragma once

#include <cstdint>

namespace vantor::req {

// vaAuthRequest: the answer line; answer files as "vantor.rec.path" says.
const char* exportAuthRequest(int32_t nIdInst, int32_t nProtId, const char* request);
// vaAuthRequestFl: the number at the start of the answer line.
int32_t exportAuthRequestFl(int32_t nIdInst, int32_t nProtId, const char* request);
// vaAuthRequestAsync and vaGetOpStatus.
const char* exportAuthRequestAsync(int32_t nIdInst, int32_t nProtId, const char* request);
const char* exportGetOpStatus(int32_t nIdInst, bool bCancel);
// vaGetAuthResult (its own copy), vaGetAuthReceipt (the shaped receipt in
// the 262000-byte buffer), vaGetInfo.
const char* exportGetAuthResult(int32_t nIdInst);
const char* exportGetAuthReceipt(int32_t nIdInst);
const char* exportGetInfo(int32_t nIdInst);

} // namespace vantor::req
