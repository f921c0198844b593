// Common base of the cash-register data objects (requests and answers) and
// the constants of the cash-register protocol variants.
#pragma once

#include <cstdint>

#include "framework/logger/ILogger.h"
#include "framework/logger/LogHelper.h"
#include "prot/base/APrData.h"

namespace prot::impl::ecr {

// Constants of the cash-register side; no operations.
class IEcrDataConst {
public:
    // Protocol ids of the request-line variants.
    enum EnEcrProtId : int32_t {
        PROT_ECR_ID_NOTDEF = 0,
        PROT_ECR_ID_SIMPLE_FILE = 1,
        PROT_ECR_ID_FULL_FILE = 2,
        PROT_ECR_ID_ZRT_FILE = 3,
        PROT_ECR_ID_TBX_FILE = 4,
        PROT_ECR_ID_SIMPLE_SMEM = 11,
        PROT_ECR_ID_FULL_SMEM = 12,
        PROT_ECR_ID_ZRT_SMEM = 13,
        PROT_ECR_ID_TBX_SMEM = 14,
        PROT_ECR_ID_15 = 15,
        PROT_ECR_ID_16 = 16,
        PROT_ECR_ID_17_NORDAX = 17,
    };

    // Results of the line readers (shown only in their logs).
    enum EnEcrParsResult : int32_t {
        ECR_PARS_OK = 0,
        ECR_PARS_ERR_NOTEXT = 1,
        ECR_PARS_ERR_EXCEPTION = 2,
        ECR_PARS_ERR_ECRID = 6,
        ECR_PARS_ERR_OPERTYPE = 7,
        ECR_PARS_ERR_RECEIPTID = 8,
        ECR_PARS_ERR_AMOUNT = 9,
    };

    // Return codes that parse leaves in the data object.
    enum EnEcrRetCode : int32_t {
        ECR_RET_NOTDEF = -1,
        ECR_RET_OK = 0,
        ECR_RET_PARSE_ERR = 2,
    };

    // Operation codes the forms treat specially.
    enum EnEcrOper : int32_t {
        ECR_OPER_NOTDEF = 0,
        ECR_OPER_PURCHASE = 1,
        ECR_OPER_VOID = 2,
        ECR_OPER_SETTLEMENT = 4,
        ECR_OPER_JOURNAL = 6,
        ECR_OPER_PASSWORD_DLG = 43,
    };

    // Currency row of every request variant (code "643").
    static constexpr int32_t ECR_CURR_INDEX_DEFAULT = 2;

protected:
    ~IEcrDataConst() = default;
};

// Name of a protocol id as the library logs it ("PROT_ECR_ID_NOTDEF" for an
// id without a variant).
const char* getEcrProtIdName(int32_t protId);

class AEcrData : public prot::base::APrData, public IEcrDataConst {
public:
    static constexpr const char CLASS_NAME[] = "AEcrData";
    const char* getClassName() const override { return CLASS_NAME; }
    // Answers for "AEcrData", then as APrData does.
    basalt::base::IGUnk* getInterface(const char* name) override;

    AEcrData();
    ~AEcrData() override;

    // The flag lines of the object; nothing without a logger.
    void trace(basalt::logger::ILogger* logger) override;

    bool m_bIsVerifType = true;
    bool m_bIsVerifReserved = true;  // carried, never read
    bool m_bIsVerifCrc = true;

protected:
    // The flag lines through a scope logger.
    void traceEcrData(basalt::logger::LogHelper& scope);
};

} // namespace prot::impl::ecr
