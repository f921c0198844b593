/*
 * Turns the dialog's values into one request line for the cash-register protocol. The values are
 * first normalised, then the operation decides what each text carries, and the protocol decides
 * which request class receives which of those texts. The plan between these steps holds plain
 * data, so the choice is separate from building the request object. The fields are changed on the
 * way: amount and RRN are trimmed, and the finished line is kept for operation 77 to repeat.
 */
#include "kassomat/RequestComposer.h"

#include "framework/base/GBaseObj.h"
#include "framework/base/string_new.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/ecr/simple/EcrDataRequest15.h"
#include "prot/impl/ecr/simple/EcrDataRequest16.h"
#include "prot/impl/ecr/simple/EcrDataRequest17.h"
#include "prot/impl/ecr/simple/EcrDataRequestFull.h"
#include "prot/impl/ecr/simple/EcrDataRequestSimple.h"

namespace kassomat {

namespace {

using String = basalt::base::string_new<char>;
using namespace prot::impl::ecr;
using namespace prot::impl::ecr::simple;

// "00101" becomes "101"; a text of zeros only becomes empty.
void dropLeadingZeros(std::string& s)
{
    const size_t first = s.find_first_not_of('0');
    s.erase(0, first == std::string::npos ? s.size() : first);
}

// Pointer to the text, or null when the plan passes fewer texts.
const char* textAt(const EcrRequestPlan& p, size_t i) { return i < p.texts.size() ? p.texts[i].c_str() : nullptr; }

} // namespace

// Without the flag a carriage return ends the trimming: "a\r\n" becomes "a\r", with the flag "a".
std::string withoutTrailingLineFeeds(std::string s, bool carriageReturnsToo)
{
    while (!s.empty() && (s.back() == '\n' || (carriageReturnsToo && s.back() == '\r')))
        s.pop_back();
    return s;
}

std::string sampleTrackText()
{
    // A test card number of the payment schemes, in five pieces.
    static const char* const pieces[] = {"4111", "1111", "1111", "1111", "=3012"};
    std::string t;
    for (const char* p : pieces)
        t += p;
    return t;
}

WorkingValues formWorkingValues(EcrRequestFields& f)
{
    WorkingValues w;
    dropLeadingZeros(f.amount);
    // An amount of "000" is empty by now and is sent as "0", while the field itself stays empty.
    w.amount = f.amount.empty() ? std::string("0") : f.amount;

    int code = String::toInt(String(f.condCode));
    // Only the last two digits count: 109 becomes 9, which the format pads with a blank to " 9".
    if (code > 99)
        code %= 100;
    w.condCode = String::format("%2d", code);

    // Operation 71 sends its reference with the leading zeros as entered.
    if (f.operation != OPER_SBP_REFUND)
        dropLeadingZeros(f.rrn);
    // An empty RRN leaves the reference empty instead of being formatted to a width.
    if (!f.rrn.empty()) {
        w.reference = String::format("%012s", f.rrn.c_str());
        w.reference = withoutTrailingLineFeeds(std::move(w.reference), true);
    }
    return w;
}

EcrRequestPlan planRequest(EcrRequestFields& f)
{
    const WorkingValues w = formWorkingValues(f);
    const std::string& R = w.reference;
    const int32_t op = f.operation;
    // D is the main text, O and E are the extra texts of protocol 15, and S is the discount of
    // protocol 17. Those not set below stay empty. The one-letter prefixes mark the kind of value
    // inside a text.
    std::string D, O, E, S;

    if (op == OPER_PURCHASE) {
        // The hash wins over the order id. A hash "AB" gives D "nAB" and moves the reference to O;
        // with neither, the reference itself is D.
        if (!f.hash.empty()) {
            D = "n" + f.hash;
            O = R;
        } else if (f.useOrderId) {
            D = R;
            O = "d" + f.orderId;
        } else {
            D = R;
        }
    } else if (EcrDataRequest::isOperIn(op, {2, 3, 22, 23})) {
        // Here QR data wins over the hash, and either one moves the reference to O.
        if (!f.qrData.empty()) {
            D = "q" + f.qrData;
            O = R;
        } else if (!f.hash.empty()) {
            D = "n" + f.hash;
            O = R;
        } else {
            D = R;
        }
    } else if (EcrDataRequest::isOperIn(op, {9, 10})) {
        if (!f.hash.empty()) {
            D = "n" + f.hash;
            O = R;
        } else {
            D = R;
        }
    } else if (op == OPER_PASSWORD) {
        D = f.sampleTrack;
    } else if (op == OPER_SBP_REFUND) {
        D = R;
    } else if (op == 73) {
        D = "e" + f.ecAmount;
        O = "b" + f.basketId;
    } else if (op == 74) {
        D = R;
        O = "e" + f.ecAmount;
        E = "b" + f.basketId;
    } else {
        if (!f.qrData.empty())
            D = "q" + f.qrData;
        // The discount is used for operation 14 only, and only protocol 17 passes it on.
        if (!f.discount.empty() && op == OPER_CASH_OUT)
            S = f.discount;
    }

    EcrRequestPlan p;
    p.ecrId = static_cast<int32_t>(f.ecrId);
    p.operation = op;
    p.receiptId = static_cast<int32_t>(f.receiptId);
    p.amount = w.amount;
    switch (f.protocolId()) {
    case 11:
        p.cls = RequestClass::Simple;
        p.texts = {D};
        break;
    case 12:
        p.cls = RequestClass::Full;
        // Operation 2 adds the reference as a second text; without QR data or hash both texts are
        // the same reference.
        p.texts = op == 2 ? std::vector<std::string>{D, R} : std::vector<std::string>{D};
        break;
    case 13:
    // These protocols pass no texts, so textAt() hands null for both.
    case 14: p.cls = RequestClass::Full; break;
    case 15:
        p.cls = RequestClass::Std15;
        // Only this protocol carries O and E, so the order id and the basket id reach no other
        // request.
        p.texts = {D, O, E};
        break;
    case 16:
        p.cls = RequestClass::Multi16;
        p.currency = f.currency;
        // The listed operations send the reference separately; for the others it goes out only
        // where D holds it.
        p.texts = EcrDataRequest::isOperIn(op, {2, 3, 10, 60, 71, 75, 76}) ? std::vector<std::string>{D, R}
                                                                            : std::vector<std::string>{D};
        break;
    case 17:
        p.cls = RequestClass::Nordax17;
        p.currency = f.currency;
        // The four positions are fixed, so an unused condition code is passed as an empty text to
        // keep its place.
        p.texts = {S, D, R, f.useCondCode ? w.condCode : std::string()};
        break;
    default: break;
    }
    return p;
}

std::string requestLine(const EcrRequestPlan& p)
{
    basalt::base::GRefPtr<EcrDataRequest> req;
    const char* a = p.amount.c_str();
    switch (p.cls) {
    case RequestClass::Simple:
        req = new EcrDataRequestSimple(p.ecrId, p.operation, p.receiptId, a, textAt(p, 0));
        break;
    case RequestClass::Full:
        req = new EcrDataRequestFull(p.ecrId, p.operation, p.receiptId, a, textAt(p, 0), textAt(p, 1));
        break;
    case RequestClass::Std15:
        req = new EcrDataRequest15(p.ecrId, p.operation, p.receiptId, a, textAt(p, 0), textAt(p, 1), textAt(p, 2));
        break;
    case RequestClass::Multi16:
        req = new EcrDataRequest16(p.ecrId, p.operation, p.receiptId, p.currency.c_str(), a, textAt(p, 0),
                                   textAt(p, 1));
        break;
    case RequestClass::Nordax17: {
        // This class is filled by a call after construction, so a typed pointer is needed before
        // it is handed to the common one.
        basalt::base::GRefPtr<EcrDataRequest> r17(new EcrDataRequest17());
        r17->setFieldsCd(p.ecrId, p.operation, p.receiptId, p.currency.c_str(), a, textAt(p, 0), textAt(p, 1),
                         textAt(p, 2), textAt(p, 3));
        req = r17;
        break;
    }
    case RequestClass::None: return std::string();
    }
    // The line is copied while req still holds the request object.
    return req.isNull() ? std::string() : std::string(req->getRequestString());
}

std::string composeRequest(EcrRequestFields& f)
{
    // Returning before the plan leaves the amount and RRN untouched.
    if (f.operation == OPER_GET_INFO)
        return f.lastRequest;
    const EcrRequestPlan plan = planRequest(f);
    // The plan has already trimmed the amount and RRN, even though no request follows.
    if (plan.cls == RequestClass::None)
        return std::string();
    const std::string line = requestLine(plan);
    std::string suffix;
    if (f.useGuests && f.operation == OPER_PURCHASE)
        suffix = String::format("{#guest=%d}", static_cast<int>(f.guests));
    // The suffix goes before the line feed: two guests end the line with "{#guest=2}" and then the
    // line feed.
    f.lastRequest = line + suffix + "\n";
    return f.lastRequest;
}

std::string composePasswordRequest(EcrRequestFields& f, const PasswordParams& p)
{
    const String params = formatDlgParams(p.title.c_str(), p.format, static_cast<int>(p.hashAlgorithm), p.lenMin,
                                          p.lenMax, p.salt1.c_str());
    // Protocol 15 is used whatever protocol the dialog has selected, and the amount and operation
    // fields are not read.
    basalt::base::GRefPtr<EcrDataRequest> req(new EcrDataRequest15(
        static_cast<int32_t>(f.ecrId), OPER_PASSWORD, static_cast<int32_t>(f.receiptId), "0", params.c_str()));
    f.lastRequest = std::string(req->getRequestString()) + "\n";
    return f.lastRequest;
}

} // namespace kassomat
