/*
 * Builds and reads the request line of protocol 15. buildRequest picks the tail of the line by
 * operation code and leaves the text in the buffer; parse gives readLine a callback to parseLocal,
 * which takes the line from that buffer and splits it. The first four pieces are known by
 * position, the later ones mostly by how they begin or what they contain. Values are collected in
 * locals preloaded from the request and stored after the loop, so a missing piece leaves its field
 * as it was. The dialog text is the exception: it is stored as soon as it is found.
 */
#include "prot/impl/ecr/simple/EcrDataRequest15.h"

#include <cstring>

#include "framework/base/GStringUtils.h"
#include "prot/impl/ecr/simple/EcrLineHead.h"
#include "prot/impl/ecr/simple/EcrLineSplit.h"

namespace prot::impl::ecr::simple {

using basalt::base::GRefPtr;
using basalt::base::GStringUtils;
using basalt::logger::ILogger;
using basalt::logger::LogHelper;
using String = basalt::base::string_new<char>;

namespace {

// With b left at its default only a is compared. The emptiness test has to come first, as it
// guards s[0].
bool beginsWith(const String& s, char a, char b = '\0') {
    return !s.empty() && (s[0] == a || (b != '\0' && s[0] == b));
}

// A track 2 carries its "=" within its first 37 characters.
constexpr size_t kTrackSeparatorLimit = 37;

} // namespace

EcrDataRequest15::EcrDataRequest15() : EcrDataRequest(PROT_ECR_ID_15, ECR_CURR_INDEX_DEFAULT) {}

EcrDataRequest15::EcrDataRequest15(int32_t ecrId) : EcrDataRequest(PROT_ECR_ID_15, ECR_CURR_INDEX_DEFAULT) {
    setRequest(ecrId, ECR_OPER_NOTDEF, 0, nullptr);
}

EcrDataRequest15::EcrDataRequest15(int32_t ecrId, int32_t operCode, int32_t receiptId, const char* amount,
                                   const char* text1, const char* text2, const char* text3)
    : EcrDataRequest(PROT_ECR_ID_15, ECR_CURR_INDEX_DEFAULT) {
    setRequest(ecrId, operCode, receiptId, amount, text1, text2, text3);
}

EcrDataRequest15::~EcrDataRequest15() = default;

basalt::base::IGUnk* EcrDataRequest15::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0) {
        return this;
    }
    return EcrDataRequest::getInterface(name);
}

GRefPtr<EcrDataRequest> EcrDataRequest15::createEmpty() {
    return GRefPtr<EcrDataRequest>(new EcrDataRequest15());
}

// The branches are tried in order, so a purchase with an order id gets the short form before the
// general purchase form is considered. An empty text still leaves its blank: register 1, operation
// 4, amount 100, receipt 5, no track 2 and PIN block X give "1 4 100 5  X", with two blanks before
// the X.
bool EcrDataRequest15::buildRequest() {
    const int32_t ecr = getReqEcrId();
    const int32_t op = getReqType();
    const int32_t receipt = getReceiptId();
    const String amount = getAmount();
    const char* a = amount.c_str();
    String line;
    if (op == ECR_OPER_PURCHASE && !getOrderId().empty()) {
        line = String::format("%d %d %s %d %s", ecr, op, a, receipt, getOrderId().c_str());
    } else if (op == ECR_OPER_PURCHASE || isOperIn(op, {4, 5, 7, 9, 11, 12, 14, 29, 30, 31, 37, 70})) {
        line = String::format("%d %d %s %d %s %s", ecr, op, a, receipt, getTrack2().c_str(), getPinBlock().c_str());
    } else if (isOperIn(op, {2, 3, 10, 27, 59, 60, 71, 75, 76})) {
        line = String::format("%d %d %s %d %s %s", ecr, op, a, receipt, getTrack2().c_str(), getRrn().c_str());
    } else if (op == ECR_OPER_PASSWORD_DLG) {
        line = String::format("%d %d %s %d %s", ecr, op, a, receipt, getDlgParams().c_str());
    } else if (op == 73) {
        line = String::format("%d %d %s %d %s %s", ecr, op, a, receipt, getEcAmount().c_str(),
                              getEcBasketID().c_str());
    } else if (op == 74) {
        line = String::format("%d %d %s %d %s %s %s", ecr, op, a, receipt, getEcAmount().c_str(), getRrn().c_str(),
                              getEcBasketID().c_str());
    } else {
        // Operations without a form of their own send a literal 0 as the amount, whatever amount
        // the request holds.
        line = String::format("%d %d %s %d", ecr, op, "0", receipt);
    }
    setBufferText(line);
    return true;
}

bool EcrDataRequest15::parse(const char* text, int length, ILogger* logger) {
    return readLine(text, length, [&] { return parseLocal(logger); });
}

// The line comes from the buffer text and not from a parameter, so it must be in the buffer before
// this runs. A piece error does not end the reading: the remaining pieces are still taken, all
// fields are stored and only then is the error returned.
int EcrDataRequest15::parseLocal(ILogger* logger) {
    LogHelper scope(logger, "EcrDataRequest15::parseLocal");
    try {
        const String line = getBufferText();
        if (line.empty()) {
            scope.setError(-1);
            return ECR_PARS_ERR_NOTEXT;
        }

        int result = ECR_PARS_OK;
        int32_t ecrId = getReqEcrId();
        int32_t operCode = getReqType();
        int32_t receiptId = getReceiptId();
        String amount = getAmount();
        String ecAmount = getEcAmount();
        String track2 = getTrack2();
        String rrn = getRrn();
        String basketId = getEcBasketID();
        String orderId = getOrderId();
        const char* refusal = nullptr;

        const std::vector<StEcrLinePiece> pieces = splitEcrLine(line);
        // Pieces from the eighth on are ignored.
        for (size_t i = 0; i < pieces.size() && i < 7; ++i) {
            const String& piece = pieces[i].sText;
            if (piece.empty()) {
                continue;  // skipped, but it keeps its position
            }
            bool stop = false;
            switch (i) {
            case 0:
                ecrId = readEcrRegisterPiece(piece, refusal);
                break;
            case 1:
                operCode = readEcrOperPiece(piece);
                break;
            case 2:
                // The amount goes to the pin pad as text: anything but digits
                // ("101.50") would reach it as a different amount.
                amount = piece;
                if (!GStringUtils::isNumber(piece.c_str())) {
                    scope.trace(6, "Error,sAmount=%s,ECR_PARS_ERR_AMOUNT!", piece.c_str());
                    // A later error replaces this one: a line with a bad amount and a bad receipt
                    // number answers ECR_PARS_ERR_RECEIPTID.
                    result = ECR_PARS_ERR_AMOUNT;
                }
                break;
            case 3:
                // Relies on piece 1 having been read, or on the operation the request held before
                // when that piece is empty. For a settlement the piece is not looked at, so even a
                // text that is no number gives receipt 0 and no error.
                if (operCode == ECR_OPER_SETTLEMENT) {
                    receiptId = 0;
                } else {
                    receiptId = readEcrIntPiece(piece, refusal);
                    if (!GStringUtils::isNumber(piece.c_str())) {
                        scope.trace(6, "Error,nReceiptNmb=%d,ECR_PARS_ERR_RECEIPTID!", receiptId);
                        result = ECR_PARS_ERR_RECEIPTID;
                    }
                }
                break;
            case 4: {
                // The order of the tests decides. An "=" at index 0 to 36 makes the piece a track
                // 2 whatever its first letter; with the "=" at index 37 or later the piece goes on
                // to the letter tests, and the bracket is looked for only when nothing else
                // matched.
                const size_t eq = piece.find('=');
                if (eq != String::npos && eq < kTrackSeparatorLimit) {
                    track2 = piece;
                } else if (beginsWith(piece, 'n', 'q')) {
                    track2 = piece;
                } else if (beginsWith(piece, 'e')) {
                    // The marker letter is cut off here, "e5000" giving "5000", whereas an order
                    // id such as "d77" is kept whole with its letter.
                    ecAmount = piece.substr(1);
                } else if (beginsWith(piece, 'd')) {
                    orderId = piece;
                } else if (GStringUtils::isNumber(piece.c_str())) {
                    rrn = piece;
                } else if (line[pieces[i].nOffset] == '[') {
                    // The dialog text may hold blanks: it runs from "[" to the
                    // first "]" of the rest of the line, and nothing after it is read.
                    const String rest(line, pieces[i].nOffset);
                    size_t close = rest.find(']', 1);
                    if (close == String::npos) {
                        close = rest.size();
                    }
                    // For "[AB CD]" the bracket closes at index 6 and the inner text is the 5
                    // characters "AB CD". Without a closing bracket the text runs to the end of
                    // the line. At least two characters must follow the opening bracket, or no
                    // parameters are set.
                    if (close > 2) {
                        const String inner(rest, 1, close - 1);
                        if (!inner.empty()) {
                            setDlgParams(inner.c_str(), logger);
                            scope.trace(3, "Dialog params:%s", hideDlgSalt(inner).c_str());
                        }
                    }
                    // The split has cut the dialog text at its blanks as well: "[AB CD]" also
                    // yields a piece "CD]" at position 5, which would be stored as the RRN if the
                    // loop went on.
                    stop = true;
                }
                break;
            }
            case 5:
                // Anything without a known first letter counts as an RRN here, with no test for
                // digits. It replaces an RRN taken from position 4, and position 6 can replace it
                // in turn.
                if (beginsWith(piece, 'n', 'q')) {
                    track2 = piece;
                } else if (beginsWith(piece, 'b')) {
                    basketId = piece.substr(1);
                } else {
                    rrn = piece;
                }
                break;
            case 6:
                if (beginsWith(piece, 'b')) {
                    basketId = piece.substr(1);
                } else {
                    rrn = piece;
                }
                break;
            default:
                break;
            }
            if (stop) {
                break;
            }
        }

        setReqEcrId(ecrId);
        setReqType(operCode);
        setReceiptId(receiptId);
        setAmount(amount.c_str());
        setEcAmount(ecAmount.c_str());
        setTrack2(track2.c_str());
        setRrn(rrn.c_str());
        setEcBasketID(basketId.c_str());
        setOrderId(orderId.c_str());
        // The PIN block is passed as an empty text because this reader takes none from the line.
        // The same refusal variable runs through all the checks, so what the register and receipt
        // pieces put there is carried along to setPieceRefusal.
        checkEcrPieceLengths(track2, rrn, String(), refusal);
        checkEcrIdPieces(basketId, orderId, refusal);
        if (ecAmount.size() > ECR_EC_AMOUNT_MAX)
            refuseEcrPiece(refusal, ECR_PIECE_TOO_LONG);
        setPieceRefusal(refusal);
        trace(logger);
        if (result != ECR_PARS_OK) {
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
