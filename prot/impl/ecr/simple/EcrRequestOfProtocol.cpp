/*
 * Picks the request object for a protocol id from one constant table. createEcrRequestOfProtocol
 * looks the row up through findEcrProtocol and switches on its kind, so a new id needs a row here
 * and, for a new class, a kind with its own case.
 */
#include "prot/impl/ecr/simple/EcrRequestOfProtocol.h"

#include "prot/impl/ecr/simple/EcrDataRequest15.h"
#include "prot/impl/ecr/simple/EcrDataRequest16.h"
#include "prot/impl/ecr/simple/EcrDataRequest17.h"
#include "prot/impl/ecr/simple/EcrDataRequestFull.h"
#include "prot/impl/ecr/simple/EcrDataRequestSimple.h"

namespace prot::impl::ecr::simple {

using basalt::base::GRefPtr;

namespace {

// The kind picks the class, not the name in the text: id 2 gets the simple request, id 12 the full
// one.
constexpr EcrProtocolRow s_protocols[] = {
    {1, "nProtId=PROT_ECR_ID_SIMPLE_FILE", EcrRequestKind::Simple},
    {2, "nProtId=PROT_ECR_ID_FULL_FILE", EcrRequestKind::Simple},
    {3, "nProtId=PROT_ECR_ID_ZRT_FILE", EcrRequestKind::None},
    {4, "nProtId=PROT_ECR_ID_TBX_FILE", EcrRequestKind::None},
    {11, "nProtId=PROT_ECR_ID_SIMPLE_SMEM", EcrRequestKind::Simple},
    {12, "nProtId=PROT_ECR_ID_FULL_SMEM", EcrRequestKind::Full},
    {13, "nProtId=PROT_ECR_ID_ZRT_SMEM", EcrRequestKind::None},
    {14, "nProtId=PROT_ECR_ID_TBX_SMEM", EcrRequestKind::None},
    {15, "nProtId=PROT_ECR_ID_15", EcrRequestKind::Request15},
    {16, "nProtId=PROT_ECR_ID_16", EcrRequestKind::Request16},
    {17, "nProtId=PROT_ECR_ID_17_NORDAX", EcrRequestKind::Request17},
};

} // namespace

// The result points into the constant table, so it stays valid and must not be freed.
const EcrProtocolRow* findEcrProtocol(int32_t protId) {
    for (const EcrProtocolRow& row : s_protocols) {
        if (row.nProtId == protId)
            return &row;
    }
    return nullptr;
}

GRefPtr<EcrDataRequest> createEcrRequestOfProtocol(int32_t protId, int32_t ecrId) {
    const EcrProtocolRow* row = findEcrProtocol(protId);
    // A missing row is treated as Simple; testing it first avoids reading through null.
    switch (row != nullptr ? row->kind : EcrRequestKind::Simple) {
    case EcrRequestKind::None:
        return GRefPtr<EcrDataRequest>();
    case EcrRequestKind::Full:
        return GRefPtr<EcrDataRequest>(new EcrDataRequestFull(ecrId));
    case EcrRequestKind::Request15:
        // No register number is passed to 15, 16 and 17, whose lines carry it as their first
        // piece.
        return GRefPtr<EcrDataRequest>(new EcrDataRequest15());
    case EcrRequestKind::Request16:
        return GRefPtr<EcrDataRequest>(new EcrDataRequest16());
    case EcrRequestKind::Request17:
        return GRefPtr<EcrDataRequest>(new EcrDataRequest17());
    case EcrRequestKind::Simple:
        break;
    }
    return GRefPtr<EcrDataRequest>(new EcrDataRequestSimple(ecrId));
}

} // namespace prot::impl::ecr::simple
