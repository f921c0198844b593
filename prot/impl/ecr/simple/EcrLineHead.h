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
inline constexpr const char ECR_PIECE_NOT_NUMBER[] = "Error format! The cash-register number is not a number!";
inline constexpr const char ECR_PIECE_NO_CURRENCY[] = "Error format! The currency is not a code of three digits!";
inline constexpr const char ECR_PIECE_NOT_PRINTABLE[] = "Error format! A field holds a byte that is not printable!";

// The longest pieces a request carries to a pin pad: a track 2 with its
// sentinels; a marker "n" or "q" with the hash or QR text after it, which
// goes to a field of 2048 bytes (the QR text with its padding and two
// element headers of four bytes, the hash as bytes of two hex digits); a
// reference (the longest is a fast-payment transaction id); a PIN block; an
// electronic-certificate amount (twelve digits, as every amount); a basket
// id (a field of 2048 bytes); an order id (its letter and a field of 32
// bytes); a currency code.
inline constexpr size_t ECR_TRACK2_MAX = 40;
inline constexpr size_t ECR_TRACK2_MARKER_MAX = 1 + 2048 - 8;
inline constexpr size_t ECR_RRN_MAX = 32;
inline constexpr size_t ECR_PIN_BLOCK_MAX = 16;
inline constexpr size_t ECR_EC_AMOUNT_MAX = 12;
inline constexpr size_t ECR_BASKET_ID_MAX = 2048;
inline constexpr size_t ECR_ORDER_ID_MAX = 1 + 32;
inline constexpr size_t ECR_CURRENCY_MAX = 3;

// Keeps the first reason given.
inline void refuseEcrPiece(const char*& refusal, const char* reason) {
    if (refusal == nullptr)
        refusal = reason;
}

// Whether every byte of the text is printable ASCII (a blank to '~').
inline bool isEcrPrintable(const basalt::base::string_new<char>& text) {
    for (const char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b > 0x7E)
            return false;
    }
    return true;
}

// Refuses a track 2, RRN and PIN block longer than the field each goes to,
// and an RRN (which also carries an authorisation code or a transaction id)
// with a byte that is not printable.
inline void checkEcrPieceLengths(const basalt::base::string_new<char>& track2,
                                 const basalt::base::string_new<char>& rrn,
                                 const basalt::base::string_new<char>& pinBlock, const char*& refusal) {
    const bool marker = !track2.empty() && (track2[0] == 'n' || track2[0] == 'q');
    if (track2.size() > (marker ? ECR_TRACK2_MARKER_MAX : ECR_TRACK2_MAX) || rrn.size() > ECR_RRN_MAX ||
        pinBlock.size() > ECR_PIN_BLOCK_MAX)
        refuseEcrPiece(refusal, ECR_PIECE_TOO_LONG);
    if (!isEcrPrintable(rrn))
        refuseEcrPiece(refusal, ECR_PIECE_NOT_PRINTABLE);
}

// Refuses a basket id or order id longer than its field or with a byte that
// is not printable.
inline void checkEcrIdPieces(const basalt::base::string_new<char>& basketId,
                             const basalt::base::string_new<char>& orderId, const char*& refusal) {
    if (basketId.size() > ECR_BASKET_ID_MAX || orderId.size() > ECR_ORDER_ID_MAX)
        refuseEcrPiece(refusal, ECR_PIECE_TOO_LONG);
    if (!isEcrPrintable(basketId) || !isEcrPrintable(orderId))
        refuseEcrPiece(refusal, ECR_PIECE_NOT_PRINTABLE);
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

// The cash-register number of a piece, read as strictly as the receipt
// number: a piece that is no number ("-1", "+25") sets the refusal and reads
// as 0; a number past 32 bits as readEcrIntPiece has it.
inline int32_t readEcrRegisterPiece(const basalt::base::string_new<char>& piece, const char*& refusal) {
    if (basalt::base::GStringUtils::isNumber(piece.c_str()))
        return readEcrIntPiece(piece, refusal);
    refuseEcrPiece(refusal, ECR_PIECE_NOT_NUMBER);
    return 0;
}

// The rest of the division of a decimal piece (digits, blanks around them at
// most) by modulo (above 0), of any length.
inline int32_t readEcrNumberModulo(const basalt::base::string_new<char>& piece, int32_t modulo) {
    int64_t rest = 0;
    for (const char c : piece) {
        if (c >= '0' && c <= '9')
            rest = (rest * 10 + (c - '0')) % modulo;
    }
    return static_cast<int32_t>(rest);
}

// The currency of a piece: its row in the currency table, 0 for a code the
// table lacks, which is still a currency and goes out as it was typed. A
// piece that is no code of three decimal digits ("abc", "-643", "6430")
// names no currency and sets the refusal.
inline int32_t readEcrCurrencyPiece(const basalt::base::string_new<char>& piece, const char*& refusal) {
    bool digits = piece.size() == ECR_CURRENCY_MAX;
    for (const char c : piece)
        digits = digits && c >= '0' && c <= '9';
    if (piece.size() > ECR_CURRENCY_MAX)
        refuseEcrPiece(refusal, ECR_PIECE_TOO_LONG);
    else if (!digits)
        refuseEcrPiece(refusal, ECR_PIECE_NO_CURRENCY);
    return prot::base::getCurrIndex(piece.c_str());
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
// rest of the division of its decimal text, of any length, by modulo when
// modulo is above 0); ECR_PARS_ERR_RECEIPTID when it is no number. Without a
// modulo a number past 32 bits sets the refusal.
inline int readEcrReceiptPiece(int32_t operCode, const basalt::base::string_new<char>& piece, int32_t modulo,
                               int32_t& receiptId, const char*& refusal) {
    using C = IEcrDataConst;
    if (operCode == C::ECR_OPER_SETTLEMENT) {
        receiptId = 0;
        return C::ECR_PARS_OK;
    }
    const bool number = basalt::base::GStringUtils::isNumber(piece.c_str());
    if (modulo <= 0)
        receiptId = readEcrIntPiece(piece, refusal);
    else if (number)
        receiptId = readEcrNumberModulo(piece, modulo);
    else
        receiptId = basalt::base::string_new<char>::toInt(piece) % modulo;
    return number ? C::ECR_PARS_OK : C::ECR_PARS_ERR_RECEIPTID;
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
        head.nEcrId = readEcrRegisterPiece(piece, head.pszRefusal);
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
        head.nCurrIndex = readEcrCurrencyPiece(piece, head.pszRefusal);
        return C::ECR_PARS_OK;
    default:
        return C::ECR_PARS_OK;
    }
}

} // namespace prot::impl::ecr::simple
