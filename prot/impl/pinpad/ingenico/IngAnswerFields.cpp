#include "prot/impl/pinpad/ingenico/IngAnswerFields.h"

namespace prot::impl::pinpad::ingenico {

namespace {

using prot::impl::pinpad::PpAnswerField;
using K = prot::impl::pinpad::PpFieldKind;
using R = prot::impl::pinpad::PpFieldRole;
using F = prot::impl::pinpad::PpFieldForm;

// The pin pad's codes that approve: 0, 3, 20 and 959 (its success codes)
// and 1, which the library reports as 3.
constexpr const char* kApproving[] = {"0", "1", "3", "20", "959", nullptr};
// The EMV response codes (8A) that approve, as their two characters: the
// offline approvals "Y1" and "Y3", and the host's approvals a pin pad may
// put there ("10" approves a part of the amount).
constexpr const char* kEmvApproving[] = {"Y1", "Y3", "00", "08", "10", "11", "16", nullptr};
constexpr const char* kEmvPartial[] = {"10", nullptr};

// Ids are the rows of the BER tag table; STORERC has none of its own.
constexpr PpAnswerField kFields[] = {
    // The answer names the request: the operation code the driver sent, the
    // RRN of an operation that sends one (blank-padded as the driver sends it).
    {29, "1F29", K::NamesRequest, R::Oper, F::LittleEndian, 1, 4, nullptr, nullptr},
    {15, "1F03", K::NamesRequest, R::Rrn, F::PaddedText, 0, 12, nullptr, nullptr},
    {24, "1F1C", K::NamesRequest, R::Rrn, F::PaddedText, 0, 12, nullptr, nullptr},
    // Money.
    {51, "9F02", K::Money, R::Amount, F::AmountBcd, 1, 6, nullptr, nullptr},
    {41, "1F6C", K::Money, R::Total, F::AmountBcd, 1, 6, nullptr, nullptr},
    {80, "1F812A", K::Money, R::Commission, F::AmountBcd, 1, 11, nullptr, nullptr},
    {81, "1F812B", K::Money, R::Discount, F::AmountBcd, 1, 11, nullptr, nullptr},
    {48, "5F2A", K::Money, R::Currency, F::CurrencyBcd, 2, 2, nullptr, nullptr},
    // Approval marks: the response code STORERC stores, the EMV response
    // code, and 1F812C, which repeats STORERC's.
    {0, ING_ANSWER_STORERC, K::ApprovalMark, R::Result, F::Digits, 1, 9, kApproving, nullptr},
    {9, "8A", K::ApprovalMark, R::Mark, F::CodeChars, 2, 2, kEmvApproving, nullptr, kEmvPartial},
    {82, "1F812C", K::ApprovalMark, R::Mark, F::Digits, 1, 3, kApproving, nullptr},
    // What else the driver writes into the receipt or the session; the
    // terminal id (9F1C) is the pin pad's own, not a repeat of the request's.
    {60, "9F1C", K::Other, R::None, F::PaddedText, 0, 0, nullptr, nullptr},
    {2, "4F", K::Other, R::None, F::Bytes, 0, 0, nullptr, nullptr},
    {3, "50", K::Other, R::None, F::Bytes, 0, 0, nullptr, nullptr},
    {4, "57", K::Other, R::None, F::Bytes, 0, 0, nullptr, nullptr},
    {5, "5A", K::Other, R::None, F::Bytes, 0, 0, nullptr, nullptr},
    {8, "89", K::Other, R::None, F::Bytes, 0, 0, nullptr, nullptr},
    {10, "95", K::Other, R::None, F::Bytes, 0, 0, nullptr, nullptr},
    {11, "9A", K::Other, R::None, F::Bytes, 0, 0, nullptr, nullptr},
    {23, "1F0F", K::Other, R::None, F::Bytes, 0, 0, nullptr, nullptr},
    {26, "1F1E", K::Other, R::None, F::Bytes, 0, 0, nullptr, nullptr},
    {28, "1F26", K::Other, R::None, F::Bytes, 0, 0, nullptr, nullptr},
    {30, "1F38", K::Other, R::None, F::Bytes, 0, 0, nullptr, nullptr},
    {32, "1F47", K::Other, R::None, F::Bytes, 0, 0, nullptr, nullptr},
    {36, "1F60", K::Other, R::None, F::Bytes, 0, 0, nullptr, nullptr},
    {37, "1F61", K::Other, R::None, F::Bytes, 0, 0, nullptr, nullptr},
    {38, "1F63", K::Other, R::None, F::Bytes, 0, 0, nullptr, nullptr},
    {43, "1F70", K::Other, R::None, F::Bytes, 0, 0, nullptr, nullptr},
    {45, "5F22", K::Other, R::None, F::Bytes, 0, 0, nullptr, nullptr},
    {46, "5F24", K::Other, R::None, F::Bytes, 0, 0, nullptr, nullptr},
    {61, "9F21", K::Other, R::None, F::Bytes, 0, 0, nullptr, nullptr},
    {65, "9F33", K::Other, R::None, F::Bytes, 0, 0, nullptr, nullptr},
    {78, "1F801E", K::Other, R::None, F::Bytes, 0, 0, nullptr, nullptr},
    {93, "1F831C", K::Other, R::None, F::Bytes, 0, 0, nullptr, nullptr},
    {96, "1F8419", K::Other, R::None, F::Bytes, 0, 0, nullptr, nullptr},
    {77, "A1A1", K::Other, R::None, F::Bytes, 0, 0, nullptr, nullptr},
};

} // namespace

const PpAnswerField* getIngAnswerFields() { return kFields; }
size_t getIngAnswerFieldCount() { return sizeof(kFields) / sizeof(kFields[0]); }

} // namespace prot::impl::pinpad::ingenico
