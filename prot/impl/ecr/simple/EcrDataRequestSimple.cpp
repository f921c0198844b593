/*
 * Turns the stored request fields into a line of blank-separated text and reads such a line back
 * into them. The constructors fill the fields and then build, so a new object already has its
 * line. For reading, parse hands readLine the text and a callback to parseLocal, which takes the
 * line from the buffer, sorts the pieces by position and stores them. Both directions must keep
 * the same order of pieces and the same rule for the fourth one.
 */
#include "prot/impl/ecr/simple/EcrDataRequestSimple.h"

#include <cstring>

#include "framework/base/GStringUtils.h"
#include "prot/impl/ecr/simple/EcrLineHead.h"

namespace prot::impl::ecr::simple {

using basalt::base::GRefPtr;
using basalt::base::GStringUtils;
using basalt::logger::ILogger;
using basalt::logger::LogHelper;
using String = basalt::base::string_new<char>;

EcrDataRequestSimple::EcrDataRequestSimple(int32_t ecrId)
    : EcrDataRequest(PROT_ECR_ID_SIMPLE_SMEM, ECR_CURR_INDEX_DEFAULT) {
    setReqEcrId(ecrId);
    setReqType(ECR_OPER_NOTDEF);
    setReceiptId(0);
    // Called from a constructor, so this class's buildRequest runs even for a derived class. With
    // no amount set the line is "0  0", two blanks around the empty amount.
    buildRequest();
}

EcrDataRequestSimple::EcrDataRequestSimple(int32_t ecrId, int32_t operCode, int32_t receiptId, const char* amount,
                                           const char* rrn)
    : EcrDataRequest(PROT_ECR_ID_SIMPLE_SMEM, ECR_CURR_INDEX_DEFAULT) {
    setReqEcrId(ecrId);
    setReqType(operCode);
    setReceiptId(receiptId);
    setAmount(amount);
    setRrn(rrn);
    buildRequest();
}

EcrDataRequestSimple::~EcrDataRequestSimple() = default;

basalt::base::IGUnk* EcrDataRequestSimple::getInterface(const char* name) {
    // strcmp must not see a null pointer, so the null check stays first.
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0) {
        return this;
    }
    return EcrDataRequest::getInterface(name);
}

GRefPtr<EcrDataRequest> EcrDataRequestSimple::createEmpty() {
    return GRefPtr<EcrDataRequest>(new EcrDataRequestSimple(1));
}

bool EcrDataRequestSimple::buildRequest() {
    String line;
    // Only a void gets the fourth piece, which matches what parseLocal accepts. An empty amount
    // still leaves its blank, so the receipt number stays at position 2.
    if (getReqType() == ECR_OPER_VOID) {
        line = String::format("%d %s %d %s", getReqType(), getAmount().c_str(), getReceiptId(), getRrn().c_str());
    } else {
        line = String::format("%d %s %d", getReqType(), getAmount().c_str(), getReceiptId());
    }
    setBufferText(line);
    return true;
}

bool EcrDataRequestSimple::parse(const char* text, int length, ILogger* logger) {
    return readLine(text, length, [&] { return parseLocal(logger); });
}

int EcrDataRequestSimple::parseLocal(ILogger* logger) {
    LogHelper scope(logger, "EcrDataRequestSimple::parseLocal");
    try {
        const String text = getBufferText();
        if (text.empty()) {
            scope.setError(-1);
            return ECR_PARS_ERR_NOTEXT;
        }
        // The simple line carries no card data, but a line meant for another
        // form might: a track in it is masked in the log.
        scope.traceMasked(3, "pszStr=%s", text.c_str());

        int result = ECR_PARS_OK;
        // Seeded with the stored values, so a line with fewer pieces leaves the missing fields as
        // they were.
        int32_t operCode = getReqType();
        String amount = getAmount();
        int32_t receiptId = getReceiptId();
        String rrn = getRrn();
        const char* refusal = nullptr;

        // Every blank separates; empty pieces count as positions.
        const GStringUtils::StringList pieces = GStringUtils::split(text, " ");
        for (size_t i = 0; i < pieces.size(); ++i) {
            const String& piece = pieces[i];
            scope.traceMasked(3, "params[%d]=%s", static_cast<int>(i), piece.c_str());
            switch (i) {
            case 0:
                // Must be read before positions 2 and 3, which depend on the operation.
                operCode = readEcrOperPiece(piece);
                break;
            case 1:
                if (readEcrAmountPiece(piece, amount) != ECR_PARS_OK) {
                    result = ECR_PARS_ERR_AMOUNT;
                }
                break;
            case 2:
                // Modulo 0 means no folding: 2147483648 reads as 0 and sets the refusal, yet the
                // result stays OK.
                if (readEcrReceiptPiece(operCode, piece, 0, receiptId, refusal) != ECR_PARS_OK) {
                    result = ECR_PARS_ERR_RECEIPTID;
                }
                break;
            case 3:
                if (operCode == ECR_OPER_VOID) {
                    rrn = piece;
                }
                break;
            default:
                break;
            }
        }

        // Stored even after an error; for "1 15x0 7" the amount becomes "15x0". With two bad
        // pieces the later error code is returned.
        setReqType(operCode);
        setAmount(amount.c_str());
        setReceiptId(receiptId);
        setRrn(rrn.c_str());
        // Empty texts stand for the track and PIN block this form lacks. A refusal from the
        // receipt number is kept over one found here.
        checkEcrPieceLengths(String(), rrn, String(), refusal);
        setPieceRefusal(refusal);
        trace(logger);
        if (result != ECR_PARS_OK) {
            scope.trace(3, "nRetCode=%d!", result);
            scope.setError(result);
        } else {
            scope.trace(3, ",Ok!");
        }
        return result;
    } catch (...) {
        scope.trace(7, "Unhandled exception!");
        scope.setError(ECR_PARS_ERR_EXCEPTION);
        return ECR_PARS_ERR_EXCEPTION;
    }
}

} // namespace prot::impl::ecr::simple
