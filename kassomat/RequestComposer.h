// Composition of one cash-register request line from the values of the main
// dialog: the working values, the texts by operation, the request class of
// the protocol variant and the guests suffix.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kassomat {

// Operation codes the composition treats apart.
inline constexpr int32_t OPER_PURCHASE = 1;
inline constexpr int32_t OPER_CASH_OUT = 14;
inline constexpr int32_t OPER_PASSWORD = 43;
inline constexpr int32_t OPER_SBP_REFUND = 71;
inline constexpr int32_t OPER_GET_INFO = 77;

// s without the line feeds at its end, and without the carriage returns among
// them too when asked.
std::string withoutTrailingLineFeeds(std::string s, bool carriageReturnsToo);

// The sample track-2 image (card number, "=" and expiry) used as the data of
// operation 43 when no password dialog is shown.
std::string sampleTrackText();

// The dialog values the composition reads; the amount and the RRN lose their
// leading zeros here, and the last request is kept here.
struct EcrRequestFields {
    int protocolIndex = 4;  // protocol id = 11 + index; 4 is "15(STANDART)"
    uint32_t ecrId = 98;
    int32_t operation = 0;
    uint32_t receiptId = 1;
    std::string amount = "101";
    std::string rrn = "10000101136";
    bool useCondCode = true;  // "CCode:"
    std::string condCode = "09";
    std::string hash;    // "Хэш/Пар:"
    std::string qrData;  // QR data box
    bool useOrderId = false;
    std::string orderId = "B2001-20012-00867028";
    std::string ecAmount = "51";
    std::string basketId = "332700010001100000000090";
    std::string currency = "643";  // as shown, e.g. "643 РУБ  "
    std::string discount = "C123";
    bool useGuests = false;
    int32_t guests = 1;
    std::string sampleTrack = sampleTrackText();
    std::string lastRequest;  // with its line feed

    int32_t protocolId() const { return 11 + protocolIndex; }
};

// Fields of the password-entry parameters dialog.
struct PasswordParams {
    std::string title;
    int32_t format = 0;
    uint32_t hashAlgorithm = 0;
    int32_t lenMin = 4;
    int32_t lenMax = 8;
    std::string salt1;
};

enum class RequestClass {
    None,      // the protocol has no request class
    Simple,    // protocol 11
    Full,      // protocols 12, 13, 14
    Std15,     // protocol 15
    Multi16,   // protocol 16
    Nordax17,  // protocol 17, through its build operation
};

// Which request class is made and what it is given. The texts follow the
// amount in the order passed; protocol 17: discount, first text, reference,
// condition code.
struct EcrRequestPlan {
    RequestClass cls = RequestClass::None;
    int32_t ecrId = 0;
    int32_t operation = 0;
    int32_t receiptId = 0;
    std::string currency;  // protocols 16 and 17
    std::string amount;
    std::vector<std::string> texts;
};

// The working values A (amount), C (condition code) and R (reference).
// Forming them changes the amount and, but for operation 71, the RRN field.
struct WorkingValues {
    std::string amount;
    std::string condCode;
    std::string reference;
};
WorkingValues formWorkingValues(EcrRequestFields& f);

// Chooses the texts by operation and the request class by protocol (forms
// the working values first).
EcrRequestPlan planRequest(EcrRequestFields& f);

// The request line that the planned class builds; empty for no class.
std::string requestLine(const EcrRequestPlan& plan);

// The whole composition: operation 77 answers the last request unchanged;
// otherwise the request line, the guests suffix ("{#guest=%d}" for a purchase
// when asked) and a line feed become the last request, which is returned. A
// protocol without a request class composes nothing (empty answer, last
// request kept).
std::string composeRequest(EcrRequestFields& f);

// Operation 43 from the password-entry parameters dialog: a protocol-15
// request with amount "0" whose dialog parameters are built from the fields;
// the request line and a line feed become the last request.
std::string composePasswordRequest(EcrRequestFields& f, const PasswordParams& p);

} // namespace kassomat
