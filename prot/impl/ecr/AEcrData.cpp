/*
 * Turns protocol ids into their log names and gives the cash-register data objects a shared
 * interface lookup and flag trace. The two trace entry points, one for a plain logger and one for
 * a scope logger, pass through one template, so they write the same four lines. Exceptions raised
 * while tracing stop here and do not reach the caller.
 */
#include "prot/impl/ecr/AEcrData.h"

#include <cstring>

namespace prot::impl::ecr {

namespace {

struct StEcrProtIdName {
    int32_t nId;
    const char* sName;
};

// Protocol ids with the names the library logs them by.
constexpr StEcrProtIdName s_protIdNames[] = {
    {IEcrDataConst::PROT_ECR_ID_SIMPLE_FILE, "PROT_ECR_ID_SIMPLE_FILE"},
    {IEcrDataConst::PROT_ECR_ID_FULL_FILE, "PROT_ECR_ID_FULL_FILE"},
    {IEcrDataConst::PROT_ECR_ID_ZRT_FILE, "PROT_ECR_ID_ZRT_FILE"},
    {IEcrDataConst::PROT_ECR_ID_TBX_FILE, "PROT_ECR_ID_TBX_FILE"},
    {IEcrDataConst::PROT_ECR_ID_SIMPLE_SMEM, "PROT_ECR_ID_SIMPLE_SMEM"},
    {IEcrDataConst::PROT_ECR_ID_FULL_SMEM, "PROT_ECR_ID_FULL_SMEM"},
    {IEcrDataConst::PROT_ECR_ID_ZRT_SMEM, "PROT_ECR_ID_ZRT_SMEM"},
    {IEcrDataConst::PROT_ECR_ID_TBX_SMEM, "PROT_ECR_ID_TBX_SMEM"},
    {IEcrDataConst::PROT_ECR_ID_15, "PROT_ECR_ID_15"},
    {IEcrDataConst::PROT_ECR_ID_16, "PROT_ECR_ID_16"},
    {IEcrDataConst::PROT_ECR_ID_17_NORDAX, "PROT_ECR_ID_17_NORDAX"},
};

// Sink needs only a trace(level, format, ...) method, which both the logger and the scope logger
// have.
template <class Sink>
void traceFlags(Sink& sink, const AEcrData& data) {
    sink.trace(3, "AEcrData::trace(),enter");
    sink.trace(3, "{m_bIsVerifType=%s}", data.m_bIsVerifType ? "true" : "false");
    sink.trace(3, "{m_bIsVerifCrc=%s}", data.m_bIsVerifCrc ? "true" : "false");
    sink.trace(3, "AEcrData::trace(),exit");
}

} // namespace

// Searches the table from the start and never returns null: 11 gives "PROT_ECR_ID_SIMPLE_SMEM",
// while 0 and 5 have no row and give the not-defined name.
const char* getEcrProtIdName(int32_t protId) {
    for (const StEcrProtIdName& row : s_protIdNames) {
        if (row.nId == protId) {
            return row.sName;
        }
    }
    return "PROT_ECR_ID_NOTDEF";
}

AEcrData::AEcrData() = default;
AEcrData::~AEcrData() = default;

basalt::base::IGUnk* AEcrData::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0) {
        return this;
    }
    return APrData::getInterface(name);
}

void AEcrData::trace(basalt::logger::ILogger* logger) {
    if (logger == nullptr) {
        return;
    }
    try {
        traceFlags(*logger, *this);
    } catch (...) {
        // Logging the failure can throw as well, hence the second try around it.
        try {
            logger->trace(3, "AEcrData::trace,Unhandled exception!!!");
        } catch (...) {
        }
    }
}

void AEcrData::traceEcrData(basalt::logger::LogHelper& scope) {
    try {
        traceFlags(scope, *this);
    } catch (...) {
        try {
            scope.trace(3, "AEcrData::trace,Unhandled exception!!!");
        } catch (...) {
        }
    }
}

} // namespace prot::impl::ecr
