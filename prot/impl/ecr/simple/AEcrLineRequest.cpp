/*
 * Reads a request line on behalf of a derived class: the fields the request already holds are
 * copied into a StLineFields, the reader overwrites those its pieces supply, and the setters store
 * the outcome. A field the reader leaves alone therefore keeps its earlier value.
 */
#include "prot/impl/ecr/simple/AEcrLineRequest.h"

namespace prot::impl::ecr::simple {

using basalt::logger::ILogger;
using String = basalt::base::string_new<char>;

int AEcrLineRequest::parseLineFields(const char* className, ILogger* logger, const PieceReader& reader) {
    try {
        if (logger != nullptr) {
            logger->trace(3, "%s::parse(),enter", className);
        }
        const String line = getBufferText();
        if (line.empty()) {
            return ECR_PARS_ERR_NOTEXT;
        }
        // Member by member: GCC 12 at -O2 warns of an uninitialised string
        // (a false one) for the braced form.
        StLineFields fields;
        fields.head.nEcrId = getReqEcrId();
        fields.head.nOperCode = getReqType();
        fields.head.nReceiptId = getReceiptId();
        fields.head.sAmount = getAmount();
        fields.head.sCurrency = getCurrency();
        fields.head.nCurrIndex = getCurrIndex();
        fields.sTrack2 = getTrack2();
        fields.sRrn = getRrn();
        fields.sPinBlock = getPinBlock();
        // An error result does not stop the storing below: the request takes over whatever the
        // reader placed, and the caller learns of the error from the returned code.
        const int result = reader(line, fields);
        const StEcrLineHead& head = fields.head;
        setReqEcrId(head.nEcrId);
        setReqType(head.nOperCode);
        setReceiptId(head.nReceiptId);
        setCurrency(head.sCurrency.c_str());
        setCurrIndex(head.nCurrIndex);
        setAmount(head.sAmount.c_str());
        setTrack2(fields.sTrack2.c_str());
        setRrn(fields.sRrn.c_str());
        setPinBlock(fields.sPinBlock.c_str());
        // The length check starts from the refusal the head may already carry, so both sources end
        // in the one value given to setPieceRefusal.
        const char* refusal = head.pszRefusal;
        checkEcrPieceLengths(fields.sTrack2, fields.sRrn, fields.sPinBlock, refusal);
        setPieceRefusal(refusal);
        trace(logger);
        return result;
    } catch (...) {
        // Logging can throw too; the inner handler keeps that exception inside, so the caller
        // still gets the error code.
        try {
            if (logger != nullptr) {
                logger->trace(3, "%s::parse(),Unhandled exception!", className);
            }
        } catch (...) {
        }
        return ECR_PARS_ERR_EXCEPTION;
    }
}

} // namespace prot::impl::ecr::simple
