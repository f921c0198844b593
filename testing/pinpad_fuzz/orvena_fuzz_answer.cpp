// libFuzzer target: answer texts of the terminal library through the Orvena
// driver's reader, check and record. An approval must be a plain approval
// of the request by a strict reading of its lines, and the record must hold
// what the answer gave.
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "prot/base/ReceiptFields.h"
#include "prot/impl/pinpad/orvena/PrOrvenaDll.h"
#include "prot/impl/pinpad/orvena/PrOrvenaReceipt.h"
#include "testing/pinpad_fuzz/FuzzOracle.h"
#include "testing/sess_runtime/DriverBench.h"

namespace {

using basalt::base::GRefPtr;
using prot::impl::pinpad::orvena::PrOrvenaDll;
using prot::impl::pinpad::orvena::PrOrvenaReceipt;

struct Bench : pvtest::DriverBench<pvtest::RecordingSess, PrOrvenaReceipt> {
    Bench() {
        set("vantor.pinpad.type", "orvena");
        set("ui.dlg.pinpad", "0");
        resetRtLine();
        newSession();
        putRequest(15, 1, "101", 25);
        request->setCurrency("643");
        request->setTrmId("T");
        putReceipt(new PrOrvenaReceipt(sess.get()));
        takeOptions();
        bridge = new PrOrvenaDll();
        bridge->initInstance(sess.get());
    }
    GRefPtr<PrOrvenaDll> bridge;
};

Bench* bench() {
    static Bench* b = new Bench();
    return b;
}

// The answer's lines as keys and values; nothing when a line is cut (no
// line feed) or repeats a key.
std::optional<std::map<std::string, std::string>> strictLines(const std::string& text) {
    std::map<std::string, std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            return std::nullopt;
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A line without '=' is a key without a value.
        const size_t eq = line.find('=');
        // Blanks and tabs around the key and before the value are padding,
        // as in the configuration files; after the value only blanks are
        // (a tab there is kept, as the properties store keeps it).
        std::string key = line.substr(0, eq);
        while (!key.empty() && (key.front() == ' ' || key.front() == '\t'))
            key.erase(0, 1);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.pop_back();
        if (key.empty())
            continue;
        std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.erase(0, 1);
        while (!value.empty() && value.back() == ' ')
            value.pop_back();
        if (!out.emplace(key, value).second)
            return std::nullopt;
    }
    return out;
}

bool numberIsZero(const std::string& v) {
    std::string_view t(v);
    if (!t.empty() && t.front() == '-')
        t.remove_prefix(1);
    return !t.empty() && t.find_first_not_of('0') == std::string_view::npos;
}

struct Oper {
    int32_t code;
    const char* messageId;
    bool numbers;  // sends the receipt, the amount and the currency
};
constexpr Oper kOpers[] = {{1, "PUR", true}, {3, "REF", true}, {4, "STL", false}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const Oper& op = kOpers[data[0] % 3];
    // The library hands the driver a C text.
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.substr(0, text.find('\0'));
    Bench* b = bench();
    // One input's log lines at a time: kept, they would grow without end.
    b->log->clear();
    b->receipt->clearReceipt(nullptr);
    b->request->setReqType(op.code);
    b->bridge->setRequest(b->request.get());
    b->bridge->parseResPar(text.c_str());
    if (std::getenv("PPFUZZ_SHOW") != nullptr)
        std::fprintf(stderr, "code %s\n", b->code().c_str());
    if (b->code() != "000")
        return 0;

    const auto lines = strictLines(text);
    if (!lines)
        ppfuzz::approvedWrongly("orvena", "its lines are not whole, single keys");
    const auto get = [&](const char* key) -> const std::string* {
        auto it = lines->find(key);
        return it != lines->end() ? &it->second : nullptr;
    };
    const std::string* rc = get("ResponseCode");
    if (rc == nullptr || ppfuzz::digitsNumber(*rc, 1, 3) != 0u)
        ppfuzz::approvedWrongly("orvena", "ResponseCode is no 0");
    if (const std::string* v = get("Approve"); v != nullptr && *v != "Y")
        ppfuzz::approvedWrongly("orvena", "Approve is not Y");
    if (const std::string* v = get("Success"); v != nullptr && numberIsZero(*v))
        ppfuzz::approvedWrongly("orvena", "Success is 0");
    if (const std::string* v = get("MessageID"); v != nullptr && *v != op.messageId)
        ppfuzz::approvedWrongly("orvena", "MessageID names another operation");
    if (const std::string* v = get("ECRnumber"); v != nullptr && ppfuzz::digitsNumber(*v, 1, 3) != 1u)
        ppfuzz::approvedWrongly("orvena", "ECRnumber names another register");
    if (op.numbers) {
        if (const std::string* v = get("ECRReceiptNumber"); v != nullptr && ppfuzz::digitsNumber(*v, 1, 12) != 25u)
            ppfuzz::approvedWrongly("orvena", "ECRReceiptNumber names another receipt");
        if (const std::string* v = get("TransactionAmount")) {
            const auto amount = ppfuzz::digitsNumber(*v, 1, 12);
            if (!amount || *amount > 101)
                ppfuzz::approvedWrongly("orvena", "TransactionAmount is no amount up to the one asked");
        }
        if (const std::string* v = get("Currency");
            v != nullptr && (!ppfuzz::digitsNumber(*v, 3, 3) || !ppfuzz::sameCurrency(*v, "643")))
            ppfuzz::approvedWrongly("orvena", "Currency is not the request's");
    }
    // The record holds what the answer gave.
    const struct {
        const char* key;
        int32_t param;
    } recorded[] = {{"TransactionAmount", prot::base::F_AMOUNT},
                    {"Currency", prot::base::F_CURR},
                    {"RRN", prot::base::F_RRN}};
    for (const auto& r : recorded) {
        const std::string* v = get(r.key);
        if (v != nullptr && !ppfuzz::sameRecorded(b->param(r.param), *v))
            ppfuzz::approvedWrongly("orvena", std::string("the record's ") + r.key + " is not the answer's");
    }
    return 0;
}
