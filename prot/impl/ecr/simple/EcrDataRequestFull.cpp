/*
 * Builds and reads a request line that starts with the operation code and carries no cash-register
 * number: amount, receipt number, track 2 and then a PIN block or an RRN follow. parse goes
 * through readLine to parseLocal, which takes the text from the buffer, places up to five pieces
 * by position alone and stores the fields together at the end. Pieces the line lacks leave their
 * fields unchanged.
 */
#include "prot/impl/ecr/simple/EcrDataRequestFull.h"

#include <cstring>

#include "framework/base/GStringUtils.h"
#include "prot/impl/ecr/simple/EcrLineHead.h"

namespace prot::impl::ecr::simple {

using basalt::base::GRefPtr;
using basalt::base::GStringUtils;
using basalt::logger::ILogger;
using basalt::logger::LogHelper;
using String = basalt::base::string_new<char>;

namespace {

// Receipt numbers of the full line keep their last seven digits.
constexpr int32_t kReceiptModulo = 10000000;

} // namespace

EcrDataRequestFull::EcrDataRequestFull() : EcrDataRequest(PROT_ECR_ID_FULL_SMEM, ECR_CURR_INDEX_DEFAULT) {}

EcrDataRequestFull::EcrDataRequestFull(int32_t ecrId)
    : EcrDataRequest(PROT_ECR_ID_FULL_SMEM, ECR_CURR_INDEX_DEFAULT) {
    setRequest(ecrId, ECR_OPER_NOTDEF, 0, nullptr);
}

EcrDataRequestFull::EcrDataRequestFull(int32_t ecrId, int32_t operCode, int32_t receiptId, const char* amount,
                                       const char* text1, const char* text2)
    : EcrDataRequest(PROT_ECR_ID_FULL_SMEM, ECR_CURR_INDEX_DEFAULT) {
    setRequest(ecrId, operCode, receiptId, amount, text1, text2);
}

EcrDataRequestFull::~EcrDataRequestFull() = default;

GRefPtr<EcrDataRequest> EcrDataRequestFull::createEmpty() {
    return GRefPtr<EcrDataRequest>(new EcrDataRequestFull());
}

bool EcrDataRequestFull::buildRequest() {
    const int32_t op = getReqType();
    String line;
    // With amount 100 and receipt 5, operation 1 gives "1 100 5" followed by track 2 and the PIN
    // block; operations 2 and 10 put the RRN in the last place.
    if (isOperIn(op, {1, 3, 4, 5, 9, 11, 12, 13, 14, 29, 30, 37})) {
        line = String::format("%d %s %d %s %s", op, getAmount().c_str(), getReceiptId(), getTrack2().c_str(),
                              getPinBlock().c_str());
    } else if (op == 2 || op == 10) {
        line = String::format("%d %s %d %s %s", op, getAmount().c_str(), getReceiptId(), getTrack2().c_str(),
                              getRrn().c_str());
    } else {
        line = String::format("%d %d %s %d %s", 1, op, "0", 1, "643");
    }
    setBufferText(line);
    return true;
}

// parseLocal calls this after storing the fields. An exception from the base's trace would reach
// its handler there and turn a line already read into ECR_PARS_ERR_EXCEPTION, so it is swallowed
// here.
void EcrDataRequestFull::trace(ILogger* logger) {
    try {
        EcrDataRequest::trace(logger);
    } catch (...) {
    }
}

bool EcrDataRequestFull::parse(const char* text, int /*length*/, ILogger* logger) {
    // The caller's length is not used; readLine gets -1 in every case.
    return readLine(text, -1, [&] { return parseLocal(logger); });
}

int EcrDataRequestFull::parseLocal(ILogger* logger) {
    LogHelper scope(logger, "EcrDataRequestFull::parseLocal");
    try {
        const String text = getBufferText();
        if (text.empty()) {
            scope.setError(-1);
            return ECR_PARS_ERR_NOTEXT;
        }

        int result = ECR_PARS_OK;
        int32_t operCode = getReqType();
        String amount = getAmount();
        int32_t receiptId = getReceiptId();
        String track2 = getTrack2();
        String rrn = getRrn();
        String pinBlock = getPinBlock();
        const char* refusal = nullptr;

        // Every blank separates; empty pieces count as positions.
        const GStringUtils::StringList pieces = GStringUtils::split(text, " ");
        // Empty pieces are assigned, not skipped: "1 100 5  X" splits into five pieces, the empty
        // fourth clears track 2 and X becomes the PIN block.
        for (size_t i = 0; i < pieces.size() && i < 5; ++i) {
            const String& piece = pieces[i];
            switch (i) {
            case 0:
                operCode = readEcrOperPiece(piece);
                // A code outside 1 to 14 is reported but still stored, and the other pieces are
                // read on. A later bad amount or receipt number replaces this error in the result.
                if (operCode < 1 || operCode > 14) {
                    result = ECR_PARS_ERR_OPERTYPE;
                }
                break;
            case 1:
                if (readEcrAmountPiece(piece, amount) != ECR_PARS_OK) {
                    result = ECR_PARS_ERR_AMOUNT;
                }
                break;
            case 2:
                // Needs the operation code from piece 0, so the pieces must be read in order.
                // Keeping seven digits turns 123456789 into 3456789.
                if (readEcrReceiptPiece(operCode, piece, kReceiptModulo, receiptId, refusal) != ECR_PARS_OK) {
                    result = ECR_PARS_ERR_RECEIPTID;
                }
                break;
            case 3:
                track2 = piece;
                break;
            case 4:
                // Operations 1 and 11 take the last piece as a PIN block; for the others it is the
                // RRN, and the field not chosen keeps its earlier value.
                if (operCode == 1 || operCode == 11) {
                    pinBlock = piece;
                } else {
                    rrn = piece;
                }
                break;
            default:
                break;
            }
        }

        // The fields are stored on an error result as well, so the trace below shows what was
        // read. The register number stays as it was, since the line has none.
        setReqType(operCode);
        setReceiptId(receiptId);
        setAmount(amount.c_str());
        setTrack2(track2.c_str());
        setRrn(rrn.c_str());
        setPinBlock(pinBlock.c_str());
        checkEcrPieceLengths(track2, rrn, pinBlock, refusal);
        setPieceRefusal(refusal);
        trace(logger);
        if (result != ECR_PARS_OK) {
            scope.trace(6, "Error,nRetCode=%d!", result);
            scope.setError(result);
        }
        return result;
    } catch (...) {
        scope.trace(7, "Unhandled exception!");
        scope.setError(ECR_PARS_ERR_EXCEPTION);
        return ECR_PARS_ERR_EXCEPTION;
    }
}

} // namespace prot::impl::ecr::simple
