// libFuzzer target: answer texts of the terminal library through the Orvena
// driver's reader, check and record. An approval must be a plain approval
// of the request by a strict reading of its lines, and the record must hold
// what the answer gave.
#include <map>
#include <memory>
#include <optional>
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

// The keys of the answer the bridge weighs.
constexpr const char* kAnswerKeys[] = {"MessageID", "ECRnumber",    "ECRReceiptNumber", "TransactionAmount", "Currency",
                                       "RRN",       "ResponseCode", "Approve",          "Success"};

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSeparator(char c) { return isBlank(c) || c == ':' || c == '='; }

// The answer's lines read here on their own by the properties syntax: blank
// and comment lines ('#', '!'), a key up to a tab, blank, ':' or '=', a run of
// those as one separator, a value up to the line end without the blanks at
// its ends, a backslash that takes the next character as it is and, at a
// line end, goes on after the next line's tabs and blanks. Nothing when a
// key is given twice, a continued line is a line of a key the bridge weighs,
// or the last line has no line feed.
class StrictLines {
public:
    explicit StrictLines(const std::string& text) : m_text(text) {}

    std::optional<std::map<std::string, std::string>> read() {
        std::map<std::string, std::string> out;
        if (!m_text.empty() && m_text.back() != '\n')
            return std::nullopt;
        size_t i = 0;
        while (i < m_text.size()) {
            const char c = m_text[i];
            if (isBlank(c) || isLineEnd(c)) {
                ++i;
                continue;
            }
            if (c == '#' || c == '!') {
                while (i < m_text.size() && !isLineEnd(m_text[i]))
                    ++i;
                continue;
            }
            std::string key;
            std::string value;
            const bool separated = readPart(i, key, true);
            if (separated) {
                while (i < m_text.size() && isSeparator(m_text[i]))
                    ++i;
                readPart(i, value, false);
            }
            while (!value.empty() && value.front() == ' ')
                value.erase(0, 1);
            while (!value.empty() && value.back() == ' ')
                value.pop_back();
            if (m_swallowed)
                return std::nullopt;
            if (key.empty())
                continue;
            if (!out.emplace(key, value).second)
                return std::nullopt;
        }
        return out;
    }

private:
    // A key (up to a separator) or a value (up to the line end), with its
    // escapes and continuations; true when a separator ended it.
    bool readPart(size_t& i, std::string& part, bool isKey) {
        while (i < m_text.size()) {
            const char c = m_text[i];
            if (c == '\\') {
                if (i + 1 >= m_text.size()) {
                    ++i;
                    return false;
                }
                const char d = m_text[i + 1];
                if (!isLineEnd(d)) {
                    part += d;
                    i += 2;
                    continue;
                }
                i += (d == '\r' && i + 2 < m_text.size() && m_text[i + 2] == '\n') ? 3 : 2;
                if (keyOfLineAt(i))
                    m_swallowed = true;
                while (i < m_text.size() && isBlank(m_text[i]))
                    ++i;
                continue;
            }
            if (isLineEnd(c))
                return false;
            if (isKey && isSeparator(c))
                return true;
            part += c;
            ++i;
        }
        return false;
    }
    // The line that starts at the position, read as a line of its own,
    // begins with a key the bridge weighs.
    bool keyOfLineAt(size_t i) const {
        while (i < m_text.size() && isBlank(m_text[i]))
            ++i;
        if (i >= m_text.size() || m_text[i] == '#' || m_text[i] == '!')
            return false;
        std::string key;
        while (i < m_text.size() && !isLineEnd(m_text[i]) && !isSeparator(m_text[i])) {
            if (m_text[i] == '\\' && i + 1 < m_text.size() && !isLineEnd(m_text[i + 1]))
                ++i;
            else if (m_text[i] == '\\')
                break;
            key += m_text[i];
            ++i;
        }
        return ppfuzz::oneOf(key, kAnswerKeys);
    }

    const std::string& m_text;
    bool m_swallowed = false;
};

std::optional<std::map<std::string, std::string>> strictLines(const std::string& text) {
    return StrictLines(text).read();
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
        ppfuzz::approvedWrongly("orvena", "its lines are not whole, single keys by the properties syntax");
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
