/*
 * Builds and reads the request line of protocol 16, in which the currency code stands fifth, ahead
 * of the optional fields. buildRequest formats the fields by operation code into the buffer. For
 * reading, parse goes through readLine to parseLocal, which only supplies the placing of the
 * pieces; the base's parseLineFields fetches the line, preloads the fields, stores them afterwards
 * and catches exceptions.
 */
#include "prot/impl/ecr/simple/EcrDataRequest16.h"

#include <cstring>

#include "framework/base/GStringUtils.h"
#include "prot/base/ProtCodes.h"
#include "prot/impl/ecr/simple/EcrLineSplit.h"

namespace prot::impl::ecr::simple {

using basalt::base::GRefPtr;
using basalt::base::GStringUtils;
using basalt::logger::ILogger;
using String = basalt::base::string_new<char>;

EcrDataRequest16::EcrDataRequest16() : AEcrLineRequest(PROT_ECR_ID_16, ECR_CURR_INDEX_DEFAULT) {}

EcrDataRequest16::EcrDataRequest16(int32_t ecrId) : AEcrLineRequest(PROT_ECR_ID_16, ECR_CURR_INDEX_DEFAULT) {
    setRequest(ecrId, ECR_OPER_NOTDEF, 0, nullptr);
    setCurrency(prot::base::getCurrCode(ECR_CURR_INDEX_DEFAULT));
}

EcrDataRequest16::EcrDataRequest16(int32_t ecrId, int32_t operCode, int32_t receiptId, const char* currency,
                                   const char* amount, const char* text1, const char* text2)
    : AEcrLineRequest(PROT_ECR_ID_16, ECR_CURR_INDEX_DEFAULT) {
    const int32_t row = prot::base::getCurrIndex(currency);
    setCurrIndex(row);
    // An unknown currency leaves the row at 0 but still needs a currency text for the line, so the
    // text is taken from the default row instead.
    setCurrency(prot::base::getCurrCode(row != 0 ? row : ECR_CURR_INDEX_DEFAULT));
    setRequest(ecrId, operCode, receiptId, amount, text1, text2);
}

EcrDataRequest16::~EcrDataRequest16() = default;

basalt::base::IGUnk* EcrDataRequest16::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0) {
        return this;
    }
    return EcrDataRequest::getInterface(name);
}

GRefPtr<EcrDataRequest> EcrDataRequest16::createEmpty() {
    return GRefPtr<EcrDataRequest>(new EcrDataRequest16());
}

// Register 1, operation 2, amount 100, receipt 5 and currency 643 give "1 2 100 5 643" followed by
// track 2 and the RRN; operation 4 ends with the PIN block in place of the RRN. An operation in
// neither list, such as 8, gives "1 8 0 5 643" with the amount forced to 0.
bool EcrDataRequest16::buildRequest() {
    const int32_t ecr = getReqEcrId();
    const int32_t op = getReqType();
    const int32_t receipt = getReceiptId();
    const String amount = getAmount();
    const String currency = getCurrency();
    String line;
    if (isOperIn(op, {1, 4, 5, 7, 9, 11, 12, 14, 29, 30, 31, 37})) {
        line = String::format("%d %d %s %d %s %s %s", ecr, op, amount.c_str(), receipt, currency.c_str(),
                              getTrack2().c_str(), getPinBlock().c_str());
    } else if (isOperIn(op, {2, 3, 10, 27, 59, 60})) {
        line = String::format("%d %d %s %d %s %s %s", ecr, op, amount.c_str(), receipt, currency.c_str(),
                              getTrack2().c_str(), getRrn().c_str());
    } else {
        line = String::format("%d %d %s %d %s", ecr, op, "0", receipt, currency.c_str());
    }
    setBufferText(line);
    return true;
}

bool EcrDataRequest16::parse(const char* text, int length, ILogger* logger) {
    return readLine(text, length, [&] { return parseLocal(logger); });
}

int EcrDataRequest16::parseLocal(ILogger* logger) {
    // The lambda captures by reference, which holds because parseLineFields calls it before
    // returning and does not keep it.
    return parseLineFields("EcrDataRequest16", logger, [&](const String& line, StLineFields& fields) {
        int result = ECR_PARS_OK;
        StEcrLineHead& head = fields.head;
        const std::vector<StEcrLinePiece> pieces = splitEcrLine(line);
        for (size_t i = 0; i < pieces.size() && i < 7; ++i) {
            const String& piece = pieces[i].sText;
            if (piece.empty()) {
                continue;  // skipped, but it keeps its position
            }
            switch (i) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4: {
                const int headResult = readEcrLineHead("EcrDataRequest16", static_cast<int>(i), piece, head, logger);
                // Only errors are copied, so a good piece after a bad one cannot reset the result
                // to ECR_PARS_OK. With several bad pieces the last error is returned.
                if (headResult != ECR_PARS_OK) {
                    result = headResult;
                }
                break;
            }
            case 5:
                // The "=" alone tells a track 2 from an RRN at this position; its place within the
                // piece does not matter.
                if (piece.find('=') != String::npos) {
                    fields.sTrack2 = piece;
                } else {
                    fields.sRrn = piece;
                }
                break;
            case 6:
                // Depends on the operation code read at position 1. For other operations this
                // piece replaces an RRN taken from position 5: "111" and then "222" leave "222".
                if (head.nOperCode == ECR_OPER_PURCHASE) {
                    fields.sPinBlock = piece;
                } else {
                    fields.sRrn = piece;
                }
                break;
            default:
                break;
            }
        }
        return result;
    });
}

} // namespace prot::impl::ecr::simple
