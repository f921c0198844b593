// libFuzzer target: result bodies of a Unipos pin pad through the driver's
// field reader, check and record. An approval must be a plain approval of
// the purchase sent by a strict reading of the fields, and the record must
// hold what the result gave.
#include <map>
#include <string>

#include "prot/base/ReceiptFields.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "prot/impl/pinpad/unipos/MsgUniObj.h"
#include "prot/impl/pinpad/unipos/ProtUniposMain.h"
#include "prot/impl/pinpad/unipos/ProtUniposReceipt.h"
#include "testing/pinpad_fuzz/FuzzOracle.h"
#include "testing/sess_runtime/DriverBench.h"

namespace {

using basalt::base::GRefPtr;
using prot::impl::pinpad::unipos::MsgUniObj;
using prot::impl::pinpad::unipos::ProtUniposMain;
using prot::impl::pinpad::unipos::ProtUniposReceipt;

// A field list: id byte, length low byte first, value.
std::string body(const std::map<int, std::string>& fields) {
    std::string out;
    for (const auto& [id, value] : fields) {
        out.push_back(static_cast<char>(id));
        out.push_back(static_cast<char>(value.size() & 0xFF));
        out.push_back(static_cast<char>(value.size() >> 8));
        out += value;
    }
    return out;
}

struct Bench : pvtest::DriverBench<pvtest::RecordingSess, ProtUniposReceipt> {
    Bench() {
        set("vantor.pinpad.type", "unipos");
        set("ui.dlg.pinpad", "0");
        newSession();
        takeOptions();
        putReceipt(new ProtUniposReceipt(log.get(), sess.get()));
        putRequest(1, 1, "10000", 7);
        request->setCurrency("643");
        putLink(new prot::impl::ecr::EcrDataParams("127.0.0.1", "1", 1500));
        drv = new ProtUniposMain(300);
        drv->initInstance(sess.get());
        drv->doGetParams();
        // The purchase of 100.00 with receipt 7 as it went to the pin pad.
        const std::string sent = body({{0, "10000"}, {4, "643"}, {25, "1"}, {26, "000000000007"}});
        GRefPtr<MsgUniObj> msg(new MsgUniObj());
        msg->assignMsgPpEcr(sent.data(), static_cast<int>(sent.size()), false);
        drv->setSentRequest(*msg);
    }
    GRefPtr<ProtUniposMain> drv;
};

Bench* bench() {
    static Bench* b = new Bench();
    return b;
}

// The fields of a body, each value as its zero-terminated text; nothing when
// a record is cut or a field repeats with another value.
std::optional<std::map<int, std::string>> strictFields(const std::string& b) {
    std::map<int, std::string> out;
    size_t pos = 0;
    while (pos < b.size()) {
        if (b.size() - pos < 3)
            return std::nullopt;
        const int id = static_cast<unsigned char>(b[pos]);
        size_t len = static_cast<unsigned char>(b[pos + 1]) | (static_cast<unsigned char>(b[pos + 2]) << 8);
        pos += 3;
        if (len == 0xFFFF)
            len = b.size() - pos;
        if (len > b.size() - pos)
            return std::nullopt;
        const std::string raw = b.substr(pos, len);
        pos += len;
        const auto [it, fresh] = out.emplace(id, raw);
        if (!fresh && it->second != raw)
            return std::nullopt;
    }
    for (auto& [id, value] : out)
        value = value.substr(0, value.find('\0'));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    Bench* b = bench();
    // One input's log lines at a time: kept, they would grow without end.
    b->log->clear();
    b->receipt->clearReceipt(nullptr);
    const std::string input(reinterpret_cast<const char*>(data), size);
    GRefPtr<MsgUniObj> msg(new MsgUniObj());
    msg->assignMsgPpEcr(input.data(), static_cast<int>(input.size()), false);
    b->drv->doResultHndl(msg.get());
    if (std::getenv("PPFUZZ_SHOW") != nullptr)
        std::fprintf(stderr, "code %s\n", b->code().c_str());
    if (b->code() != "000")
        return 0;

    const auto fields = strictFields(input);
    if (!fields)
        ppfuzz::approvedWrongly("unipos", "the body is cut or repeats a field with another value");
    const auto get = [&](int id) -> const std::string* {
        auto it = fields->find(id);
        return it != fields->end() ? &it->second : nullptr;
    };
    const std::string* op = get(25);
    if (op == nullptr || ppfuzz::digitsNumber(*op, 1, 3) != 1u)
        ppfuzz::approvedWrongly("unipos", "field 25 does not name the purchase");
    const std::string* status = get(39);
    if (status == nullptr || ppfuzz::digitsNumber(*status, 1, 3) != 1u)
        ppfuzz::approvedWrongly("unipos", "the status is not 1");
    // With status 1 any host code that is a number (blanks around it are
    // padding) approves.
    if (const std::string* v = get(15)) {
        std::string code = *v;
        while (!code.empty() && (code.front() == ' ' || code.front() == '\t' || code.front() == '\r' || code.front() == '\n'))
            code.erase(0, 1);
        while (!code.empty() && (code.back() == ' ' || code.back() == '\t' || code.back() == '\r' || code.back() == '\n'))
            code.pop_back();
        const auto hostCode = ppfuzz::digitsNumber(code, 1, 18);
        if (!hostCode || *hostCode > 2147483647u)
            ppfuzz::approvedWrongly("unipos", "the host code is no number");
    }
    if (const std::string* v = get(0)) {
        const auto amount = ppfuzz::digitsNumber(*v, 1, 12);
        if (!amount || *amount > 10000)
            ppfuzz::approvedWrongly("unipos", "the amount is no amount up to the one asked");
    }
    if (const std::string* v = get(4); v != nullptr && (!ppfuzz::digitsNumber(*v, 3, 3) || !ppfuzz::sameCurrency(*v, "643")))
        ppfuzz::approvedWrongly("unipos", "the currency is not the request's");
    // Field 26 repeats no number of the request; it is read in its form.
    if (const std::string* v = get(26); v != nullptr && !ppfuzz::digitsNumber(*v, 1, 12))
        ppfuzz::approvedWrongly("unipos", "field 26 is no receipt number");
    // The record holds what the result gave.
    const struct {
        int id;
        int32_t param;
    } recorded[] = {{0, prot::base::F_AMOUNT}, {0, prot::base::F_TOTAL}, {4, prot::base::F_CURR},
                    {14, prot::base::F_RRN}};
    for (const auto& r : recorded) {
        const std::string* v = get(r.id);
        if (v != nullptr && !ppfuzz::sameRecorded(b->param(r.param), *v))
            ppfuzz::approvedWrongly("unipos", "the record's field " + std::to_string(r.id) + " is not the result's");
    }
    return 0;
}
