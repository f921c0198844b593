/*
 * Builds and reads the request line of protocol 17, whose optional fields after the currency are
 * told apart by shape and not by position. setFields and setFieldsCd store the values through
 * storeFields and build the line at once, answering false if anything throws. Reading runs from
 * parse through readLine and parseLocal into the base's parseLineFields, which calls back the
 * reader given here. The CD value and the condition code lie outside the base's field set, so the
 * reader loads and stores those two itself.
 */
#include "prot/impl/ecr/simple/EcrDataRequest17.h"

#include <cstring>

#include "framework/base/GStringUtils.h"
#include "prot/base/ProtCodes.h"
#include "prot/impl/ecr/simple/EcrLineSplit.h"

namespace prot::impl::ecr::simple {

using basalt::base::GRefPtr;
using basalt::base::GStringUtils;
using basalt::logger::ILogger;
using String = basalt::base::string_new<char>;

namespace {

// Shapes of the optional pieces.
constexpr size_t kRrnLength = 12;
constexpr size_t kPinBlockLength = 8;
constexpr size_t kCondCodeMax = 2;

} // namespace

EcrDataRequest17::EcrDataRequest17() : AEcrLineRequest(PROT_ECR_ID_17_NORDAX, ECR_CURR_INDEX_DEFAULT) {
    setRequest(0, 0, 0, "", "", "", "");
    setCurrency(prot::base::getCurrCode(ECR_CURR_INDEX_DEFAULT));
}

EcrDataRequest17::~EcrDataRequest17() = default;

basalt::base::IGUnk* EcrDataRequest17::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0) {
        return this;
    }
    return EcrDataRequest::getInterface(name);
}

GRefPtr<EcrDataRequest> EcrDataRequest17::createEmpty() {
    return GRefPtr<EcrDataRequest>(new EcrDataRequest17());
}

// A null or empty condition code leaves the one stored earlier in place, and buildRequest will
// append that one to the line when the operation has a long form.
void EcrDataRequest17::storeFields(int32_t ecrId, int32_t operCode, int32_t receiptId, const char* currency,
                                   const char* amount, const char* track2, const char* rrnPin, const char* condCode) {
    setReqEcrId(ecrId);
    setReqType(operCode);
    setReceiptId(receiptId);
    setCurrency(currency);
    setAmount(amount);
    setTrack2(track2);
    setRrn(rrnPin);
    setPinBlock(rrnPin);
    if (condCode != nullptr && *condCode != '\0') {
        setCondCode(condCode);
    }
}

// The CD value is not touched, so one set by an earlier call goes into the new line. When an
// exception turns into false, the fields stored before it keep their new values.
bool EcrDataRequest17::setFields(int32_t ecrId, int32_t operCode, int32_t receiptId, const char* currency,
                                 const char* amount, const char* track2, const char* rrnPin, const char* condCode) {
    try {
        storeFields(ecrId, operCode, receiptId, currency, amount, track2, rrnPin, condCode);
        return buildRequest();
    } catch (...) {
        return false;
    }
}

bool EcrDataRequest17::setFieldsCd(int32_t ecrId, int32_t operCode, int32_t receiptId, const char* currency,
                                   const char* amount, const char* cdValue, const char* track2, const char* rrnPin,
                                   const char* condCode) {
    try {
        storeFields(ecrId, operCode, receiptId, currency, amount, track2, rrnPin, condCode);
        // Must come before buildRequest, which reads the CD value back from the request.
        setCDValue(cdValue);
        return buildRequest();
    } catch (...) {
        return false;
    }
}

// Operation 1 with register 1, amount 100, receipt 5, currency 643, CD value D1 and condition code
// 08 gives "1 1 100 5 643 D1 08". The second list also writes track 2 and the RRN before the
// condition code. An empty field leaves a double blank, which the reader tolerates because it does
// not count empty pieces.
bool EcrDataRequest17::buildRequest() {
    const int32_t ecr = getReqEcrId();
    const int32_t op = getReqType();
    const int32_t receipt = getReceiptId();
    const String amount = getAmount();
    const String currency = getCurrency();
    const String cd = getCDValue();
    const String cond = getCondCode();
    String line;
    if (isOperIn(op, {1, 4, 7, 9, 11, 14, 37, 70})) {
        line = String::format("%d %d %s %d %s %s", ecr, op, amount.c_str(), receipt, currency.c_str(), cd.c_str());
    } else if (isOperIn(op, {2, 3, 10, 27, 59, 60, 71, 75, 76})) {
        line = String::format("%d %d %s %d %s %s %s %s", ecr, op, amount.c_str(), receipt, currency.c_str(),
                              cd.c_str(), getTrack2().c_str(), getRrn().c_str());
    } else {
        // This form returns at once, so a stored condition code is not appended to it.
        setBufferText(String::format("%d %d %s %d %s", ecr, op, "0", receipt, currency.c_str()));
        return true;
    }
    if (!cond.empty()) {
        line += " ";
        line += cond;
    }
    setBufferText(line);
    return true;
}

bool EcrDataRequest17::parse(const char* text, int length, ILogger* logger) {
    return readLine(text, length, [&] { return parseLocal(logger); });
}

int EcrDataRequest17::parseLocal(ILogger* logger) {
    return parseLineFields("EcrDataRequest17", logger, [&](const String& line, StLineFields& fields) {
        int result = ECR_PARS_OK;
        String condCode = getCondCode();
        String cdValue = getCDValue();
        // Empty pieces do not count: positions number the non-empty ones.
        int position = 0;
        for (const StEcrLinePiece& p : splitEcrLine(line)) {
            const String& piece = p.sText;
            if (piece.empty()) {
                continue;
            }
            if (position > 6) {
                break;
            }
            switch (position) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4: {
                const int headResult = readEcrLineHead("EcrDataRequest17", position, piece, fields.head, logger);
                if (headResult != ECR_PARS_OK) {
                    result = headResult;
                }
                break;
            }
            default: {
                const char first = piece[0];
                // The first letter is tested before any length, so a piece starting with C or D is
                // a CD value however long it is; "d12" is stored as "D12". The RRN and PIN block
                // lengths must match exactly, and a piece that fits no shape, such as five digits,
                // is dropped without an error.
                if (first == 'C' || first == 'D' || first == 'c' || first == 'd') {
                    cdValue = GStringUtils::toUpper(piece);
                } else if (piece.find('=') != String::npos) {
                    fields.sTrack2 = piece;
                } else if (piece.size() == kRrnLength) {
                    fields.sRrn = piece;
                } else if (piece.size() == kPinBlockLength) {
                    fields.sPinBlock = piece;
                } else if (piece.size() <= kCondCodeMax) {
                    condCode = piece;
                }
                break;
            }
            }
            // Dropped pieces use up a position too, as only empty ones are left out of the count.
            ++position;
        }
        // Without a matching piece these write back the values loaded at the start. They run
        // inside the reader, so both are in place before parseLineFields traces the request.
        setCondCode(condCode.c_str());
        setCDValue(cdValue.c_str());
        return result;
    });
}

} // namespace prot::impl::ecr::simple
