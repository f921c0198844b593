// The head that protocols 16 and 17 put first on a request line: cash-register
// number, operation, amount, receipt number and currency.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "framework/base/GStringUtils.h"
#include "framework/base/StrictNumber.h"
#include "framework/base/string_new.h"
#include "framework/logger/ILogger.h"
#include "prot/base/ProtCodes.h"
#include "prot/impl/ecr/AEcrData.h"

namespace prot::impl::ecr::simple {

struct StEcrLineHead {
    int32_t nEcrId;
    int32_t nOperCode;
    int32_t nReceiptId;
    basalt::base::string_new<char> sAmount;
    basalt::base::string_new<char> sCurrency;
    int32_t nCurrIndex;
    // Why a piece of the head cannot go out; null when all can.
    const char* pszRefusal = nullptr;
};

// The reasons given with the 985 for a piece that cannot go out as it stands.
inline constexpr const char ECR_PIECE_NUMBER_TOO_BIG[] = "Error format! A number does not fit its field!";
inline constexpr const char ECR_PIECE_TOO_LONG[] = "Error format! A field is longer than it may be!";

// The longest pieces a request carries to a pin pad: a track 2 with its
// sentinels (a marker "n" or "q" may carry a cryptogram of 64 characters),
// a reference (the longest is a fast-payment transaction id), a PIN block
// and an electronic-certificate amount (twelve digits, as every amount).
inline constexpr size_t ECR_TRACK2_MAX = 40;
inline constexpr size_t ECR_TRACK2_MARKER_MAX = 65;
inline constexpr size_t ECR_RRN_MAX = 32;
inline constexpr size_t ECR_PIN_BLOCK_MAX = 16;
inline constexpr size_t ECR_EC_AMOUNT_MAX = 12;

// Keeps the first reason given.
inline void refuseEcrPiece(const char*& refusal, const char* reason) {
    if (refusal == nullptr)
        refusal = reason;
}

// Refuses a track 2, RRN and PIN block longer than the field each goes to.
inline void checkEcrPieceLengths(const basalt::base::string_new<char>& track2,
                                 const basalt::base::string_new<char>& rrn,
                                 const basalt::base::string_new<char>& pinBlock, const char*& refusal) {
    const bool marker = !track2.empty() && (track2[0] == 'n' || track2[0] == 'q');
    if (track2.size() > (marker ? ECR_TRACK2_MARKER_MAX : ECR_TRACK2_MAX) || rrn.size() > ECR_RRN_MAX ||
        pinBlock.size() > ECR_PIN_BLOCK_MAX)
        refuseEcrPiece(refusal, ECR_PIECE_TOO_LONG);
}

// The value of a decimal piece read into 32 bits. A number (digits, with
// blanks around them at most) that does not fit sets the refusal and reads
// as 0, never as its wrapped value; any other piece reads as its leading
// digits, as before.
inline int32_t readEcrIntPiece(const basalt::base::string_new<char>& piece, const char*& refusal) {
    if (!basalt::base::GStringUtils::isNumber(piece.c_str()))
        return basalt::base::string_new<char>::toInt(piece);
    const std::optional<int32_t> value =
        basalt::base::readStrictInt(basalt::base::trimStrictBlanks(std::string_view(piece.data(), piece.size())));
    if (value)
        return *value;
    refuseEcrPiece(refusal, ECR_PIECE_NUMBER_TOO_BIG);
    return 0;
}

// The operation code of a piece: a decimal number that fits 32 bits, else
// ECR_OPER_NOTDEF ("1abc", "+1", "4294967297" name no operation, rather than
// the one their leading digits or their wrapped value would give).
inline int32_t readEcrOperPiece(const basalt::base::string_new<char>& piece) {
    const std::optional<int32_t> code = basalt::base::readStrictInt(piece.c_str());
    return code ? *code : IEcrDataConst::ECR_OPER_NOTDEF;
}

// Takes the amount piece; ECR_PARS_ERR_AMOUNT when it is no number.
inline int readEcrAmountPiece(const basalt::base::string_new<char>& piece, basalt::base::string_new<char>& amount) {
    amount = piece;
    return basalt::base::GStringUtils::isNumber(piece.c_str()) ? IEcrDataConst::ECR_PARS_OK
                                                              : IEcrDataConst::ECR_PARS_ERR_AMOUNT;
}

// Takes the receipt-number piece: 0 for a settlement, else its value (the
// rest of the division by modulo when modulo is above 0);
// ECR_PARS_ERR_RECEIPTID when it is no number. A number past 32 bits sets
// the refusal.
inline int readEcrReceiptPiece(int32_t operCode, const basalt::base::string_new<char>& piece, int32_t modulo,
                               int32_t& receiptId, const char*& refusal) {
    using C = IEcrDataConst;
    if (operCode == C::ECR_OPER_SETTLEMENT) {
        receiptId = 0;
        return C::ECR_PARS_OK;
    }
    const int32_t value = readEcrIntPiece(piece, refusal);
    receiptId = modulo > 0 ? value % modulo : value;
    return basalt::base::GStringUtils::isNumber(piece.c_str()) ? C::ECR_PARS_OK : C::ECR_PARS_ERR_RECEIPTID;
}

// Takes the piece at a head position (0 to 4) into the head. Answers the
// reader's error code for a bad piece, ECR_PARS_OK otherwise; className names
// the reader in its log lines.
inline int readEcrLineHead(const char* className, int position, const basalt::base::string_new<char>& piece,
                           StEcrLineHead& head, basalt::logger::ILogger* logger) {
    using C = IEcrDataConst;
    using basalt::base::GStringUtils;
    switch (position) {
    case 0:
        head.nEcrId = readEcrIntPiece(piece, head.pszRefusal);
        return head.nEcrId < 0 || head.nEcrId > 99 ? C::ECR_PARS_ERR_ECRID : C::ECR_PARS_OK;
    case 1:
        head.nOperCode = readEcrOperPiece(piece);
        return C::ECR_PARS_OK;
    case 2:
        head.sAmount = piece;
        if (GStringUtils::isNumber(piece.c_str()))
            return C::ECR_PARS_OK;
        if (logger != nullptr)
            logger->trace(3, "%s::parse(),error,sAmount=%s,ECR_PARS_ERR_AMOUNT!", className, piece.c_str());
        return C::ECR_PARS_ERR_AMOUNT;
    case 3:
        if (head.nOperCode == C::ECR_OPER_SETTLEMENT) {
            head.nReceiptId = 0;
            return C::ECR_PARS_OK;
        }
        head.nReceiptId = readEcrIntPiece(piece, head.pszRefusal);
        if (GStringUtils::isNumber(piece.c_str()))
            return C::ECR_PARS_OK;
        if (logger != nullptr)
            logger->trace(3, "%s::parse(),error,nReceiptNmb=%d,ECR_PARS_ERR_RECEIPTID!", className, head.nReceiptId);
        return C::ECR_PARS_ERR_RECEIPTID;
    case 4:
        head.sCurrency = piece;
        head.nCurrIndex = prot::base::getCurrIndex(piece.c_str());
        return C::ECR_PARS_OK;
    default:
        return C::ECR_PARS_OK;
    }
}

} // namespace prot::impl::ecr::simple
